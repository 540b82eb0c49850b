/*
 * Encodes 8-bit RGB pictures to JPEG XL and decodes them back through libjxl, all in memory.
 * encode() turns the quality into a distance with jxl_distance(), describes the picture, adds it
 * as a single frame, closes the input and has jxl_encoded_output() collect the bytes. decode()
 * hands over the whole file at once and then answers the decoder's events until it reports success
 * or a failure. Both share one pixel format, so the layout that goes in is the one that comes out.
 */
#include "lab/codecs/jxl.hpp"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <cmath>
#include <cstdio>

namespace tarvelon::lab::codecs {
namespace {

constexpr double largest_distance = 25; // what JxlEncoderSetFrameDistance takes
// Three interleaved channels with alignment 0, so rows are packed without padding, as RgbImage
// holds them. The byte order has no effect on 8-bit samples.
constexpr JxlPixelFormat rgb8{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};

// Ask right after a call has failed, as the encoder keeps only its latest error. The return after
// the switch covers a value the cases don't name.
std::string encode_error(JxlEncoder* enc)
{
    switch (JxlEncoderGetError(enc)) {
    case JXL_ENC_ERR_OK: return "libjxl: encoding failed";
    case JXL_ENC_ERR_GENERIC: return "libjxl: encoding failed";
    case JXL_ENC_ERR_OOM: return "libjxl: out of memory";
    case JXL_ENC_ERR_JBRD: return "libjxl: JPEG bitstream reconstruction data failed";
    case JXL_ENC_ERR_BAD_INPUT: return "libjxl: bad input";
    case JXL_ENC_ERR_NOT_SUPPORTED: return "libjxl: not supported";
    case JXL_ENC_ERR_API_USAGE: return "libjxl: API usage error";
    }
    return "libjxl: encoding failed";
}

// No parallel runner is set on the encoder or the decoder: libjxl then runs
// on the calling thread alone, as a row is timed (one thread a row).
Encoded encode(const RgbImage& image, int quality, const Options& options)
{
    // Quality 5 gives 22.025 and passes; quality 4 gives about 25.17 and is refused here, before
    // any encoder is made.
    const double distance = jxl_distance(quality);
    if (distance > largest_distance) {
        // As cjxl refuses it, rather than a row at some other distance.
        char why[128];
        std::snprintf(why, sizeof why, "libjxl: quality %d is distance %.3f, above the largest, %g",
                      quality, distance, largest_distance);
        return {{}, why};
    }
    const JxlEncoderPtr enc = JxlEncoderMake(nullptr);
    if (!enc)
        return {{}, "libjxl: cannot create an encoder"};
    const bool lossless = quality >= 100;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = image.width;
    info.ysize = image.height;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // Lossless needs the original profile, because the way through XYB would not give back the
    // exact samples.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE; // lossy codes in XYB
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    // What cjxl assumes for a file without colour information: sRGB with the
    // perceptual intent (the library's sRGB has the relative one).
    srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
    // The basic info has to be set before the colour encoding, and both before a frame is added.
    if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS ||
        JxlEncoderSetColorEncoding(enc.get(), &srgb) != JXL_ENC_SUCCESS)
        return {{}, encode_error(enc.get())};
    // The settings belong to the encoder and go with it, so nothing frees them here.
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (!frame ||
        JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT,
                                         number(options, "effort")) != JXL_ENC_SUCCESS ||
        (lossless ? JxlEncoderSetFrameLossless(frame, JXL_TRUE)
                  : JxlEncoderSetFrameDistance(frame, static_cast<float>(distance))) != JXL_ENC_SUCCESS ||
        JxlEncoderAddImageFrame(frame, &rgb8, image.rgb.data(), image.rgb.size()) != JXL_ENC_SUCCESS)
        return {{}, encode_error(enc.get())};
    // Says that no more frames follow; without it the encoder could not finish the file.
    JxlEncoderCloseInput(enc.get());

    std::vector<std::uint8_t> out;
    if (!jxl_encoded_output(enc.get(), out))
        return {{}, encode_error(enc.get())};
    return {std::move(out), {}};
}

