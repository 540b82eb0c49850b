#include "lab/codecs/webp.hpp"

#include <webp/decode.h>
#include <webp/encode.h>

namespace tarvelon::lab::codecs {
namespace {

constexpr int method = 4;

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

Encoded encode(const RgbImage& image, int quality)
{
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return {{}, "libwebp: version mismatch"};
    config.quality = static_cast<float>(quality);
    config.method = method;
    if (!WebPValidateConfig(&config))
        return {{}, "libwebp: invalid configuration"};
    Picture p;
    p.pic.width = static_cast<int>(image.width);
    p.pic.height = static_cast<int>(image.height);
    p.pic.writer = WebPMemoryWrite;
    p.pic.custom_ptr = &p.out;
    if (!WebPPictureImportRGB(&p.pic, image.rgb.data(), static_cast<int>(3 * image.width)) ||
        !WebPEncode(&config, &p.pic))
        return {{}, std::string("libwebp: ") + describe(p.pic.error_code)};
    return {std::vector<std::uint8_t>(p.out.mem, p.out.mem + p.out.size), {}};
}

Decoded decode(std::span<const std::uint8_t> bytes)
{
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h))
        return {{}, "libwebp: not a WebP bitstream"};
    RgbImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    image.rgb.resize(3 * std::size_t{image.width} * image.height);
    if (!WebPDecodeRGBInto(bytes.data(), bytes.size(), image.rgb.data(), image.rgb.size(), 3 * w))
        return {{}, "libwebp: cannot decode"};
    return {std::move(image), {}};
}

} // namespace

const Codec webp{"webp", "webp", encode, decode};

std::string webp_library_version()
{
    const int v = WebPGetEncoderVersion(); // 0xMMmmrr
    return std::to_string(v >> 16 & 0xFF) + "." + std::to_string(v >> 8 & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

} // namespace tarvelon::lab::codecs
