// PNG through libpng's simplified API: every colour type and bit depth comes
// in as 8-bit sRGB without alpha (alpha composited on black, 16 bits reduced
// to 8, grey expanded, an ICC profile ignored: each said in the notes). A
// 16-bit file is taken as sRGB unless a gAMA or sRGB chunk says otherwise, so
// that its samples are reduced as a 16-bit PPM's are (libpng would take it as
// linear light); alpha is the readers' one rule, on_black, where libpng would
// blend in linear light.
#include "imageio/picture.hpp"

#include "core/codec.hpp"
#include "imageio/input_file.hpp"
#include "imageio/output_file.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tarvelon::imageio {
namespace {

struct Image {
    png_image img{};
    Image() { img.version = PNG_IMAGE_VERSION; }
    ~Image() { png_image_free(&img); }
};

// Deflate packs at most 258 bytes into 2 bits, so no PNG of n bytes holds more
// than 1032 * n bytes of image data; a pixel takes at least one bit of it.
constexpr std::uint64_t most_png_pixels_a_byte = 8 * 1032;

// libpng allocates a chunk's declared length before it reads the data: a file
// of forty bytes whose second chunk claims a gigabyte has it allocate one. So
// every chunk's length is checked against the file first, by its headers
// alone; what else is wrong with the file is libpng's to find. The walk also
// sees an iCCP chunk, whose profile the simplified API does not apply.
IoResult chunks_within(std::FILE* f, std::uint64_t length, bool& icc_profile)
{
    icc_profile = false;
    constexpr std::uint64_t signature = 8, frame = 12; // length and type, then the CRC
    std::uint64_t at = signature;
    unsigned char head[8];
    while (at + sizeof head <= length) { // a header libpng would act on
        if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8)
            return {IoError::read_failed, std::strerror(errno)};
        const std::uint64_t data = png_get_uint_32(head);
        if (at + frame + data > length)
            return {IoError::truncated, "a chunk of " + std::to_string(data) + " bytes at offset " +
                                            std::to_string(at) + " runs past the end (" +
                                            std::to_string(length) + " bytes)"};
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            break;
        if (std::memcmp(head + 4, "iCCP", 4) == 0)
            icc_profile = true;
        at += frame + data;
    }
    std::rewind(f);
    return {};
}

} // namespace

IoResult read_png(const std::string& path, Picture& out)
{
    InputFile file;
    if (IoResult r = file.open(path); !r)
        return r;
    return read_png(file, out);
}

IoResult read_png(InputFile& file, Picture& out)
{
    bool icc_profile = false;
    if (IoResult r = chunks_within(file.f, file.length, icc_profile); !r)
        return r;
    Image image;
    if (!png_image_begin_read_from_stdio(&image.img, file.f))
        return {IoError::bad_png, image.img.message};
    std::vector<std::string> notes;
    const png_uint_32 stored = image.img.format;
    if (stored & PNG_FORMAT_FLAG_LINEAR)
        notes.push_back("16-bit samples reduced to 8 bits");
    if (stored & PNG_FORMAT_FLAG_ALPHA)
        notes.push_back("alpha composited on black");
    if (!(stored & PNG_FORMAT_FLAG_COLOR))
        notes.push_back("grey expanded to RGB");
    if (icc_profile)
        notes.push_back("embedded colour profile ignored (read as sRGB)");
    const std::uint32_t w = image.img.width;
    const std::uint32_t h = image.img.height;
    const auto elements = buffer_elements(w, h);
    if (!elements)
        return {IoError::too_large, std::to_string(w) + " x " + std::to_string(h) + " pixels"};
    // Before the buffer is allocated: a file of a hundred bytes may claim a
    // picture of a gigabyte.
    if (std::uint64_t{w} * h > most_png_pixels_a_byte * file.length)
        return {IoError::truncated, std::to_string(file.length) + " bytes cannot hold " +
                                        std::to_string(w) + " x " + std::to_string(h) + " pixels"};
    const bool alpha = stored & PNG_FORMAT_FLAG_ALPHA;
    const std::size_t channels = alpha ? 4 : 3;
    if (channels * w > 0x7FFFFFFF) // a row's stride for libpng
        return {IoError::too_large, std::to_string(w) + " x " + std::to_string(h) + " pixels"};
    image.img.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    image.img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    std::vector<std::uint8_t> bytes(*elements / 3 * channels);
    // A negative stride asks libpng for the bottom row first, as in a BMP.
    const auto stride = static_cast<png_int_32>(channels * w);
    if (!png_image_finish_read(&image.img, nullptr, bytes.data(), -stride, nullptr))
        return {IoError::bad_png, image.img.message};
    if (alpha) { // in place: each pixel's three bytes land at or before its four
        const std::size_t pixels = *elements / 3;
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t a = bytes[4 * i + 3];
            for (std::size_t c = 0; c < 3; ++c)
                bytes[3 * i + c] = on_black(bytes[4 * i + c], a);
        }
        bytes.resize(*elements);
    }
    out.width = w;
    out.height = h;
    out.bytes = std::move(bytes);
    out.bmp_header.reset();
    out.notes = std::move(notes);
    return {};
}

namespace {

// libpng's writes, each checked: the first failure's errno is kept (libpng's
// own writer says only "Write Error") and ends the write through png_error.
struct Sink {
    OutputFile* out;
    int error = 0;
};

void write_checked(png_structp png, png_bytep data, png_size_t size)
{
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (!sink->out->write(data, size)) {
        sink->error = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void flush_nothing(png_structp) {} // the whole file is flushed and synced on commit

[[noreturn]] void on_error(png_structp png, png_const_charp message)
{
    auto* why = static_cast<std::string*>(png_get_error_ptr(png));
    if (why->empty())
        *why = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// An 8-bit RGB PNG of the picture (bottom row first, B G R in memory), with an
// sRGB chunk, at libpng's default compression: the file the simplified API
// wrote before, through our own writes.
IoResult write_png_rows(OutputFile& out, const Picture& pic)
{
    std::string why;
    Sink sink{&out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, on_error, on_warning);
    if (!png)
        return {IoError::write_failed, "out of memory"};
    png_infop info = png_create_info_struct(png);
    // Locals that change after setjmp are volatile or set before it.
    std::vector<png_bytep> rows(pic.height);
    const std::size_t stride = 3 * std::size_t{pic.width};
    for (std::uint32_t r = 0; r < pic.height; ++r) // top row first, from the bottom-up buffer
        rows[r] = const_cast<png_bytep>(pic.bytes.data() + (pic.height - 1 - r) * stride);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (sink.error != 0)
            return {IoError::write_failed, std::strerror(sink.error)};
        return {IoError::write_failed, why.empty() ? "out of memory" : why};
    }
    png_set_write_fn(png, &sink, write_checked, flush_nothing);
    png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

} // namespace

IoResult write_png(const std::string& path, const Picture& pic)
{
    const auto elements = buffer_elements(pic.width, pic.height);
    if (!elements || pic.bytes.size() != *elements)
        return {IoError::too_large, "picture does not fit"};
    // Our own file rather than libpng's file writer, which removes the named
    // file when a write fails: run as root on a device such as /dev/full, that
    // deletes the device.
    OutputFile out;
    if (IoResult r = out.open(path); !r)
        return r;
    if (IoResult r = write_png_rows(out, pic); !r)
        return r;
    return out.commit();
}

} // namespace tarvelon::imageio
