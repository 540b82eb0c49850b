// sRGB's exact transfer function as a table of the 256 8-bit samples in
// linear light, computed in T's own precision (SSIMULACRA 2 works in float,
// CIEDE2000 in double), so that each metric keeps its bits.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace tarvelon::lab {

template <class T>
const std::array<T, 256>& srgb_linear_table()
{
    static const auto table = [] {
        std::array<T, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const T v = static_cast<T>(i) / T(255);
            t[i] = v <= T(0.04045) ? v / T(12.92) : std::pow((v + T(0.055)) / T(1.055), T(2.4));
        }
        return t;
    }();
    return table;
}

} // namespace tarvelon::lab
