#include "lab/metrics/ssimulacra2/kernels.hpp"

#include "core/isa.hpp"
#include "lab/metrics/colour/srgb.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tarvelon::lab::ssimulacra2_kernels {
namespace {

// The opsin mix of linear light and its bias (each row sums to 1).
constexpr float mix[3][3] = {{0.30f, 0.622f, 0.078f},
                             {0.23f, 0.692f, 0.078f},
                             {0.24342268924547819f, 0.20476744424496821f, 0.55180986650955360f}};
constexpr float bias = 0.0037930732552754493f;
constexpr float c2 = 0.0009f;

#if defined(__x86_64__) && defined(__GNUC__)
#define TARVELON_S2_AVX2 1
#define TARVELON_S2_KERNEL inline __attribute__((always_inline))
#else
#define TARVELON_S2_AVX2 0
#define TARVELON_S2_KERNEL inline
#endif

namespace loops {

// The cube root of a positive value without a library call, so that the
// loop vectorises: an exponent's third from the bits (within a few per
// cent), then three of Newton's steps, which reach float's precision. (Two
// of Halley's, as precise on their own, moved scores by 1e-3: the SSIM
// map's variances are small differences of large values.)
TARVELON_S2_KERNEL float cube_root(float x)
{
    float y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) / 3u + 709921077u);
    for (int i = 0; i < 3; ++i)
        y = (y + y + x / (y * y)) * (1.0f / 3.0f);
    return y;
}

TARVELON_S2_KERNEL void linear(const std::uint8_t* bgr, std::size_t w, Rgb out)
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
TARVELON_S2_KERNEL void halve_row(std::size_t w, float* out, const At& at)
{
    const std::size_t half = w / 2;
    for (std::size_t x = 0; x < half; ++x)
        out[x] = (((at(0, 2 * x) + at(0, 2 * x + 1)) + at(1, 2 * x)) + at(1, 2 * x + 1)) * 0.25f;
    if (w % 2)
        out[half] = (((at(0, w - 1) + at(0, w - 1)) + at(1, w - 1)) + at(1, w - 1)) * 0.25f;
}

TARVELON_S2_KERNEL void halve(const float* above, const float* below, std::size_t w, float* out)
{
    halve_row(w, out, [&](int row, std::size_t x) { return (row ? below : above)[x]; });
}

TARVELON_S2_KERNEL void halve_bgr(const std::uint8_t* above, const std::uint8_t* below, std::size_t w,
                                  Rgb out)
{
    const float* t = srgb_linear_table<float>().data();
    float* planes[3] = {out.b, out.g, out.r};
    for (std::size_t c = 0; c < 3; ++c)
        halve_row(w, planes[c],
                  [&](int row, std::size_t x) { return t[(row ? below : above)[3 * x + c]]; });
}

TARVELON_S2_KERNEL void xyb(const float* r, const float* g, const float* b, std::size_t w,
                            float* __restrict x, float* __restrict y, float* __restrict bb)
{
    const float offset = cube_root(bias);
    auto opsin = [&](std::size_t k, std::size_t i) {
        const float v = mix[k][0] * r[i] + mix[k][1] * g[i] + mix[k][2] * b[i] + bias;
        return cube_root(std::max(v, 0.0f)) - offset;
    };
    for (std::size_t i = 0; i < w; ++i) {
        const float m0 = opsin(0, i), m1 = opsin(1, i), m2 = opsin(2, i);
        const float ox = (m0 - m1) * 0.5f, oy = (m0 + m1) * 0.5f;
        // Made positive, the blue as its difference from the luminance.
        x[i] = ox * 14.0f + 0.42f;
        y[i] = oy + 0.01f;
        bb[i] = (m2 - oy) + 0.55f;
    }
}

TARVELON_S2_KERNEL void products(const float* a, const float* b, std::size_t w, float* padded)
{
    const std::size_t stride = w + 2 * reach;
    for (std::size_t k = 0; k < 5; ++k) {
        std::fill_n(padded + k * stride, reach, 0.0f);
        std::fill_n(padded + k * stride + reach + w, reach, 0.0f);
    }
    float* pa = padded + reach;
    float *pb = pa + stride, *paa = pb + stride, *pbb = paa + stride, *pab = pbb + stride;
    for (std::size_t i = 0; i < w; ++i) {
        pa[i] = a[i];
        pb[i] = b[i];
        paa[i] = a[i] * a[i];
        pbb[i] = b[i] * b[i];
        pab[i] = a[i] * b[i];
    }
}

TARVELON_S2_KERNEL void across(const float* in, std::size_t n, const float* t, float* __restrict out)
{
    const float* c = in + reach;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = t[0] * c[i] + t[1] * (c[i - 1] + c[i + 1]) + t[2] * (c[i - 2] + c[i + 2]) +
                 t[3] * (c[i - 3] + c[i + 3]) + t[4] * (c[i - 4] + c[i + 4]);
}

