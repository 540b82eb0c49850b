// The scheme's steps on a whole picture, in the order run_scheme() takes
// them, with nothing but the codec core beneath: no timing, no files. The
// report page's WebAssembly is built from these very sources, so that the
// picture a page makes of a scheme row is the lab's by construction.
#pragma once

#include "core/codec.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tarvelon::lab {

// The forward spreading of `bytes` (3*w*h pixel bytes in the codec's layout)
// into `buf`, row 0 put back as its raw bytes: the coder keeps that row as it
// is, not its transformed values.
[[nodiscard]] Error spread_picture(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h,
                                   std::uint16_t s, std::vector<std::uint32_t>& buf);

// The coded bounds of `buf`, then rows 1..h-1 onto their levels, in place.
[[nodiscard]] Error level_picture(std::vector<std::uint32_t>& buf, std::uint32_t w, std::uint32_t h,
                                  Bounds& bounds);

// The levels back to values and the spreading undone, in place: each value
// is then the decoded one before its low 8 bits are taken (low_bytes).
[[nodiscard]] Error unlevel_picture(std::vector<std::uint32_t>& buf, std::uint32_t w, std::uint32_t h,
                                    std::uint16_t s, const Bounds& bounds);

// The low 8 bits of each value, unclamped: the picture as written out.
[[nodiscard]] std::vector<std::uint8_t> low_bytes(const std::vector<std::uint32_t>& buf);

} // namespace tarvelon::lab
