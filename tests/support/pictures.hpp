// Small picture files for the tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace pictures {

inline void put_le(std::string& s, std::size_t at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 24-bit BMP with a 54-byte header, rows padded to 4 bytes (or by `pad`
// bytes when given), pixel bytes from `byte(i)` for the i-th pixel byte and
// padding bytes of 0xEE so that a test sees that they are not copied.
template <typename Byte>
std::string bmp(std::uint32_t w, std::uint32_t h, Byte byte, int pad = -1)
{
    const std::uint32_t row = 3 * w;
    const std::uint32_t padding = pad >= 0 ? static_cast<std::uint32_t>(pad) : (4 - row % 4) % 4;
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put_le(s, 2, 54 + (row + padding) * h, 4); // file size
    put_le(s, 10, 54, 4);                      // pixel data offset
    put_le(s, 14, 40, 4);                      // information header size
    put_le(s, 18, w, 4);
    put_le(s, 22, h, 4);
    put_le(s, 26, 1, 2);  // planes
    put_le(s, 28, 24, 2); // bits per pixel
    put_le(s, 34, (row + padding) * h, 4);
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t b = 0; b < row; ++b)
            s += static_cast<char>(byte(i++));
        s.append(padding, '\xEE');
    }
    return s;
}

inline std::string random_bmp(std::uint32_t w, std::uint32_t h, std::uint32_t seed, int pad = -1)
{
    std::mt19937 rng(seed);
    return bmp(w, h, [&](std::size_t) { return rng() & 0xFF; }, pad);
}

inline std::uint64_t fnv1a(const std::string& s)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : s) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace pictures
