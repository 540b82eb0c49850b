/*
 * Encodes RGB pictures to AVIF and decodes them back through libavif, and offers both as the codec
 * entry `avif`. Each direction goes through a YUV avifImage, with rgb_view() describing the packed
 * RGB buffer to the converter. Library failures become text through why(), which must read the
 * diagnostics before the encoder or decoder holding them is destroyed.
 */
#include "lab/codecs/avif.hpp"

#include <avif/avif.h>

namespace tarvelon::lab::codecs {
namespace {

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

Encoded encode(const RgbImage& from, int quality, const Options& options)
{
    const avifPixelFormat format =
        number(options, "yuv") == 420 ? AVIF_PIXEL_FORMAT_YUV420 : AVIF_PIXEL_FORMAT_YUV444;
    Image image{avifImageCreate(from.width, from.height, 8, format)};
    if (!image.p)
        return {{}, "libavif: cannot create an image"};
    // Set before the conversion below, which takes its range and matrix from the image; changed
    // afterwards, they would mislabel samples already computed.
    image.p->yuvRange = AVIF_RANGE_FULL;
    image.p->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image.p->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image.p->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    const avifRGBImage rgb = rgb_view(image.p, from);
    avifDiagnostics none{};
    if (const avifResult r = avifImageRGBToYUV(image.p, &rgb); r != AVIF_RESULT_OK)
        return {{}, why(r, none)};

    avifEncoder* enc = avifEncoderCreate();
    if (!enc)
        return {{}, "libavif: cannot create an encoder"};
    enc->codecChoice = AVIF_CODEC_CHOICE_AOM;
    enc->speed = number(options, "speed");
    enc->maxThreads = 1;
    // Equal bounds leave the encoder no room to vary the quantizer.
    enc->minQuantizer = enc->maxQuantizer = avif_quantizer(quality);
    avifRWData out = AVIF_DATA_EMPTY;
    const avifResult r = avifEncoderWrite(enc, image.p, &out);
    Encoded result;
    // The bytes are copied out before avifRWDataFree releases them.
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
                  {"yuv", {"444", "420"}, "444", "avifenc -y 444 / 420"}}};

std::string avif_library_version()
{
    // avifCodecVersions() takes no length and expects room for 256 characters.
    char codecs[256] = {};
    avifCodecVersions(codecs);
    return std::string(avifVersion()) + " (" + codecs + ")";
}

} // namespace tarvelon::lab::codecs
