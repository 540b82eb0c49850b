// The 24-bit BMP format: the only place that knows its byte layout.
#include "imageio/picture.hpp"

#include "core/codec.hpp"
#include "imageio/bmp_layout.hpp"
#include "imageio/input_file.hpp"
#include "imageio/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace tarvelon::imageio {
namespace {

using namespace tarvelon::bmp;

// Converts between a BMP's padded rows and a picture's unpadded byte buffer, whose first row is
// the bottom of the picture. Both directions take their row sizes from the same calculation.
// Reading checks the header fields, then the dimensions, then the file's length, and only then
// allocates; the caller's picture is assigned after the last row has arrived, so a failed read
// leaves it as it was. A plain header met on reading is kept and written back byte for byte,
// otherwise a new one is built. Output takes its name only at the final commit.
constexpr std::uint32_t dots_per_metre = 2835; // 72 dpi

struct Layout {
    std::uint64_t row_bytes;  // 3*w pixel bytes
    std::uint64_t stride;     // a row with its padding to a multiple of 4
    std::uint64_t data_bytes; // stride * h
};

// The one place where BMP sizes are checked: the codec's buffer must fit (which
// also bounds every product below far inside 64 bits).
std::optional<Layout> layout(std::uint32_t w, std::uint32_t h)
{
    if (!buffer_elements(w, h))
        return std::nullopt;
    const std::uint64_t row = 3 * std::uint64_t{w};
    // Rounds up to a multiple of 4: w = 5 gives 15 pixel bytes and a stride of 18 / 4 * 4 = 16,
    // while w = 4 gives 12 for both.
    const std::uint64_t stride = (row + 3) / 4 * 4;
    return Layout{row, stride, stride * h};
}

// A short fread does not say why it was short, so this must run straight after it, while the
// stream's error flag and errno still belong to that read.
IoResult read_error(std::FILE* f)
{
    if (std::ferror(f))
        return {IoError::read_failed, std::strerror(errno)};
    return {IoError::truncated, {}};
}

} // namespace

IoResult read_bmp(const std::string& path, Picture& out)
{
    InputFile file;
    if (IoResult r = file.open(path); !r)
        return r;
    return read_bmp(file, out);
}

// Expects the stream at the start of the file, since the header is read from the current position.
IoResult read_bmp(InputFile& file, Picture& out)
{
    const std::uint64_t length = file.length;

    unsigned char head[header_bytes];
    if (std::fread(head, 1, sizeof head, file.f) != sizeof head)
        return read_error(file.f);
    if (head[magic_at] != 'B' || head[magic_at + 1] != 'M')
        return {IoError::unknown_format, {}};

    const std::uint32_t data_offset = get_u32(head, data_offset_at);
    const std::uint32_t info_size = get_u32(head, info_size_at);
    const auto width = static_cast<std::int32_t>(get_u32(head, width_at));
    const auto height = static_cast<std::int32_t>(get_u32(head, height_at));
    const std::uint16_t bpp = get_u16(head, bpp_at);
    const std::uint32_t compression = get_u32(head, compression_at);

    if (info_size < min_info_bytes)
        return {IoError::unsupported,
                "information header of " + std::to_string(info_size) + " bytes (need 40 or more)"};
    if (bpp != 24)
        return {IoError::unsupported, std::to_string(bpp) + " bits per pixel (need 24)"};
    if (compression != 0)
        return {IoError::unsupported, "compression " + std::to_string(compression) + " (need none)"};
    if (get_u16(head, planes_at) != 1)
        return {IoError::bad_header, "planes field is not 1"};
    // Added in 64 bits: in 32, an info_size of 0xFFFFFFFF plus 14 would wrap to 13 and pass.
    if (std::uint64_t{data_offset} < file_header_bytes + std::uint64_t{info_size})
        return {IoError::bad_header, "pixel data offset " + std::to_string(data_offset) +
                                         " lies inside the headers"};
    // The smallest int32 has no positive counterpart, so negating it below would overflow.
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
        return {IoError::bad_dimensions,
                std::to_string(width) + " x " + std::to_string(height)};

    const bool top_down = height < 0;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(top_down ? -height : height);
    const auto lay = layout(w, h);
    if (!lay)
        return {IoError::too_large, std::to_string(w) + " x " + std::to_string(h) + " pixels"};
    // The last row's padding may be missing; its pixels may not.
    const std::uint64_t needed = data_offset + lay->stride * (h - 1) + lay->row_bytes;
    // For 5 x 2 pixels at offset 54 this asks for 54 + 16 + 15 = 85 bytes, one less than with the
    // last padding byte. Passing it also bounds the allocation below by the file's real length.
    if (length < needed)
        return {IoError::truncated, std::to_string(length) + " bytes, pixel data needs " +
                                        std::to_string(needed)};

    if (std::fseek(file.f, static_cast<long>(data_offset), SEEK_SET) != 0)
        return {IoError::read_failed, std::strerror(errno)};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(lay->row_bytes * h));
    std::vector<unsigned char> row(static_cast<std::size_t>(lay->stride));
    for (std::uint32_t r = 0; r < h; ++r) {
        const std::size_t want = r + 1 < h ? row.size() : static_cast<std::size_t>(lay->row_bytes);
        if (std::fread(row.data(), 1, want, file.f) != want)
            return read_error(file.f);
        // With h = 3, a top-down file's rows 0, 1, 2 land in buffer rows 2, 1, 0.
        const std::uint32_t y = top_down ? h - 1 - r : r; // row 0 = bottom of the picture
        std::memcpy(bytes.data() + y * lay->row_bytes, row.data(),
                    static_cast<std::size_t>(lay->row_bytes));
    }

    out.width = w;
    out.height = h;
    out.bytes = std::move(bytes);
    out.bmp_header.reset();
    out.notes.clear();
    // The writer puts bottom-up rows directly after 54 bytes, so a header that says anything else
    // about order or offset cannot be reused.
    if (!top_down && data_offset == header_bytes && info_size == min_info_bytes) {
        out.bmp_header.emplace();
        std::memcpy(out.bmp_header->data(), head, header_bytes);
    }
    return {};
}

