// The checksum a report gives of each scheme row's reconstruction, and that
// its page takes of the one it makes: 64-bit FNV-1a over the picture's bytes
// in the codec's layout. One definition for both, the lab and the page's
// WebAssembly, so that a mismatch can only be in the pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelon::lab::page {

[[nodiscard]] inline std::uint64_t pixel_sum(const std::uint8_t* bytes, std::size_t n) noexcept
{
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ bytes[i]) * 0x100000001b3u;
    return h;
}

} // namespace tarvelon::lab::page
