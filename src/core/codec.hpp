// The two stages of the spreading scheme, in both directions, over an explicit
// value buffer. Pure functions: no I/O, no printing, no state between calls.
//
// Buffer layout. A picture of w x h pixels is 3*w*h unsigned 32-bit elements;
// element (x, y, c) -- column x, row y, channel c -- lies at (y*w + x)*3 + c.
// Row 0 is the first row of pixel data in the file, channels follow the file's
// byte order. Every value is taken modulo 2^32: nothing clamps or saturates.
//
// Spreading, forward: with weight K = (s + 2) XOR 3, every element becomes
//     K * P(x, y, c) + sum of P(x', y', c) over x - s <= x' <= x + s and
//                      y - 2s - 1 <= y' <= y - 1, inside the picture,
// where P is the element before the transform.
// Spreading, inverse: row by row from row 0, V(x, y, c) is the element minus
// the same box sum taken over V; every element ends as V / K (floor).
//
// Quantiser: the largest and smallest of element 0 and rows 1..h-1 bound the
// coded values; rows 1..h-1 map onto the 257 levels
//     ((v - min) << 8) / range, range = max - min,
// and back as ((q * range) mod 2^32 >> 8) + min. Row 0 is never quantised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvelon {

enum class Error {
    none,
    bad_dimensions, // 12*w*h does not fit in 32 bits, or w or h is 0
    short_buffer,   // the span holds fewer than 3*w*h elements
    zero_weight,    // factor 1 (or any factor whose weight is 0): no inverse
};

[[nodiscard]] const char* describe(Error e) noexcept;

// K = (s + 2) XOR 3 in unsigned 32-bit arithmetic (a bitwise XOR, not a power).
[[nodiscard]] constexpr std::uint32_t weight(std::uint16_t s) noexcept
{
    return (std::uint32_t{s} + 2u) ^ 3u;
}

// Number of elements, 3*w*h, when the buffer's byte count 12*w*h fits in
// 32 bits and neither dimension is 0; nothing otherwise. This is the one place
// where picture sizes are checked against overflow.
[[nodiscard]] std::optional<std::size_t> buffer_elements(std::uint32_t w, std::uint32_t h) noexcept;

// Spreading transform, in place. The forward direction is defined for every
// factor; the inverse refuses a zero weight.
[[nodiscard]] Error spread_forward(std::span<std::uint32_t> buf, std::uint32_t w,
                                   std::uint32_t h, std::uint16_t s);
[[nodiscard]] Error spread_inverse(std::span<std::uint32_t> buf, std::uint32_t w,
                                   std::uint32_t h, std::uint16_t s);

struct Bounds {
    std::uint32_t max = 0;
    std::uint32_t min = 0;
};

// Largest and smallest of element 0 and every element of rows 1..h-1.
[[nodiscard]] Error coded_bounds(std::span<const std::uint32_t> buf, std::uint32_t w,
                                 std::uint32_t h, Bounds& out);

// Rows 1..h-1 onto levels and back. A range of 0 (every value equal to the
// smallest) gives level 0 everywhere, which dequantises back to min exactly.
[[nodiscard]] Error quantise(std::span<std::uint32_t> buf, std::uint32_t w, std::uint32_t h,
                             std::uint32_t min, std::uint32_t range);
[[nodiscard]] Error dequantise(std::span<std::uint32_t> buf, std::uint32_t w, std::uint32_t h,
                               std::uint32_t min, std::uint32_t range);

} // namespace tarvelon