IoResult write_bmp(const std::string& path, const Picture& pic)
{
    // The size must match exactly, because the write loop steps through the bytes by row without a
    // further check.
    const auto lay = layout(pic.width, pic.height);
    if (!lay || pic.bytes.size() != lay->row_bytes * pic.height)
        return {IoError::too_large, "picture does not fit a BMP"};

    unsigned char head[header_bytes] = {};
    if (pic.bmp_header) {
        // Copied without comparison to width and height, so code that changes those must reset the
        // kept header too.
        std::memcpy(head, pic.bmp_header->data(), header_bytes);
    } else {
        const std::uint64_t file_size = header_bytes + lay->data_bytes;
        // A size beyond 32 bits is stored as 0; read_bmp uses neither size field.
        const bool fits = file_size <= UINT32_MAX;
        head[magic_at] = 'B';
        head[magic_at + 1] = 'M';
        put_le(head, file_size_at, fits ? static_cast<std::uint32_t>(file_size) : 0, 4);
        put_le(head, reserved_at, 0, 4);
        put_le(head, data_offset_at, header_bytes, 4);
        put_le(head, info_size_at, min_info_bytes, 4);
        put_le(head, width_at, pic.width, 4);
        put_le(head, height_at, pic.height, 4); // positive: bottom-up
        put_le(head, planes_at, 1, 2);
        put_le(head, bpp_at, 24, 2);
        put_le(head, compression_at, 0, 4);
        put_le(head, image_size_at, fits ? static_cast<std::uint32_t>(lay->data_bytes) : 0, 4);
        put_le(head, x_ppm_at, dots_per_metre, 4);
        put_le(head, y_ppm_at, dots_per_metre, 4);
        put_le(head, colours_at, 0, 4);
        put_le(head, important_at, 0, 4);
    }

    OutputFile out;
    if (IoResult r = out.open(path); !r)
        return r;
    bool ok = out.write(head, sizeof head);
    // Three zeros suffice, as the stride exceeds the pixel bytes by 0 to 3.
    const unsigned char zeros[3] = {};
    const auto padding = static_cast<std::size_t>(lay->stride - lay->row_bytes);
    const auto row = static_cast<std::size_t>(lay->row_bytes);
    // Stops at the first failed write, so errno is still that write's when the error is built.
    for (std::uint32_t y = 0; ok && y < pic.height; ++y)
        ok = out.write(pic.bytes.data() + y * row, row) && (padding == 0 || out.write(zeros, padding));
    if (!ok)
        return {IoError::write_failed, std::strerror(errno)};
    return out.commit();
}

} // namespace tarvelon::imageio
