#include "lab/metrics.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

namespace tarvelon::lab {
namespace {

constexpr int taps = 2 * ssim_radius + 1;
constexpr int moments = 5; // x, y, x^2, y^2, xy
// Rows of a band: the unit of work of a thread. Fixed, so that the sums, and
// with them the results, are the same whatever the number of threads.
constexpr std::size_t band_rows = 64;

std::array<double, taps> gaussian()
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
// (by hand rather than through target_clones, whose resolver runs before a
// sanitizer's runtime is up). Floating-point contraction is off for this file
// (src/lab/CMakeLists.txt), so both builds give the same bits.
#if defined(__x86_64__) && defined(__GNUC__)
#define TARVELON_METRICS_AVX2 1
#define TARVELON_KERNEL inline __attribute__((always_inline))
#else
#define TARVELON_METRICS_AVX2 0
#define TARVELON_KERNEL inline
#endif

namespace kernels {

// The five moments' samples of one row of n samples, all channels
// interleaved as in the picture. Exact in float: none passes 255^2.
TARVELON_KERNEL void products(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, float* out)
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

// Across the window (the same channel's samples lie 3 apart), then each
// window's SSIM, added to `acc` sample by sample. `v` holds the five moments'
// column sums of one row of windows, n samples each.
TARVELON_KERNEL void across(const double* v, std::size_t n, std::size_t count, const double* g,
                            double* acc)
{
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    const double *vx = v, *vy = v + n, *vxx = v + 2 * n, *vyy = v + 3 * n, *vxy = v + 4 * n;
    auto sum = [g](const double* r) {
        return g[5] * r[15] + g[0] * (r[0] + r[30]) + g[1] * (r[3] + r[27]) + g[2] * (r[6] + r[24]) +
               g[3] * (r[9] + r[21]) + g[4] * (r[12] + r[18]);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const double mx = sum(vx + i), my = sum(vy + i);
        const double sx = sum(vxx + i) - mx * mx, sy = sum(vyy + i) - my * my;
        const double sxy = sum(vxy + i) - mx * my;
        acc[i] += ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx * mx + my * my + c1) * (sx + sy + c2));
    }
}

} // namespace kernels

// The kernels for one instruction set.
struct Kernels {
    void (*products)(const std::uint8_t*, const std::uint8_t*, std::size_t, float*);
    void (*down)(const float* const*, std::size_t, const double*, double*);
    void (*across)(const double*, std::size_t, std::size_t, const double*, double*);
};

#define TARVELON_METRIC_KERNELS(ATTR)                                                              \
    ATTR void products(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, float* out)   \
    {                                                                                              \
        kernels::products(a, b, n, out);                                                           \
    }                                                                                              \
    ATTR void down(const float* const* rows, std::size_t len, const double* g, double* out)       \
    {                                                                                              \
        kernels::down(rows, len, g, out);                                                          \
    }                                                                                              \
    ATTR void across(const double* v, std::size_t n, std::size_t count, const double* g,          \
                     double* acc)                                                                  \
    {                                                                                              \
        kernels::across(v, n, count, g, acc);                                                      \
    }

namespace portable {
TARVELON_METRIC_KERNELS()
} // namespace portable

#if TARVELON_METRICS_AVX2
namespace avx2 {
TARVELON_METRIC_KERNELS(__attribute__((target("avx2"))))
} // namespace avx2
#endif

const Kernels& chosen_kernels()
{
    static const Kernels k = [] {
#if TARVELON_METRICS_AVX2
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return Kernels{avx2::products, avx2::down, avx2::across};
#endif
        return Kernels{portable::products, portable::down, portable::across};
    }();
    return k;
}

// Borrows the pixels: both buffers must hold n * h bytes and outlive the measuring.
struct Pair {
    const std::uint8_t *a, *b;
    std::size_t w, h, n; // n = 3w samples a row
};

// The two sums cover different rows: a window belongs to the band its first row is in, and may
// reach up to taps - 1 rows into the next.
struct BandSums {
    std::array<double, 3> ssim{};      // per channel, over the band's windows
    std::array<std::uint64_t, 3> sq{}; // squared errors per channel, over the band's rows
    int max_error = 0;
};

// The errors of the picture rows [y0, y1).
void errors(const Pair& p, std::size_t y0, std::size_t y1, BandSums& out)
{
    for (std::size_t y = y0; y < y1; ++y) {
        const std::uint8_t* a = p.a + y * p.n;
        const std::uint8_t* b = p.b + y * p.n;
        std::uint64_t s[3] = {};
        int largest = 0;
        for (std::size_t j = 0; j < p.n; j += 3)
            for (std::size_t c = 0; c < 3; ++c) {
                const int d = std::abs(int{a[j + c]} - int{b[j + c]});
                // d is at most 255, so d * d is at most 65025 and fits an int. The sum needs 64
                // bits: 32 would overflow after 66051 samples of that size.
                s[c] += static_cast<std::uint64_t>(d * d);
                largest = std::max(largest, d);
            }
        for (std::size_t c = 0; c < 3; ++c)
            out.sq[c] += s[c];
        out.max_error = std::max(out.max_error, largest);
    }
}

