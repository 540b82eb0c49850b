// Pictures as the spreading scheme sees them, read from BMP, PNG, PPM, PGM and
// JPEG files and written to BMP, PNG and PPM files. The pixel layout is the one a standard 24-bit bottom-up BMP has in
// its file: rows from the bottom of the picture, bytes blue, green, red, no
// padding. Whatever the file format, a picture reaches the codec in that form,
// so a PNG and a BMP of the same picture code identically; what a reader had
// to change to get there (bits dropped, alpha composited, grey expanded, a
// colour profile ignored) it says in the picture's notes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvelon::imageio {

enum class IoError {
    none,
    cannot_open,    // the file cannot be opened for reading
    read_failed,    // a read error other than the end of the file
    unknown_format, // none of BMP, PNG, PPM, PGM, JPEG
    unsupported,    // a BMP this reader does not take (bit depth, compression)
    bad_header,     // a BMP header whose fields contradict each other
    bad_dimensions, // zero, negative or unrepresentable width or height
    too_large,      // the codec's value buffer for these dimensions does not fit
    truncated,      // the file ends before its pixel data does
    bad_png,        // libpng refused the file
    bad_jpeg,       // libjpeg-turbo refused the file
    unsupported_jpeg, // a JPEG of ink (CMYK, YCCK), which has no one RGB without a profile
    bad_pnm,        // a PPM or PGM header or sample that breaks the format
    out_of_memory,  // the picture's samples could not be allocated
    cannot_create,  // the output file cannot be created
    write_failed,   // a write, flush or close of the output failed
};

[[nodiscard]] const char* describe(IoError e) noexcept;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes; // 3*width*height, bottom row first, B G R
    // The first 54 bytes of a bottom-up BMP whose pixel data starts right after
    // a 40-byte information header: a BMP written from this picture reuses
    // them, as the console does, so that the two programs' outputs agree.
    std::optional<std::array<std::uint8_t, 54>> bmp_header;
    // What the reader changed to give 8-bit RGB, one short phrase each
    // ("grey expanded to RGB"); empty when the file held just that.
    std::vector<std::string> notes;
};

struct IoResult {
    IoError error = IoError::none;
    std::string detail; // more about the failure, when there is more to say
    explicit operator bool() const noexcept { return error == IoError::none; }
    // "path: what went wrong[: detail]", one line.
    [[nodiscard]] std::string message(const std::string& path) const;
    // "what went wrong[: detail]": the message without the path.
    [[nodiscard]] std::string reason() const;
};

// The one rule by which every reader takes alpha away: composited on black,
// each sample times its alpha (s * a / 255, rounded), in the stored samples'
// own encoding, as a viewer's blend over black shows them.
[[nodiscard]] constexpr std::uint8_t on_black(std::uint8_t sample, std::uint8_t alpha) noexcept
{
    return static_cast<std::uint8_t>((unsigned{sample} * alpha + 127) / 255);
}

// By content: "BM" starts a BMP, the PNG signature a PNG, "P5" or "P6" a PGM
// or PPM, FF D8 FF a JPEG. A failed read leaves `out` as it was.
[[nodiscard]] IoResult read_picture(const std::string& path, Picture& out);
[[nodiscard]] IoResult read_bmp(const std::string& path, Picture& out);
// The width and height a picture file's header gives, by content as
// read_picture tells it, its pixels not read: cheap, and nothing more than a
// guess until read_picture has read the file (nothing: not a header known).
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(const std::string& path);
[[nodiscard]] IoResult read_png(const std::string& path, Picture& out);

// By name: PNG when it ends in ".png" (any case), a 24-bit BMP otherwise.
[[nodiscard]] IoResult write_picture(const std::string& path, const Picture& pic);
[[nodiscard]] IoResult write_bmp(const std::string& path, const Picture& pic);
[[nodiscard]] IoResult write_png(const std::string& path, const Picture& pic);
// A binary PPM (P6), 8 bits a sample.
[[nodiscard]] IoResult write_ppm(const std::string& path, const Picture& pic);

[[nodiscard]] bool has_png_name(const std::string& path);

// A name of a type these readers take (.bmp, .png, .ppm, .pgm, .pnm, .jpg,
// .jpeg, any case): the files of a folder that a sweep runs on.
[[nodiscard]] bool has_picture_name(const std::string& path);

} // namespace tarvelon::imageio