TARVELON_S2_KERNEL void down(const float* const* rows, std::size_t n, const float* t, float* __restrict out)
{
    const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4],
                *r5 = rows[5], *r6 = rows[6], *r7 = rows[7], *r8 = rows[8];
    for (std::size_t i = 0; i < n; ++i)
        out[i] = t[0] * r4[i] + t[1] * (r3[i] + r5[i]) + t[2] * (r2[i] + r6[i]) +
                 t[3] * (r1[i] + r7[i]) + t[4] * (r0[i] + r8[i]);
}

TARVELON_S2_KERNEL void maps(const float* blurred, const float* a, const float* b, std::size_t n,
                             float* __restrict ssim, float* __restrict ringing, float* __restrict blurring)
{
    const float *mu1 = blurred, *mu2 = blurred + n, *s11 = blurred + 2 * n, *s22 = blurred + 3 * n,
                *s12 = blurred + 4 * n;
    for (std::size_t i = 0; i < n; ++i) {
        const float m1 = mu1[i], m2 = mu2[i], diff = m1 - m2;
        // No luminance denominator: the values are perceptual already.
        const float num_m = 1.0f - diff * diff;
        const float num_s = 2.0f * (s12[i] - m1 * m2) + c2;
        const float den_s = (s11[i] - m1 * m1) + (s22[i] - m2 * m2) + c2;
        ssim[i] = std::max(1.0f - num_m * num_s / den_s, 0.0f);
        const float e = (1.0f + std::fabs(b[i] - m2)) / (1.0f + std::fabs(a[i] - m1)) - 1.0f;
        ringing[i] = std::max(e, 0.0f);
        blurring[i] = std::max(-e, 0.0f);
    }
}

// In lanes of partial sums, so that the loop vectorises without reordering
// any one sum; the lanes add up in a fixed order.
TARVELON_S2_KERNEL void norms(const float* v, std::size_t n, double* s)
{
    constexpr std::size_t lanes = 8;
    double s1[lanes] = {}, s4[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t l = 0; l < lanes; ++l) {
            const double d = v[i + l], d2 = d * d;
            s1[l] += d;
            s4[l] += d2 * d2;
        }
    for (std::size_t l = 0; i < n; ++i, ++l) {
        const double d = v[i], d2 = d * d;
        s1[l] += d;
        s4[l] += d2 * d2;
    }
    for (std::size_t l = 0; l < lanes; ++l) {
        s[0] += s1[l];
        s[1] += s4[l];
    }
}

} // namespace loops

#define TARVELON_S2_KERNELS(ATTR)                                                                  \
    ATTR void linear(const std::uint8_t* bgr, std::size_t w, Rgb out) { loops::linear(bgr, w, out); } \
    ATTR void halve(const float* above, const float* below, std::size_t w, float* out)            \
    {                                                                                              \
        loops::halve(above, below, w, out);                                                        \
    }                                                                                              \
    ATTR void halve_bgr(const std::uint8_t* above, const std::uint8_t* below, std::size_t w, Rgb out) \
    {                                                                                              \
        loops::halve_bgr(above, below, w, out);                                                    \
    }                                                                                              \
    ATTR void xyb(const float* r, const float* g, const float* b, std::size_t w, float* x, float* y, \
                  float* bb)                                                                       \
    {                                                                                              \
        loops::xyb(r, g, b, w, x, y, bb);                                                          \
    }                                                                                              \
    ATTR void products(const float* a, const float* b, std::size_t w, float* padded)              \
    {                                                                                              \
        loops::products(a, b, w, padded);                                                          \
    }                                                                                              \
    ATTR void across(const float* in, std::size_t n, const float* t, float* out)                  \
    {                                                                                              \
        loops::across(in, n, t, out);                                                              \
    }                                                                                              \
    ATTR void down(const float* const* rows, std::size_t n, const float* t, float* out)           \
    {                                                                                              \
        loops::down(rows, n, t, out);                                                              \
    }                                                                                              \
    ATTR void maps(const float* blurred, const float* a, const float* b, std::size_t n, float* ssim, \
                   float* ringing, float* blurring)                                                \
    {                                                                                              \
        loops::maps(blurred, a, b, n, ssim, ringing, blurring);                                    \
    }                                                                                              \
    ATTR void norms(const float* v, std::size_t n, double* s) { loops::norms(v, n, s); }

namespace portable {
TARVELON_S2_KERNELS()
} // namespace portable

#if TARVELON_S2_AVX2
namespace avx2 {
TARVELON_S2_KERNELS(__attribute__((target("avx2"))))
} // namespace avx2
#endif

} // namespace

const Kernels& chosen()
{
    static const Kernels portable_set{portable::linear, portable::halve,    portable::halve_bgr,
                                      portable::xyb,    portable::products, portable::across,
                                      portable::down,   portable::maps,     portable::norms};
#if TARVELON_S2_AVX2
    static const Kernels avx2_set{avx2::linear, avx2::halve,    avx2::halve_bgr,
                                  avx2::xyb,    avx2::products, avx2::across,
                                  avx2::down,   avx2::maps,     avx2::norms};
    if (row_isa() == Isa::avx2)
        return avx2_set;
#endif
    return portable_set;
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
