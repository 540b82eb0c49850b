// A picture's size from its file's header, without decoding its pixels: what
// a sweep needs to rank a picture's rows before it is read.
#include "imageio/input_file.hpp"
#include "imageio/picture.hpp"

#include <cctype>
#include <cstdlib>

namespace tarvelon::imageio {
namespace {

using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// Big-endian, as PNG and JPEG store numbers: bytes 01 02 give 258. Four bytes at most, since more
// would push the first ones out of the result.
std::uint32_t be(const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

std::uint32_t le(const unsigned char* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A P5 or P6 header's width and height, comments skipped.
Size pnm_size(std::FILE* f)
{
    std::uint32_t fields[2] = {};
    // Skips the two magic bytes, wherever the caller's read stopped; the seek also clears an
    // end-of-file mark left by a short file.
    std::fseek(f, 2, SEEK_SET);
    for (auto& field : fields) {
        int c = std::fgetc(f);
        while (c == '#' || std::isspace(c)) {
            if (c == '#')
                while (c != '\n' && c != EOF)
                    c = std::fgetc(f);
            // Steps past the blank or the newline that ended a comment. At the end of the file c
            // is EOF, neither blank nor digit, so the loop ends and the digit test refuses.
            c = std::fgetc(f);
        }
        if (!std::isdigit(c))
            return std::nullopt;
        std::uint64_t v = 0;
        // Stops once v passes 32 bits, so it never exceeds 42949672959 and cannot overflow its 64
        // bits however long the digits run.
        for (; std::isdigit(c) && v <= ~std::uint32_t{0}; c = std::fgetc(f))
            v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > ~std::uint32_t{0})
            return std::nullopt;
        field = static_cast<std::uint32_t>(v);
    }
    return std::pair{fields[0], fields[1]};
}

// A JPEG's frame header (SOFn), found by walking the segments before it.
Size jpeg_size(std::FILE* f)
{
    std::fseek(f, 2, SEEK_SET);
    for (;;) {
        unsigned char m[2];
        if (std::fread(m, 1, 2, f) != 2 || m[0] != 0xFF)
            return std::nullopt;
        if (m[1] == 0xFF) { // fill byte
            // Steps back one byte so that the second FF can start the next pair: FF FF C0 is read
            // as FF FF, then FF C0.
            std::fseek(f, -1, SEEK_CUR);
            continue;
        }
        unsigned char len[2];
        if (std::fread(len, 1, 2, f) != 2)
            return std::nullopt;
        const std::uint32_t length = be(len, 2);
        // C4, C8 and CC lie in the range but are no frame headers: Huffman tables, a reserved code
        // and arithmetic conditioning.
        const bool frame = m[1] >= 0xC0 && m[1] <= 0xCF && m[1] != 0xC4 && m[1] != 0xC8 && m[1] != 0xCC;
        if (frame) {
            unsigned char sof[5];
            if (std::fread(sof, 1, 5, f) != 5)
                return std::nullopt;
            // One byte of sample precision comes first, then height before width, hence the
            // swapped order.
            return std::pair{be(sof + 3, 2), be(sof + 1, 2)};
        }
        // The length counts its own two bytes, so 16 skips 14 more, and less than 2 would seek
        // backwards. After DA comes coded data that has no length to walk by.
        if (length < 2 || m[1] == 0xDA || std::fseek(f, static_cast<long>(length) - 2, SEEK_CUR) != 0)
            return std::nullopt;
    }
}

} // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(const std::string& path)
{
    InputFile file;
    if (!file.open(path))
        return std::nullopt;
    unsigned char h[26] = {};
    // 26 bytes reach the end of a BMP's height field; a PNG's size ends at 24.
    const std::size_t got = std::fread(h, 1, sizeof h, file.f);
    static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 26 && h[0] == 'B' && h[1] == 'M') {
        const auto height = static_cast<std::int32_t>(le(h + 22));
        // A top-down height of -480 gives 480. Widened before it is negated, since -2147483648 has
        // no positive 32-bit counterpart.
        return std::pair{le(h + 18), static_cast<std::uint32_t>(height < 0 ? -std::int64_t{height} : height)};
    }
    if (got >= 24 && std::memcmp(h, png_signature, 8) == 0)
        return std::pair{be(h + 16, 4), be(h + 20, 4)};
    if (got >= 2 && h[0] == 'P' && (h[1] == '5' || h[1] == '6'))
        return pnm_size(file.f);
    if (got >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return jpeg_size(file.f);
    return std::nullopt;
}

} // namespace tarvelon::imageio
