// Fuzz target for the lab's picture readers: the input is the whole file,
// written to a private scratch folder and read back through imageio's public
// API by its path, as the lab reads what a user names. Beyond not crashing:
//   - a success gives a picture whose dimensions pass the codec's 32-bit
//     buffer check and whose bytes are 3*w*h, and the reader of the file's own
//     format gives the same picture as the dispatch by content;
//   - a BMP is read only when it has a form the lab takes (24 bits, no
//     compression, a 40-byte or larger information header, the pixel data
//     inside the file), each row from where its header puts it, and its first
//     54 bytes are kept exactly when the console's header would be;
//   - a failure is a named error with a one-line message, and the picture
//     passed in is left as it was.
#include "imageio_target.hpp"

#include "harness.hpp"

#include "core/codec.hpp"
#include "imageio/bmp_layout.hpp"
#include "imageio/picture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzz {
namespace {

namespace io = tarvelon::imageio;
namespace fs = std::filesystem;

// One folder a process, removed when it ends.
struct Scratch {
    fs::path dir;
    std::string file;
    Scratch()
    {
        std::string tmpl = (fs::temp_directory_path() / "fuzz-imageio-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            broken("cannot make a scratch folder");
        dir = tmpl;
        file = (dir / "picture").string();
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void put_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        broken("cannot write the input file");
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            broken("cannot write the input file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

io::Picture sentinel()
{
    io::Picture p;
    p.width = 0xDEAD;
    p.height = 0xBEEF;
    p.bytes.assign(5, 0xA5);
    return p;
}

bool same(const io::Picture& a, const io::Picture& b)
{
    return a.width == b.width && a.height == b.height && a.bytes == b.bytes &&
           a.bmp_header == b.bmp_header;
}

void expect_failure_form(const io::IoResult& r, const io::Picture& pic, const char* reader)
{
    if (r.error == io::IoError::none)
        broken(reader, "failed without an error");
    const std::string m = r.message("picture");
    if (m.find_first_of("\r\n", 0) != std::string::npos || m.find('\0') != std::string::npos)
        broken(reader, ("a message of more than one line: " + m).c_str());
    if (std::strcmp(io::describe(r.error), "unknown error") == 0)
        broken(reader, "an error without a name");
    if (!same(pic, sentinel()))
        broken(reader, "a failed read changed the picture");
}

// What a BMP the reader took must be, from its own bytes.
void check_bmp(const std::uint8_t* data, std::size_t size, const io::Picture& pic)
{
    using namespace tarvelon::bmp;
    if (size < header_bytes)
        broken("a BMP shorter than its headers was read");
    const std::uint32_t offset = get_u32(data, data_offset_at);
    const std::uint32_t info = get_u32(data, info_size_at);
    const auto width = static_cast<std::int32_t>(get_u32(data, width_at));
    const auto height = static_cast<std::int32_t>(get_u32(data, height_at));
    if (get_u16(data, bpp_at) != 24 || get_u32(data, compression_at) != 0 || info < min_info_bytes ||
        get_u16(data, planes_at) != 1 || std::uint64_t{offset} < file_header_bytes + std::uint64_t{info})
        broken("a BMP of a form the lab does not take was read");
    const bool top_down = height < 0;
    const std::uint64_t rows = top_down ? -std::int64_t{height} : height;
    if (width <= 0 || std::uint64_t(width) != pic.width || rows != pic.height)
        broken("the picture's dimensions are not the BMP's");
    const std::size_t row = 3 * std::size_t{pic.width};
    const std::size_t stride = (row + 3) / 4 * 4;
    if (offset + stride * (pic.height - 1) + row > size)
        broken("a BMP whose pixel data runs past the file's end was read");
    for (std::size_t r = 0; r < pic.height; ++r) {
        const std::size_t y = top_down ? pic.height - 1 - r : r;
        if (std::memcmp(pic.bytes.data() + y * row, data + offset + r * stride, row) != 0)
            broken("a BMP row differs from the file's bytes");
    }
    const bool console_header = !top_down && offset == header_bytes && info == min_info_bytes;
    if (pic.bmp_header.has_value() != console_header)
        broken("the 54-byte header kept where the console would not keep it, or lost");
    if (console_header && std::memcmp(pic.bmp_header->data(), data, header_bytes) != 0)
        broken("the kept header differs from the file's first 54 bytes");
}

} // namespace

int imageio_one_input(const std::uint8_t* data, std::size_t size)
{
    static Scratch scratch;
    put_file(scratch.file, data, size);

    io::Picture pic = sentinel();
    const io::IoResult r = io::read_picture(scratch.file, pic);
    if (!r) {
        expect_failure_form(r, pic, "read_picture");
        return 0;
    }
    const auto elements = tarvelon::buffer_elements(pic.width, pic.height);
    if (!elements)
        broken("a picture read whose codec buffer does not fit in 32 bits");
    if (pic.bytes.size() != 3 * std::uint64_t{pic.width} * pic.height || pic.bytes.size() != *elements)
        broken("a picture read whose bytes are not 3*w*h");

    const bool is_bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
    if (is_bmp)
        check_bmp(data, size, pic);
    else if (pic.bmp_header)
        broken("a picture other than a BMP with a BMP header");

    // PPM, PGM and JPEG have no reader by path of their own to compare with.
    const bool is_png = size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
    if (!is_bmp && !is_png)
        return 0;
    io::Picture again = sentinel();
    const io::IoResult direct =
        is_bmp ? io::read_bmp(scratch.file, again) : io::read_png(scratch.file, again);
    if (!direct || !same(again, pic))
        broken("the format's own reader disagrees with read_picture");
    return 0;
}

} // namespace fuzz
