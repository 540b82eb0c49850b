// CIEDE2000's vector kernel (ciede2000_rows.cpp): the lab's own header, not
// an interface.
#pragma once

#include <cstddef>

namespace tarvelon::lab::ciede2000_rows {

// One picture's row in linear light, a plane per channel.
struct Planes {
    const double *r, *g, *b;
};

// The planes' lengths are rounded up to this: two of the widest vectors, so
// that each step has two pixels' formulas to interleave.
constexpr std::size_t lane_multiple = 16;

// The sum of Delta E 2000 over the pixel pairs [0, n), n a multiple of
// lane_multiple, pairs of the same colour exactly 0: pair i in partial sum
// i mod lane_multiple, those added in order, so that every instruction set
// gives the same bits.
[[nodiscard]] double sum_delta_e(const Planes& a, const Planes& b, std::size_t n);

// The instruction set sum_delta_e() runs with ("AVX3", "AVX2", "SSE4", "SCALAR", ...).
[[nodiscard]] const char* target_name();

} // namespace tarvelon::lab::ciede2000_rows
