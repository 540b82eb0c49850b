/*
 * Encodes and decodes WebP in memory through libwebp. webp_encode and webp_decode do the work for
 * this lossy codec and for the lossless one, which differ in the configuration they pass in. The
 * local encode fills that configuration from the quality and the options. Failures come back as
 * text in the result.
 */
#include "lab/codecs/webp.hpp"

#include "lab/codecs/webp_library.hpp"

#include <webp/decode.h>

namespace tarvelon::lab::codecs {
namespace {

const char* describe(WebPEncodingError e)
{
    switch (e) {
    case VP8_ENC_OK: return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while flushing bits";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "a parameter is missing";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "bad picture dimensions (WebP takes 1 to 16383 pixels a side)";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "first partition larger than 512 KiB";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition larger than 16 MiB";
    case VP8_ENC_ERROR_BAD_WRITE: return "write error";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file larger than 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT: return "aborted";
    case VP8_ENC_ERROR_LAST: break;
    }
    return "unknown error";
}

// Frees the picture's planes and the output buffer on every way out of webp_encode; freeing the
// picture does not free the writer's memory. It must not be copied, as both copies would free the
// same memory and `custom_ptr` would still point into the first.
struct Picture {
    WebPPicture pic;
    WebPMemoryWriter out;
    Picture()
    {
        WebPPictureInit(&pic);
        WebPMemoryWriterInit(&out);
    }
    ~Picture()
    {
        WebPPictureFree(&pic);
        WebPMemoryWriterClear(&out);
    }
};

} // namespace

Encoded webp_encode(const RgbImage& image, const WebPConfig& config)
{
    if (!WebPValidateConfig(&config))
        return {{}, "libwebp: invalid configuration"};
    Picture p;
    p.pic.width = static_cast<int>(image.width);
    p.pic.height = static_cast<int>(image.height);
    // As cwebp: kept as RGB for lossless coding and for sharp YUV, which
    // converts it later, otherwise turned into YUV 4:2:0 as it is imported.
    p.pic.use_argb = config.lossless || config.use_sharp_yuv;
    // WebPMemoryWrite appends to the writer found in `custom_ptr`, so both must be set before
    // WebPEncode.
    p.pic.writer = WebPMemoryWrite;
    p.pic.custom_ptr = &p.out;
    // `use_argb` has to be set by now, as the import reads it to choose the layout. Rows are 3 *
    // width bytes with no padding.
    if (!WebPPictureImportRGB(&p.pic, image.rgb.data(), static_cast<int>(3 * image.width)) ||
        !WebPEncode(&config, &p.pic))
        return {{}, std::string("libwebp: ") + describe(p.pic.error_code)};
    // Copied, because the destructor of `p` releases the writer's buffer on return.
    return {std::vector<std::uint8_t>(p.out.mem, p.out.mem + p.out.size), {}};
}

Decoded webp_decode(std::span<const std::uint8_t> bytes)
{
    int w = 0, h = 0;
    // Only the header is read here, to learn the size the pixel buffer needs.
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h))
        return {{}, "libwebp: not a WebP bitstream"};
    RgbImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    image.rgb.resize(3 * std::size_t{image.width} * image.height);
    if (!WebPDecodeRGBInto(bytes.data(), bytes.size(), image.rgb.data(), image.rgb.size(), 3 * w))
        return {{}, "libwebp: cannot decode"};
    return {std::move(image), {}};
}

namespace {

Encoded encode(const RgbImage& image, int quality, const Options& options)
{
    WebPConfig config;
    // Fails when the library's ABI does not match the header compiled against. It also fills in
    // libwebp's defaults, which stay in the fields not set below.
    if (!WebPConfigInit(&config))
        return {{}, "libwebp: version mismatch"};
    config.quality = static_cast<float>(quality);
    config.method = number(options, "method");
    config.use_sharp_yuv = number(options, "sharp_yuv");
    return webp_encode(image, config);
}

} // namespace

const Codec webp{"webp", "webp", true, encode, webp_decode,
                 {{"method", numbers(0, 6), "4", "cwebp -m N"},
                  {"sharp_yuv", {"0", "1"}, "0", "cwebp -sharp_yuv"}}};

std::string webp_library_version()
{
    // 1.2.4 is 0x010204; the shifts bind tighter than the masks, giving 1, 2 and 4.
    const int v = WebPGetEncoderVersion(); // 0xMMmmrr
    return std::to_string(v >> 16 & 0xFF) + "." + std::to_string(v >> 8 & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

} // namespace tarvelon::lab::codecs