// SSIM of the rows of windows [y0, y1): a ring of the last 11 rows' moments,
// one pass down and one across a row of windows.
void ssim_rows(const Pair& p, std::size_t y0, std::size_t y1, const std::array<double, taps>& g,
               BandSums& out)
{
    const std::size_t n = p.n, block = moments * n;
    const std::size_t count = 3 * (p.w - (taps - 1)); // windows a row, times the channels
    std::vector<float> ring(taps * block);
    std::vector<double> column(block), acc(count, 0.0);
    const float* rows[taps];
    const Kernels& run = chosen_kernels();
    for (std::size_t y = y0; y < y0 + taps - 1; ++y)
        run.products(p.a + y * n, p.b + y * n, n, &ring[(y % taps) * block]);
    for (std::size_t y = y0; y < y1; ++y) {
        const std::size_t last = y + taps - 1;
        run.products(p.a + last * n, p.b + last * n, n, &ring[(last % taps) * block]);
        for (std::size_t k = 0; k < taps; ++k)
            rows[k] = &ring[((y + k) % taps) * block];
        run.down(rows, block, g.data(), column.data());
        run.across(column.data(), n, count, g.data(), acc.data());
    }
    for (std::size_t i = 0; i < count; ++i)
        out.ssim[i % 3] += acc[i];
}

// `ssim` stays empty when it was not wanted or no window fits.
struct Totals {
    std::array<std::uint64_t, 3> sq{};
    int max_error = 0;
    std::optional<std::array<double, 3>> ssim; // mean per channel
};

Totals measure_bands(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                     std::uint32_t w, std::uint32_t h, unsigned threads, bool ssim_wanted)
{
    const Pair p{a.data(), b.data(), w, h, 3 * std::size_t{w}};
    const bool windows = ssim_wanted && w >= taps && h >= taps;
    const std::size_t window_rows = windows ? h - (taps - 1) : 0;
    const std::size_t bands = (std::size_t{h} + band_rows - 1) / band_rows;
    const auto g = gaussian();
    std::vector<BandSums> sums(bands);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < bands;) {
            const std::size_t y0 = i * band_rows;
            errors(p, y0, std::min<std::size_t>(y0 + band_rows, h), sums[i]);
            if (y0 < window_rows)
                ssim_rows(p, y0, std::min(y0 + band_rows, window_rows), g, sums[i]);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::min<std::size_t>(std::max(threads, 1u), bands); ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();

    Totals t;
    std::array<double, 3> ssim{};
    for (const auto& s : sums) { // in band order, whoever computed them
        for (std::size_t c = 0; c < 3; ++c) {
            t.sq[c] += s.sq[c];
            ssim[c] += s.ssim[c];
        }
        t.max_error = std::max(t.max_error, s.max_error);
    }
    if (windows) {
        const double count = static_cast<double>(window_rows) * static_cast<double>(w - (taps - 1));
        for (auto& v : ssim)
            v /= count;
        t.ssim = ssim;
    }
    return t;
}

} // namespace

double psnr(double mse)
{
    // Squared errors are summed as integers, so measure() gives exactly 0 for identical pictures
    // and for no others. An mse of 1 gives about 48.13 dB.
    if (mse == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::optional<double> ssim_channel(const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b, std::uint32_t w,
                                   std::uint32_t h, int channel)
{
    const auto t = measure_bands(a, b, w, h, 1, true);
    if (!t.ssim)
        return std::nullopt;
    // `channel` must be 0, 1 or 2; all three are computed whichever is asked for.
    return (*t.ssim)[static_cast<std::size_t>(channel)];
}

Metrics measure(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                std::uint32_t w, std::uint32_t h, const MeasureOptions& options)
{
    const Totals t = measure_bands(a, b, w, h, options.threads, options.ssim);
    Metrics m;
    const double pixels = static_cast<double>(w) * h;
    for (std::size_t c = 0; c < 3; ++c)
        m.channel_mse[c] = static_cast<double>(t.sq[c]) / pixels;
    m.mse = static_cast<double>(t.sq[0] + t.sq[1] + t.sq[2]) / (3 * pixels);
    m.max_error = t.max_error;
    if (t.ssim)
        m.ssim = ((*t.ssim)[0] + (*t.ssim)[1] + (*t.ssim)[2]) / 3;
    m.butteraugli_asked = options.butteraugli;
    if (options.butteraugli)
        m.butteraugli = butteraugli(a, b, w, h, options.threads, m.butteraugli_error);
    return m;
}

} // namespace tarvelon::lab
