// Binary PPM (P6) and PGM (P5), as djpeg, dwebp and netpbm write them: a text
// header "P6 WIDTH HEIGHT MAXVAL" (whitespace and # comments between the
// fields), one whitespace byte, then the rows top first, each sample one byte
// when MAXVAL is below 256 and two (most significant first) otherwise. Grey
// is expanded to RGB, samples of other ranges than 0..255 rescaled, rounded,
// each said in the picture's notes. Only the first picture of a file is read.
// Written as "P6\nWIDTH HEIGHT\n255\n" and the rows, 8 bits a sample.
#include "imageio/picture.hpp"

#include "core/codec.hpp"
#include "imageio/input_file.hpp"
#include "imageio/output_file.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace tarvelon::imageio {
namespace {

// A header field: a decimal number after whitespace and comments. The
// header's text is short, so reading it a byte at a time costs nothing.
std::optional<std::uint32_t> field(std::FILE* f)
{
    int c = std::fgetc(f);
    while (c == '#' || std::isspace(c)) {
        if (c == '#')
            while (c != '\n' && c != '\r' && c != EOF)
                c = std::fgetc(f);
        c = std::fgetc(f);
    }
    if (!std::isdigit(c))
        return std::nullopt;
    std::uint64_t v = 0;
    for (; std::isdigit(c); c = std::fgetc(f)) {
        v = 10 * v + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFu)
            return std::nullopt;
    }
    // The one whitespace byte after the field (after MAXVAL: the last one
    // before the samples).
    if (!std::isspace(c))
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

} // namespace

IoResult read_pnm(InputFile& file, Picture& out)
{
    char magic[2];
    if (std::fread(magic, 1, 2, file.f) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6'))
        return {IoError::unknown_format, {}};
    const bool grey = magic[1] == '5';
    const auto w = field(file.f), h = field(file.f), maxval = field(file.f);
    if (std::ferror(file.f))
        return {IoError::read_failed, std::strerror(errno)};
    if (!w || !h || !maxval || *maxval == 0 || *maxval > 65535)
        return {IoError::bad_pnm, "the header is not P5 or P6, width, height, largest value 1 to 65535"};
    if (*w == 0 || *h == 0)
        return {IoError::bad_dimensions, std::to_string(*w) + " x " + std::to_string(*h)};
    const auto elements = buffer_elements(*w, *h);
    if (!elements)
        return {IoError::too_large, std::to_string(*w) + " x " + std::to_string(*h) + " pixels"};
    const std::size_t channels = grey ? 1 : 3, sample_bytes = *maxval > 255 ? 2 : 1;
    const std::uint64_t row = std::uint64_t{*w} * channels * sample_bytes;
    const auto start = static_cast<std::uint64_t>(std::ftell(file.f));
    // Before the buffer is allocated: the file must hold the samples it claims.
    if (start + row * *h > file.length)
        return {IoError::truncated, std::to_string(file.length) + " bytes cannot hold " +
                                        std::to_string(*w) + " x " + std::to_string(*h) + " pixels"};

    std::vector<std::uint8_t> bytes(*elements);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(row));
    const std::uint32_t m = *maxval;
    for (std::size_t y = 0; y < *h; ++y) {
        if (std::fread(line.data(), 1, line.size(), file.f) != line.size())
            return std::ferror(file.f) ? IoResult{IoError::read_failed, std::strerror(errno)}
                                       : IoResult{IoError::truncated, {}};
        // The bottom row first, B G R.
        std::uint8_t* to = bytes.data() + (*h - 1 - y) * 3 * std::size_t{*w};
        for (std::size_t x = 0; x < *w; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t at = (x * channels + (grey ? 0 : c)) * sample_bytes;
                std::uint32_t v = sample_bytes == 2 ? std::uint32_t{line[at]} << 8 | line[at + 1] : line[at];
                if (v > m)
                    return {IoError::bad_pnm, "a sample of " + std::to_string(v) +
                                                     " above the header's largest value, " + std::to_string(m)};
                if (m != 255)
                    v = (v * 255 + m / 2) / m;
                to[3 * x + 2 - c] = static_cast<std::uint8_t>(v);
            }
    }
    out.width = *w;
    out.height = *h;
    out.bytes = std::move(bytes);
    out.bmp_header.reset();
    out.notes.clear();
    if (grey)
        out.notes.push_back("grey expanded to RGB");
    if (m > 255)
        out.notes.push_back("16-bit samples (largest value " + std::to_string(m) + ") reduced to 8 bits");
    else if (m != 255)
        out.notes.push_back("samples of 0 to " + std::to_string(m) + " scaled to 0 to 255");
    return {};
}

IoResult write_ppm(const std::string& path, const Picture& pic)
{
    OutputFile out;
    if (IoResult r = out.open(path); !r)
        return r;
    const std::string head = "P6\n" + std::to_string(pic.width) + " " + std::to_string(pic.height) + "\n255\n";
    bool ok = out.write(head.data(), head.size());
    // The picture's rows run bottom up in B G R; the file's top down in R G B.
    const std::size_t line = 3 * std::size_t{pic.width};
    std::string row(line, '\0');
    for (std::uint32_t y = pic.height; ok && y-- > 0;) {
        const std::uint8_t* from = pic.bytes.data() + y * line;
        for (std::size_t i = 0; i < line; i += 3) {
            row[i] = static_cast<char>(from[i + 2]);
            row[i + 1] = static_cast<char>(from[i + 1]);
            row[i + 2] = static_cast<char>(from[i]);
        }
        ok = out.write(row.data(), line);
    }
    if (!ok)
        return {IoError::write_failed, std::strerror(errno)};
    return out.commit();
}

} // namespace tarvelon::imageio
