// CIEDE2000's vector kernel (ciede2000_rows.cpp): the lab's own header, not
// an interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelon::lab::ciede2000_rows {

// Pixels a step of the kernel takes: two of the widest vectors, so that each
// step has two pixels' formulas to interleave.
constexpr std::size_t lane_multiple = 16;

// The sum of Delta E 2000 over the pixel pairs [0, w) of two rows of B G R
// bytes, `linear` the table of the bytes in linear light; pairs of the same
// colour exactly 0. Pair i goes to partial sum i mod lane_multiple, and those
// are added in order, so that every instruction set gives the same bits.
[[nodiscard]] double sum_delta_e(const std::uint8_t* a, const std::uint8_t* b, std::size_t w,
                                 const double* linear);

// The instruction set sum_delta_e() runs with ("AVX3", "AVX2", "SSE4", "SCALAR", ...).
[[nodiscard]] const char* target_name();

} // namespace tarvelon::lab::ciede2000_rows
