// CIEDE2000's vector kernel (ciede2000_rows.cpp): the lab's own header, not
// an interface.
#pragma once

#include <cstddef>

namespace tarvelon::lab::ciede2000_rows {

// One picture's row in linear light, a plane per channel.
struct Planes {
    const double *r, *g, *b;
};

// The planes' lengths are rounded up to this, the widest vector's lanes.
constexpr std::size_t lane_multiple = 8;

// Delta E 2000 of the pixel pairs [0, n), n a multiple of lane_multiple,
// into out[0, n): the same bits on every instruction set.
void delta_e(const Planes& a, const Planes& b, std::size_t n, double* out);

// The instruction set delta_e() runs with ("AVX3", "AVX2", "SSE4", "SCALAR", ...).
[[nodiscard]] const char* target_name();

} // namespace tarvelon::lab::ciede2000_rows
