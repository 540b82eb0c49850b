#include "lab/metrics/ssim_kernels.hpp"

#include "core/isa.hpp"

#include <cmath>

namespace tarvelon::lab::ssim_kernels {
namespace {

constexpr int moments = 5; // x, y, x^2, y^2, xy
constexpr double c1 = (0.01 * 255) * (0.01 * 255);
constexpr double c2 = (0.03 * 255) * (0.03 * 255);

std::array<double, taps> make_gaussian()
{
    std::array<double, taps> g{};
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        const double d = i - ssim_radius;
        g[static_cast<std::size_t>(i)] = std::exp(-d * d / (2 * ssim_sigma * ssim_sigma));
        sum += g[static_cast<std::size_t>(i)];
    }
    for (auto& v : g)
        v /= sum;
    return g;
}

// The kernels are plain loops over contiguous samples, which the compiler
// vectorises; on x86-64 they are also built for AVX2, picked at run time
// with the codec core's choice (by hand rather than through target_clones,
// whose resolver runs before a sanitizer's runtime is up). Floating-point
// contraction is off for this file (src/lab/CMakeLists.txt), so both builds
// give the same bits.
#if defined(__x86_64__) && defined(__GNUC__)
#define TARVELON_METRICS_AVX2 1
#define TARVELON_KERNEL inline __attribute__((always_inline))
#else
#define TARVELON_METRICS_AVX2 0
#define TARVELON_KERNEL inline
#endif

namespace kernels {

// The five moments' samples of one row of n samples, all channels
// interleaved as in the picture. Exact in float for 8-bit samples (none
// passes 255^2); for MS-SSIM's downsampled ones, rounded to float's 24 bits.
template <class Sample>
TARVELON_KERNEL void products(const Sample* a, const Sample* b, std::size_t n, float* out)
{
    float* x = out;
    float* y = out + n;
    float* xx = out + 2 * n;
    float* yy = out + 3 * n;
    float* xy = out + 4 * n;
    for (std::size_t j = 0; j < n; ++j) {
        const float p = a[j], q = b[j];
        x[j] = p;
        y[j] = q;
        xx[j] = p * p;
        yy[j] = q * q;
        xy[j] = p * q;
    }
}

// Down the window: the weighted sum of the 11 rows' samples, sample by
// sample, the symmetric weights folded.
TARVELON_KERNEL void down(const float* const* rows, std::size_t len, const double* g, double* out)
{
    const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4],
                *r5 = rows[5], *r6 = rows[6], *r7 = rows[7], *r8 = rows[8], *r9 = rows[9],
                *r10 = rows[10];
    for (std::size_t j = 0; j < len; ++j)
        out[j] = g[5] * r5[j] + g[0] * (double{r0[j]} + r10[j]) + g[1] * (double{r1[j]} + r9[j]) +
                 g[2] * (double{r2[j]} + r8[j]) + g[3] * (double{r3[j]} + r7[j]) +
                 g[4] * (double{r4[j]} + r6[j]);
}

// Across the window (the same channel's samples lie 3 apart): the weighted
// sum at window i of one moment's column sums.
TARVELON_KERNEL double across_sum(const double* r, const double* g)
{
    return g[5] * r[15] + g[0] * (r[0] + r[30]) + g[1] * (r[3] + r[27]) + g[2] * (r[6] + r[24]) +
           g[3] * (r[9] + r[21]) + g[4] * (r[12] + r[18]);
}

// The five moments' sums across for `count` windows, one moment at a time,
// into `sums` (5 count values); `v` holds their column sums, n samples each.
// Apart from the windows' terms below: one loop doing both keeps too many
// values live, and the compiler spills them.
TARVELON_KERNEL void across(const double* v, std::size_t n, std::size_t count, const double* g,
                            double* __restrict sums)
{
    for (std::size_t m = 0; m < moments; ++m) {
        const double* r = v + m * n;
        double* out = sums + m * count;
        for (std::size_t i = 0; i < count; ++i)
            out[i] = across_sum(r + i, g);
    }
}

// Each window's SSIM from its sums, added to `acc`.
TARVELON_KERNEL void ssim_terms(const double* sums, std::size_t count, double* __restrict acc)
{
    const double *ux = sums, *uy = sums + count, *uxx = sums + 2 * count, *uyy = sums + 3 * count,
                 *uxy = sums + 4 * count;
    for (std::size_t i = 0; i < count; ++i) {
        const double mx = ux[i], my = uy[i];
        const double sx = uxx[i] - mx * mx, sy = uyy[i] - my * my, sxy = uxy[i] - mx * my;
        acc[i] += ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx * mx + my * my + c1) * (sx + sy + c2));
    }
}

