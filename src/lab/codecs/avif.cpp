#include "lab/codecs/avif.hpp"

#include <avif/avif.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace tarvelon::lab::codecs {
namespace {

// SVT-AV1 logs its configuration to standard error at every encoder it
// opens, unless SVT_LOG says otherwise: only its fatal messages, then (a
// level the user set stays). Set before main, while no thread reads the
// environment.
const bool svt_quiet = [] { return setenv("SVT_LOG", "0", 0) == 0; }();

// SVT-AV1 (1.4) keeps one process-wide table of the machine's cores: an
// encoder's handle allocates it when it finds none and fills it, and every
// handle's release frees it, whatever other encoders are alive. Two encoders
// opened and closed side by side so write freed memory or read it after it
// is gone (a crash in svt_av1_enc_init_handle, or workers that never answer
// svt_av1_enc_get_packet). libavif opens the handle inside avifEncoderWrite
// and releases it in avifEncoderDestroy, with the encoding between, so the
// lab holds one SVT encoder at a time in the whole process, from before it
// is opened to after it is gone. Rows of other encoders run beside it.
std::mutex svt_encoder;

struct Image {
    avifImage* p;
    ~Image()
    {
        if (p)
            avifImageDestroy(p);
    }
};

std::string why(avifResult r, const avifDiagnostics& diag)
{
    std::string m = std::string("libavif: ") + avifResultToString(r);
    if (diag.error[0] != '\0')
        m += std::string(": ") + diag.error;
    return m;
}

avifRGBImage rgb_view(const avifImage* image, const RgbImage& from)
{
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.pixels = const_cast<std::uint8_t*>(from.rgb.data()); // only read when converting to YUV
    // Rows are packed without padding, as RgbImage stores them.
    rgb.rowBytes = 3 * from.width;
    return rgb;
}

avifCodecChoice encoder_choice(const std::string& name)
{
    return name == "rav1e" ? AVIF_CODEC_CHOICE_RAV1E : name == "svt" ? AVIF_CODEC_CHOICE_SVT : AVIF_CODEC_CHOICE_AOM;
}

// What libavif's SVT-AV1 glue refuses outright: anything but 4:2:0.
std::string refuses(const Options& options, const Options&)
{
    if (options.find("codec")->second == "svt" && options.find("yuv")->second != "420")
        return "avif codec=svt codes 4:2:0 only (SVT-AV1 through libavif): give yuv=420 with it";
    return {};
}

Encoded encode(const RgbImage& from, int quality, const Options& options)
{
    const avifPixelFormat format =
        number(options, "yuv") == 420 ? AVIF_PIXEL_FORMAT_YUV420 : AVIF_PIXEL_FORMAT_YUV444;
    const std::string encoder = options.find("codec")->second;
    // SVT-AV1 refuses an odd side, and would say so on standard error.
    if (encoder == "svt" && (from.width % 2 || from.height % 2))
        return {{}, "libavif: SVT-AV1 codes 4:2:0 of an even width and height only, not " +
                        std::to_string(from.width) + " x " + std::to_string(from.height)};
    Image image{avifImageCreate(from.width, from.height, 8, format)};
    if (!image.p)
        return {{}, "libavif: cannot create an image"};
    image.p->yuvRange = AVIF_RANGE_FULL;
    image.p->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image.p->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image.p->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    const avifRGBImage rgb = rgb_view(image.p, from);
    avifDiagnostics none{};
    if (const avifResult r = avifImageRGBToYUV(image.p, &rgb); r != AVIF_RESULT_OK)
        return {{}, why(r, none)};

    std::optional<std::lock_guard<std::mutex>> one_svt;
    if (encoder == "svt")
        one_svt.emplace(svt_encoder);
    avifEncoder* enc = avifEncoderCreate();
    if (!enc)
        return {{}, "libavif: cannot create an encoder"};
    enc->codecChoice = encoder_choice(encoder);
    enc->speed = number(options, "speed");
    enc->maxThreads = 1;
    enc->minQuantizer = enc->maxQuantizer = avif_quantizer(quality);
    avifRWData out = AVIF_DATA_EMPTY;
    const avifResult r = avifEncoderWrite(enc, image.p, &out);
    Encoded result;
    if (r == AVIF_RESULT_OK)
        result.bytes.assign(out.data, out.data + out.size);
    else
        result.error = why(r, enc->diag);
    avifRWDataFree(&out);
    avifEncoderDestroy(enc);
    return result;
}

Decoded decode(std::span<const std::uint8_t> bytes)
{
    avifDecoder* dec = avifDecoderCreate();
    if (!dec)
        return {{}, "libavif: cannot create a decoder"};
    dec->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    dec->maxThreads = 1; // a row runs on one thread, and is timed so
    Image image{avifImageCreateEmpty()};
    Decoded result;
    // A missing image takes the same error path as a failed read, so the decoder is destroyed in
    // one place.
    avifResult r = image.p ? avifDecoderReadMemory(dec, image.p, bytes.data(), bytes.size())
                           : AVIF_RESULT_OUT_OF_MEMORY;
    if (r == AVIF_RESULT_OK) {
        // The size is known only after the read, so the buffer is made here, before the view that
        // points into it.
        result.image = {image.p->width, image.p->height,
                        std::vector<std::uint8_t>(3 * std::size_t{image.p->width} * image.p->height)};
        avifRGBImage rgb = rgb_view(image.p, result.image);
        rgb.pixels = result.image.rgb.data();
        r = avifImageYUVToRGB(image.p, &rgb);
    }
    // Replaces the whole result, so a failed conversion does not return a half-filled picture.
    if (r != AVIF_RESULT_OK)
        result = {{}, why(r, dec->diag)};
    avifDecoderDestroy(dec);
    return result;
}

} // namespace

int avif_quantizer(int quality)
{
    // Adding 50 rounds to the nearest step: quality 100 gives 50 / 100 = 0, 75 gives 1625 / 100 =
    // 16, and 0 gives 6350 / 100 = 63.
    return ((100 - quality) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

const Codec avif{"avif", "avif", true, encode, decode,
                 {{"speed", numbers(0, 10), "6", "avifenc -s N"},
                  {"yuv", {"444", "420"}, "444", "avifenc -y 444 / 420"},
                  {"codec", {"aom", "rav1e", "svt"}, "aom", "avifenc -c NAME"}},
                 refuses};

std::string avif_encoder_version(const std::string& name)
{
    // avifCodecVersions() is the one call that says each codec's version:
    // "..., aom [enc/dec]:v3.6.0, rav1e [enc]:0.5.1 (v0.5.1), ...".
    char codecs[256] = {};
    avifCodecVersions(codecs);
    const std::string all = codecs;
    const char* library = avifCodecName(encoder_choice(name), AVIF_CODEC_FLAG_CAN_ENCODE);
    if (!library)
        return name + " (not built into libavif)";
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find(", ", at), all.size());
        const std::string item = all.substr(at, end - at);
        if (item.rfind(std::string(library) + " [", 0) == 0) {
            const std::size_t colon = item.find("]:");
            return std::string(library) + " " + (colon == std::string::npos ? item : item.substr(colon + 2));
        }
        at = end + 2;
    }
    return library;
}

std::string avif_library_version()
{
    // avifCodecVersions() takes no length and expects room for 256 characters.
    char codecs[256] = {};
    avifCodecVersions(codecs);
    return std::string(avifVersion()) + " (" + codecs + ")";
}

} // namespace tarvelon::lab::codecs
