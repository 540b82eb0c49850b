#include "lab/metrics/ssimulacra2/kernels.hpp"

#include "lab/metrics/colour/srgb.hpp"
#include "lab/metrics/ssimulacra2/rows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tarvelon::lab::ssimulacra2_kernels {
namespace {

namespace loops {

inline void linear(const std::uint8_t* bgr, std::size_t w, Rgb out)
{
    const float* t = srgb_linear_table<float>().data();
    for (std::size_t x = 0; x < w; ++x) {
        out.b[x] = t[bgr[3 * x]];
        out.g[x] = t[bgr[3 * x + 1]];
        out.r[x] = t[bgr[3 * x + 2]];
    }
}

// One output row of the 2 x 2 means; `at(row, x)` reads an input sample.
template <class At>
inline void halve_row(std::size_t w, float* out, const At& at)
{
    const std::size_t half = w / 2;
    for (std::size_t x = 0; x < half; ++x)
        out[x] = (((at(0, 2 * x) + at(0, 2 * x + 1)) + at(1, 2 * x)) + at(1, 2 * x + 1)) * 0.25f;
    if (w % 2)
        out[half] = (((at(0, w - 1) + at(0, w - 1)) + at(1, w - 1)) + at(1, w - 1)) * 0.25f;
}

inline void halve(const float* above, const float* below, std::size_t w, float* out)
{
    halve_row(w, out, [&](int row, std::size_t x) { return (row ? below : above)[x]; });
}

// The three channels in one pass along the two rows, each mean added up as
// halve_row() adds it.
inline void halve_bgr(const std::uint8_t* above, const std::uint8_t* below, std::size_t w, Rgb out)
{
    const float* t = srgb_linear_table<float>().data();
    float* planes[3] = {out.b, out.g, out.r};
    const std::size_t half = w / 2;
    for (std::size_t x = 0; x < half; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t left = 6 * x + c, right = left + 3;
            planes[c][x] = (((t[above[left]] + t[above[right]]) + t[below[left]]) + t[below[right]]) * 0.25f;
        }
    if (w % 2)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t last = 3 * (w - 1) + c;
            planes[c][half] = (((t[above[last]] + t[above[last]]) + t[below[last]]) + t[below[last]]) * 0.25f;
        }
}

} // namespace loops

} // namespace

// The plain loops (table look-ups, compiled for the baseline) and the vector
// ones through Highway's dispatch.
const Kernels& chosen()
{
    static const Kernels kernels{loops::linear,          loops::halve,           loops::halve_bgr,
                                 ssimulacra2_rows::xyb,  ssimulacra2_rows::along, ssimulacra2_rows::down,
                                 ssimulacra2_rows::down_pair, ssimulacra2_rows::maps, ssimulacra2_rows::norms};
    return kernels;
}

// Charalampidis's recursive Gaussian (IEEE Trans. Signal Processing 64(14),
// 2016, equations 33-57) of sigma 1.5 sums three cosines of periods 4N/k, k =
// 1, 3, 5, over |m| <= N = 5; each term's recursion gives exactly that
// truncated cosine, and at |m| = N every cosine is 0. So the filter is these
// nine taps, applied here directly: the same outputs, vectorised both ways.
const std::array<float, reach + 1>& blur_taps()
{
    static const auto taps = [] {
        constexpr double sigma = 1.5, pi = 3.14159265358979323846;
        const double n = std::round(3.2795 * sigma + 0.2546);
        const double omega[3] = {pi / (2 * n), 3 * pi / (2 * n), 5 * pi / (2 * n)};
        const double p[3] = {1 / std::tan(omega[0] / 2), -1 / std::tan(omega[1] / 2),
                             1 / std::tan(omega[2] / 2)};
        const double r[3] = {p[0] * p[0] / std::sin(omega[0]), -p[1] * p[1] / std::sin(omega[1]),
                             p[2] * p[2] / std::sin(omega[2])};
        double rho[3];
        for (int k = 0; k < 3; ++k)
            rho[k] = std::exp(-0.5 * sigma * sigma * omega[k] * omega[k]) / n;
        const double d13 = p[0] * r[1] - r[0] * p[1], d35 = p[1] * r[2] - r[1] * p[2],
                     d51 = p[2] * r[0] - r[2] * p[0];
        const double z15 = d35 / d13, z35 = d51 / d13;
        // beta solves A beta = gamma (Cramer's rule, 3 x 3).
        const double a[3][3] = {{p[0], p[1], p[2]}, {r[0], r[1], r[2]}, {z15, z35, 1}};
        const double gamma[3] = {1, n * n - sigma * sigma, z15 * rho[0] + z35 * rho[1] + rho[2]};
        auto det = [](const double m[3][3]) {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        const double whole = det(a);
        double beta[3];
        for (int k = 0; k < 3; ++k) {
            double m[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m[i][j] = j == k ? gamma[i] : a[i][j];
            beta[k] = det(m) / whole;
        }
        std::array<float, reach + 1> t{};
        for (std::size_t m = 0; m <= reach; ++m) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += beta[k] * std::cos(omega[k] * static_cast<double>(m));
            t[m] = static_cast<float>(v);
        }
        return t;
    }();
    return taps;
}

} // namespace tarvelon::lab::ssimulacra2_kernels