// The same with cs and the SSIM (luminance times cs) apart, through one
// division (what the loop waits on): cs = P / Q and l = R / S give
// cs = P S / (Q S) and l cs = R P / (Q S).
TARVELON_KERNEL void cs_terms(const double* sums, std::size_t count, double* __restrict acc_cs,
                              double* __restrict acc_ssim)
{
    const double *ux = sums, *uy = sums + count, *uxx = sums + 2 * count, *uyy = sums + 3 * count,
                 *uxy = sums + 4 * count;
    for (std::size_t i = 0; i < count; ++i) {
        const double mx = ux[i], my = uy[i];
        const double sx = uxx[i] - mx * mx, sy = uyy[i] - my * my, sxy = uxy[i] - mx * my;
        const double p = 2 * sxy + c2, q = sx + sy + c2;
        const double r = 2 * mx * my + c1, s = mx * mx + my * my + c1;
        const double inv = 1 / (q * s);
        acc_cs[i] += p * s * inv;
        acc_ssim[i] += r * p * inv;
    }
}

} // namespace kernels

// The kernels for one instruction set.
struct Kernels {
    void (*products_u8)(const std::uint8_t*, const std::uint8_t*, std::size_t, float*);
    void (*products_f32)(const float*, const float*, std::size_t, float*);
    void (*down)(const float* const*, std::size_t, const double*, double*);
    void (*across)(const double*, std::size_t, std::size_t, const double*, double*);
    void (*ssim_terms)(const double*, std::size_t, double*);
    void (*cs_terms)(const double*, std::size_t, double*, double*);

    void products(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, float* out) const
    {
        products_u8(a, b, n, out);
    }
    void products(const float* a, const float* b, std::size_t n, float* out) const
    {
        products_f32(a, b, n, out);
    }
};

#define TARVELON_METRIC_KERNELS(ATTR)                                                              \
    ATTR void products_u8(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, float* out) \
    {                                                                                              \
        kernels::products(a, b, n, out);                                                           \
    }                                                                                              \
    ATTR void products_f32(const float* a, const float* b, std::size_t n, float* out)             \
    {                                                                                              \
        kernels::products(a, b, n, out);                                                           \
    }                                                                                              \
    ATTR void down(const float* const* rows, std::size_t len, const double* g, double* out)       \
    {                                                                                              \
        kernels::down(rows, len, g, out);                                                          \
    }                                                                                              \
    ATTR void across(const double* v, std::size_t n, std::size_t count, const double* g,          \
                     double* sums)                                                                 \
    {                                                                                              \
        kernels::across(v, n, count, g, sums);                                                     \
    }                                                                                              \
    ATTR void ssim_terms(const double* sums, std::size_t count, double* acc)                      \
    {                                                                                              \
        kernels::ssim_terms(sums, count, acc);                                                     \
    }                                                                                              \
    ATTR void cs_terms(const double* sums, std::size_t count, double* acc_cs, double* acc_ssim)   \
    {                                                                                              \
        kernels::cs_terms(sums, count, acc_cs, acc_ssim);                                          \
    }

namespace portable {
TARVELON_METRIC_KERNELS()
} // namespace portable

#if TARVELON_METRICS_AVX2
namespace avx2 {
TARVELON_METRIC_KERNELS(__attribute__((target("avx2"))))
} // namespace avx2
#endif

// The AVX2 build where the codec core's row loops run AVX2 (core/isa.hpp:
// the processor has it, and no test or benchmark asked for the portable
// loops), so that one switch picks both.
const Kernels& chosen_kernels()
{
    static const Kernels portable_set{portable::products_u8, portable::products_f32,
                                      portable::down,        portable::across,
                                      portable::ssim_terms,  portable::cs_terms};
#if TARVELON_METRICS_AVX2
    static const Kernels avx2_set{avx2::products_u8, avx2::products_f32, avx2::down,
                                  avx2::across,      avx2::ssim_terms,   avx2::cs_terms};
    if (row_isa() == Isa::avx2)
        return avx2_set;
#endif
    return portable_set;
}

