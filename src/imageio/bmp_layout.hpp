// The byte layout of a 24-bit BMP's 54-byte header (a 14-byte file header and
// a 40-byte information header): the one place that knows it. Every field is
// little-endian. Header-only, so that the console reads it without the
// picture library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelon::bmp {

inline constexpr std::size_t magic_at = 0;        // "BM"
inline constexpr std::size_t file_size_at = 2;    // u32, whole file in bytes
inline constexpr std::size_t reserved_at = 6;     // u32, 0
inline constexpr std::size_t data_offset_at = 10; // u32, where the pixel data starts
inline constexpr std::size_t info_size_at = 14;   // u32, information header length, 40 or more
inline constexpr std::size_t width_at = 18;       // s32, pixels
inline constexpr std::size_t height_at = 22;      // s32, rows; negative means top-down
inline constexpr std::size_t planes_at = 26;      // u16, 1
inline constexpr std::size_t bpp_at = 28;         // u16, bits per pixel, 24 here
inline constexpr std::size_t compression_at = 30; // u32, 0 = none (BI_RGB)
inline constexpr std::size_t image_size_at = 34;  // u32, pixel data bytes, padding included
inline constexpr std::size_t x_ppm_at = 38;       // s32, horizontal resolution, pixels a metre
inline constexpr std::size_t y_ppm_at = 42;       // s32, vertical resolution
inline constexpr std::size_t colours_at = 46;     // u32, palette entries, 0
inline constexpr std::size_t important_at = 50;   // u32, important colours, 0
inline constexpr std::size_t file_header_bytes = 14;
inline constexpr std::size_t min_info_bytes = 40;
inline constexpr std::size_t header_bytes = file_header_bytes + min_info_bytes; // 54

inline std::uint32_t get_u32(const unsigned char* p, std::size_t at)
{
    return std::uint32_t{p[at]} | std::uint32_t{p[at + 1]} << 8 | std::uint32_t{p[at + 2]} << 16 |
           std::uint32_t{p[at + 3]} << 24;
}

inline std::uint16_t get_u16(const unsigned char* p, std::size_t at)
{
    return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}

inline void put_le(unsigned char* p, std::size_t at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace tarvelon::bmp