// An event loop: the basic info gives the size, the request for a buffer allocates the pixels, and
// JXL_DEC_SUCCESS returns them. An event that isn't handled ends the loop as a failure.
Decoded decode(std::span<const std::uint8_t> bytes)
{
    const JxlDecoderPtr dec = JxlDecoderMake(nullptr);
    if (!dec)
        return {{}, "libjxl: cannot create a decoder"};
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        return {{}, "libjxl: cannot start decoding"};
    // The decoder has all the bytes there are, so a later request for more input means that the
    // file ends early.
    JxlDecoderCloseInput(dec.get());
    RgbImage image;
    while (true) {
        switch (JxlDecoderProcessInput(dec.get())) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS)
                return {{}, "libjxl: cannot read the header"};
            image.width = info.xsize;
            image.height = info.ysize;
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            std::size_t size = 0;
            // The decoder's size must agree with the header's: a 4x2 picture needs 24 bytes. The
            // pixels can then be indexed by width and height alone.
            if (JxlDecoderImageOutBufferSize(dec.get(), &rgb8, &size) != JXL_DEC_SUCCESS ||
                size != 3 * std::size_t{image.width} * image.height)
                return {{}, "libjxl: unexpected output size"};
            image.rgb.resize(size);
            if (JxlDecoderSetImageOutBuffer(dec.get(), &rgb8, image.rgb.data(), size) != JXL_DEC_SUCCESS)
                return {{}, "libjxl: cannot set the output buffer"};
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            break; // one frame; JXL_DEC_SUCCESS follows
        case JXL_DEC_SUCCESS:
            // Success without any buffer request means that no picture was delivered.
            if (image.rgb.empty())
                return {{}, "libjxl: no image in the file"};
            return {std::move(image), {}};
        case JXL_DEC_NEED_MORE_INPUT:
            return {{}, "libjxl: truncated file"};
        default:
            return {{}, "libjxl: cannot decode"};
        }
    }
}

} // namespace

// Appends to `out`, keeping what it already holds. The input must be closed first if the file is
// to be finished. On false, `out` is left at its enlarged size, so its contents are not to be
// used.
bool jxl_encoded_output(JxlEncoder* enc, std::vector<std::uint8_t>& out)
{
    const std::size_t start = out.size();
    out.resize(start + 64 * 1024);
    std::size_t used = start;
    while (true) {
        // Taken afresh on each turn, since the resize below may move the buffer; `used` is an
        // offset and survives that.
        std::uint8_t* next = out.data() + used;
        std::size_t avail = out.size() - used;
        const JxlEncoderStatus st = JxlEncoderProcessOutput(enc, &next, &avail);
        used = static_cast<std::size_t>(next - out.data());
        if (st == JXL_ENC_SUCCESS)
            break;
        if (st != JXL_ENC_NEED_MORE_OUTPUT)
            return false;
        // Doubling keeps the copying low: an empty `out` starts at 65536 bytes, then goes to
        // 131072, and so on.
        out.resize(out.size() * 2);
    }
    // Cuts off the spare room after the last byte written.
    out.resize(used);
    return true;
}

double jxl_distance(int quality)
{
    if (quality >= 100)
        return 0;
    // Quality 90 gives 0.1 + 10 * 0.09 = 1.0. Quality 20 gives 6.4 + 2.5^2 / 6.25 = 7.4; the 5.0
    // keeps the exponent from being an integer division.
    return quality >= 30 ? 0.1 + (100 - quality) * 0.09 : 6.4 + std::pow(2.5, (30 - quality) / 5.0) / 6.25;
}

const Codec jxl{"jxl",
                "jxl",
                true,
                encode,
                decode,
                {{"effort", numbers(1, 9), "7", "cjxl -e N"}},
                nullptr,
                [](int quality, const Options&) { return quality == 100; }};

std::string jxl_library_version()
{
    // For 0.7.0 the number is 7000, which splits into 0, 7 and 0.
    const std::uint32_t v = JxlEncoderVersion(); // major * 1000000 + minor * 1000 + patch
    return std::to_string(v / 1000000) + "." + std::to_string(v / 1000 % 1000) + "." +
           std::to_string(v % 1000);
}

} // namespace tarvelon::lab::codecs
