/*
 * Chooses how a picture file is read or written, and turns the outcome into text. Reading goes by
 * content: the file is opened once, its first bytes select a reader, and that reader gets the same
 * open file, rewound. Writing goes by name alone. Failures travel back as IoResult values, whose
 * text is put together here from a fixed phrase and an optional detail.
 */
#include "imageio/picture.hpp"

#include "imageio/input_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace tarvelon::imageio {

const char* describe(IoError e) noexcept
{
    switch (e) {
    case IoError::none: return "no error";
    case IoError::cannot_open: return "cannot open";
    case IoError::read_failed: return "read error";
    case IoError::unknown_format: return "not a BMP, PNG, PPM, PGM or JPEG file";
    case IoError::unsupported: return "unsupported BMP";
    case IoError::bad_header: return "malformed BMP header";
    case IoError::bad_dimensions: return "invalid dimensions";
    case IoError::too_large: return "too large for the codec's 32-bit value buffer";
    case IoError::truncated: return "truncated";
    case IoError::bad_png: return "invalid PNG";
    case IoError::bad_jpeg: return "invalid JPEG";
    case IoError::unsupported_jpeg: return "unsupported JPEG";
    case IoError::out_of_memory: return "out of memory to read it";
    case IoError::bad_pnm: return "invalid PPM or PGM";
    case IoError::cannot_create: return "cannot create";
    case IoError::write_failed: return "write failed";
    }
    // Reached only by a value that is no enumerator; with no default in the switch, a compiler can
    // warn when a new enumerator lacks its case.
    return "unknown error";
}

std::string IoResult::reason() const
{
    std::string m = describe(error);
    if (!detail.empty())
        m += ": " + detail;
    return m;
}

std::string IoResult::message(const std::string& path) const
{
    return path + ": " + reason();
}

// Compares just the last four characters, so a file called ".png" counts here, while
// has_picture_name finds no extension in such a name and says no.
bool has_png_name(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char gives for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png";
}

bool has_picture_name(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* known : {".bmp", ".png", ".ppm", ".pgm", ".pnm", ".jpg", ".jpeg"})
        if (ext == known)
            return true;
    return false;
}

namespace {

IoResult read_by_content(const std::string& path, Picture& out)
{
    InputFile file;
    if (IoResult r = file.open(path); !r)
        return r;
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, file.f);
    // A short count alone is no failure: a tiny file goes on to the tests below, each of which
    // checks how many bytes it really has.
    if (got < sizeof magic && std::ferror(file.f))
        return {IoError::read_failed, std::strerror(errno)};
    // The readers expect the file at its start; rewind also clears the end-of-file mark a short
    // file has just set.
    std::rewind(file.f);
    static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 2 && magic[0] == 'B' && magic[1] == 'M')
        return read_bmp(file, out);
    if (got == 8 && std::memcmp(magic, png_signature, 8) == 0)
        return read_png(file, out);
    if (got >= 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6'))
        return read_pnm(file, out);
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return read_jpeg(file, out);
    return {IoError::unknown_format, {}};
}

} // namespace

IoResult read_picture(const std::string& path, Picture& out)
{
    // A picture the memory cannot hold (a file of a few kilobytes may
    // declare 16000 x 16000 pixels that deflate could fill) is a failed read.
    try {
        // The InputFile lives inside this call, so an exception closes the file on its way to the
        // handler.
        return read_by_content(path, out);
    } catch (const std::bad_alloc&) {
        return {IoError::out_of_memory, {}};
    }
}

IoResult write_picture(const std::string& path, const Picture& pic)
{
    // Any other ending gives a BMP, so "out.ppm" holds BMP bytes too.
    return has_png_name(path) ? write_png(path, pic) : write_bmp(path, pic);
}

} // namespace tarvelon::imageio
