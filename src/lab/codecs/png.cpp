/*
 * Writes 8-bit RGB pictures to PNG in memory with libpng's row-by-row writer and reads them back
 * with its simplified API. The `png` codec at the end hands out encode and decode. For encoding,
 * the filter name becomes a mask, and write runs libpng with two callbacks that fill a byte sink
 * and a message buffer. An error inside libpng jumps back into write, which cleans up and returns
 * false, and encode then turns the kept message into the result's reason.
 */
#include "lab/codecs/png.hpp"

#include <png.h>

#include <cstring>
#include <new>

namespace tarvelon::lab::codecs {
namespace {

struct Sink {
    std::vector<std::uint8_t> bytes;
    bool out_of_memory = false;
};

// A C++ exception must not travel through libpng's C frames, so it is caught here. png_error is
// called only after the handler has ended, because it leaves by a long jump.
void append(png_structp p, png_bytep data, png_size_t size)
{
    auto* sink = static_cast<Sink*>(png_get_io_ptr(p));
    try {
        sink->bytes.insert(sink->bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        sink->out_of_memory = true;
    }
    if (sink->out_of_memory)
        png_error(p, "out of memory");
}

// The bytes are already in memory. With a null flush callback, libpng would use its own, which
// takes the I/O pointer for a FILE.
void flush(png_structp) {}

void keep_message(png_structp p, png_const_charp message)
{
    auto* why = static_cast<char*>(png_get_error_ptr(p));
    // strncpy adds no terminator when the message has 255 characters or more, so the last byte is
    // set by hand. The buffer must hold 256 bytes, as encode's does.
    std::strncpy(why, message, 255);
    why[255] = '\0';
    png_longjmp(p, 1);
}

// Only trivially destructible objects here, since libpng's errors jump back
// into this frame.
bool write(const RgbImage& image, int level, int filters, Sink& sink, char* why)
{
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, why, keep_message, nullptr);
    if (!p) {
        std::strcpy(why, "cannot create a writer");
        return false;
    }
    png_infop info = png_create_info_struct(p);
    // setjmp gives 0 at first, and non-zero when keep_message jumps back. `p` and `info` are not
    // changed in between, so they can still be destroyed here.
    if (!info || setjmp(png_jmpbuf(p))) {
        if (!info)
            std::strcpy(why, "cannot create a writer");
        png_destroy_write_struct(&p, &info);
        return false;
    }
    png_set_write_fn(p, &sink, append, flush);
    png_set_compression_level(p, level);
    png_set_filter(p, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(p, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(p, info);
    const std::size_t row = 3 * std::size_t{image.width};
    for (std::size_t y = 0; y < image.height; ++y)
        png_write_row(p, image.rgb.data() + y * row);
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return true;
}

constexpr struct {
    const char* name;
    int filters;
} filter_names[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
                    {"avg", PNG_FILTER_AVG},   {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};

Encoded encode(const RgbImage& image, int, const Options& options)
{
    int filters = PNG_ALL_FILTERS;
    for (const auto& f : filter_names)
        if (options.at("filter") == f.name)
            filters = f.filters;
    Sink sink;
    char why[256] = {};
    if (!write(image, number(options, "level"), filters, sink, why))
        return {{}, std::string("libpng: ") + why};
    return {std::move(sink.bytes), {}};
}

Decoded decode(std::span<const std::uint8_t> bytes)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
        return {{}, std::string("libpng: ") + img.message};
    // The format must be set before PNG_IMAGE_SIZE, which computes the buffer's size from it.
    img.format = PNG_FORMAT_RGB;
    RgbImage image{img.width, img.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(img))};
    if (!png_image_finish_read(&img, nullptr, image.rgb.data(), 0, nullptr)) {
        std::string why = std::string("libpng: ") + img.message;
        png_image_free(&img);
        return {{}, why};
    }
    return {std::move(image), {}};
}

} // namespace

const Codec png{"png", "png", false, encode, decode,
                {{"level", numbers(0, 9), "6", "convert -quality N0 (the tens)"},
                 {"filter", {"none", "sub", "up", "avg", "paeth", "all"}, "all",
                  "convert -quality 0N (the units: 0 none to 4 paeth, 5 all)"}}};

std::string png_library_version()
{
    const png_uint_32 v = png_access_version_number(); // 10639 for 1.6.39
    // 10639 gives 10639 / 10000 = 1, 106 % 100 = 6 and 10639 % 100 = 39.
    return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." + std::to_string(v % 100);
}

} // namespace tarvelon::lab::codecs