const std::array<double, taps>& gaussian()
{
    static const auto g = make_gaussian();
    return g;
}

// The rows of windows [y0, y1): a ring of the last 11 rows' moments, one pass
// down and one across a row of windows, whose five sums `terms` then takes
// (into its accumulators, one a window and channel).
template <class Sample, class Terms>
void window_rows(const Planes<Sample>& p, std::size_t y0, std::size_t y1, const Terms& terms)
{
    const std::size_t n = 3 * p.w, block = moments * n;
    const std::size_t count = 3 * (p.w - (taps - 1)); // windows a row, times the channels
    std::vector<float> ring(taps * block);
    std::vector<double> column(block), sums(moments * count);
    const float* rows[taps];
    const Kernels& run = chosen_kernels();
    for (std::size_t y = y0; y < y0 + taps - 1; ++y)
        run.products(p.a + y * n, p.b + y * n, n, &ring[(y % taps) * block]);
    for (std::size_t y = y0; y < y1; ++y) {
        const std::size_t last = y + taps - 1;
        run.products(p.a + last * n, p.b + last * n, n, &ring[(last % taps) * block]);
        for (std::size_t k = 0; k < taps; ++k)
            rows[k] = &ring[((y + k) % taps) * block];
        run.down(rows, block, gaussian().data(), column.data());
        run.across(column.data(), n, count, gaussian().data(), sums.data());
        terms(run, sums.data(), count);
    }
}

void add_by_channel(const std::vector<double>& acc, ChannelSums& out)
{
    for (std::size_t i = 0; i < acc.size(); ++i)
        out[i % 3] += acc[i];
}

template <class Sample>
void cs_sums_of(const Planes<Sample>& p, std::size_t y0, std::size_t y1, ChannelSums& cs,
                ChannelSums& ssim)
{
    std::vector<double> acc_cs(3 * (p.w - (taps - 1)), 0.0), acc_ssim(acc_cs.size(), 0.0);
    window_rows(p, y0, y1, [&](const Kernels& run, const double* sums, std::size_t count) {
        run.cs_terms(sums, count, acc_cs.data(), acc_ssim.data());
    });
    add_by_channel(acc_cs, cs);
    add_by_channel(acc_ssim, ssim);
}

} // namespace

void ssim_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t y1, ChannelSums& ssim)
{
    std::vector<double> acc(3 * (p.w - (taps - 1)), 0.0);
    window_rows(p, y0, y1, [&](const Kernels& run, const double* sums, std::size_t count) {
        run.ssim_terms(sums, count, acc.data());
    });
    add_by_channel(acc, ssim);
}

void cs_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t y1, ChannelSums& cs,
             ChannelSums& ssim)
{
    cs_sums_of(p, y0, y1, cs, ssim);
}

void cs_and_ssim_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t split,
                      std::size_t y1, ChannelSums& cs_before, ChannelSums& cs_after,
                      ChannelSums& ssim)
{
    std::vector<double> acc_cs(3 * (p.w - (taps - 1)), 0.0), unused(acc_cs.size(), 0.0),
        acc_ssim(acc_cs.size(), 0.0);
    std::size_t y = y0;
    window_rows(p, y0, y1, [&](const Kernels& run, const double* sums, std::size_t count) {
        if (y++ == split && split > y0) { // the cs of [y0, split) as cs_sums alone adds them
            add_by_channel(acc_cs, cs_before);
            std::fill(acc_cs.begin(), acc_cs.end(), 0.0);
        }
        run.cs_terms(sums, count, acc_cs.data(), unused.data());
        run.ssim_terms(sums, count, acc_ssim.data());
    });
    add_by_channel(acc_cs, split > y0 && split < y1 ? cs_after : cs_before);
    add_by_channel(acc_ssim, ssim);
}

void cs_sums(const Planes<float>& p, std::size_t y0, std::size_t y1, ChannelSums& cs,
             ChannelSums& ssim)
{
    cs_sums_of(p, y0, y1, cs, ssim);
}

} // namespace tarvelon::lab::ssim_kernels
