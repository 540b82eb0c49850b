/*
 * Encodes a bottom-up BGR picture to lossless WebP in memory through libwebp, and optionally
 * writes the result to disk. write_webp goes through encode_webp and opens no file unless the
 * encoding succeeded. Failures come back as an IoResult.
 */
#include "lab/page/pictures/webp_file.hpp"

#include "imageio/output_file.hpp"

#include <webp/encode.h>

#include <cstring>
#include <span>

namespace tarvelon::lab::page {
namespace {

// A light effort: a report writes hundreds of these, and the next levels
// save a few per cent for several times the time.
constexpr int effort = 2;

// Owns libwebp's picture and output buffer, so every early return frees both. A copy would free
// the same memory twice, and its custom_ptr would still point into the first object.
struct Encoder {
    WebPPicture pic;
    WebPMemoryWriter out;
    Encoder()
    {
        WebPPictureInit(&pic);
        WebPMemoryWriterInit(&out);
    }
    ~Encoder()
    {
        WebPPictureFree(&pic);
        WebPMemoryWriterClear(&out);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

imageio::IoResult failed(const std::string& why)
{
    return {imageio::IoError::write_failed, "libwebp: " + why};
}

} // namespace

imageio::IoResult encode_webp(const imageio::Picture& pic, std::vector<std::uint8_t>& out)
{
    constexpr std::uint32_t side = WEBP_MAX_DIMENSION;
    // This bound also keeps the int casts below in range: a row is at most 3 * 16383 = 49149
    // bytes.
    if (pic.width == 0 || pic.height == 0 || pic.width > side || pic.height > side)
        return {imageio::IoError::bad_dimensions, "WebP takes 1 to 16383 pixels a side"};
    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, effort))
        return failed("version mismatch");
    config.exact = 1;
    if (!WebPValidateConfig(&config))
        return failed("invalid configuration");

    // The picture's rows bottom first, as BMP keeps them; WebP's top first.
    const std::size_t row = 3 * std::size_t{pic.width};
    std::vector<std::uint8_t> top_down(pic.bytes.size());
    // Rows are packed without padding, so pic.bytes must hold height * row bytes. With height 3,
    // output row 0 comes from input row 2.
    for (std::size_t y = 0; y < pic.height; ++y)
        std::memcpy(top_down.data() + y * row, pic.bytes.data() + (pic.height - 1 - y) * row, row);

    Encoder e;
    // Must be set before the import, which would otherwise convert to subsampled YUV and lose
    // pixel values.
    e.pic.use_argb = 1;
    e.pic.width = static_cast<int>(pic.width);
    e.pic.height = static_cast<int>(pic.height);
    e.pic.writer = WebPMemoryWrite;
    e.pic.custom_ptr = &e.out;
    if (!WebPPictureImportBGR(&e.pic, top_down.data(), static_cast<int>(row)))
        return failed("out of memory");
    if (!WebPEncode(&config, &e.pic))
        return failed("cannot encode (error " + std::to_string(e.pic.error_code) + ")");
    // Copied out before e's destructor frees the buffer; on any failure `out` is left untouched.
    out.assign(e.out.mem, e.out.mem + e.out.size);
    return {};
}

imageio::IoResult write_webp(const std::string& path, const imageio::Picture& pic)
{
    std::vector<std::uint8_t> bytes;
    const imageio::IoResult r = encode_webp(pic, bytes);
    return r ? imageio::write_file(path, std::span<const std::uint8_t>(bytes)) : r;
}

} // namespace tarvelon::lab::page
