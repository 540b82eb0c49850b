#include "lab/metrics/metrics.hpp"
#include "lab/metrics/colour/ciede2000.hpp"
#include "lab/metrics/difference_moments.hpp"
#include "lab/metrics/msssim.hpp"
#include "lab/metrics/ssimulacra2/ssimulacra2.hpp"
#include "lab/metrics/colour/ycbcr_psnr.hpp"
#include "lab/metrics/ssim_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace tarvelon::lab {
namespace {

namespace k = ssim_kernels;
constexpr int taps = k::taps;
constexpr std::size_t band_rows = k::band_rows;

struct Pair {
    const std::uint8_t *a, *b;
    std::size_t w, h, n; // n = 3w samples a row
};

struct BandSums {
    std::array<double, 3> ssim{};      // per channel, over the band's windows
    std::array<std::uint64_t, 3> sq{}; // squared errors per channel, over the band's rows
    std::array<double, 3> ycbcr{};     // the Y, Cb and Cr planes' squared errors (ycbcr_squares())
    int max_error = 0;
};

// The errors of the picture rows [y0, y1), from one pass over the samples:
// their differences' moments, run by run along each row, give each
// channel's squared errors and, where `ycbcr`, the planes' of YCbCr (else
// the squares alone are summed).
void errors(const Pair& p, std::size_t y0, std::size_t y1, bool ycbcr, BandSums& out)
{
    const auto moments = ycbcr ? difference_moments : difference_squares;
    for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = 0; x < p.w; x += moment_run_pixels) {
            const DifferenceMoments m =
                moments(p.a + y * p.n + 3 * x, p.b + y * p.n + 3 * x, std::min(moment_run_pixels, p.w - x));
            for (std::size_t c = 0; c < 3; ++c)
                out.sq[c] += static_cast<std::uint64_t>(m.sums[c][c]);
            out.max_error = std::max(out.max_error, m.max_error);
            if (ycbcr) {
                const auto planes = ycbcr_squares(m);
                for (std::size_t c = 0; c < 3; ++c)
                    out.ycbcr[c] += planes[c];
            }
        }
}

struct Totals {
    std::array<std::uint64_t, 3> sq{};
    std::array<double, 3> ycbcr{};
    int max_error = 0;
    std::optional<std::array<double, 3>> ssim; // summed over the windows, per channel
};

Totals measure_bands(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                     std::uint32_t w, std::uint32_t h, unsigned threads, bool ssim_wanted, bool ycbcr)
{
    const Pair p{a.data(), b.data(), w, h, 3 * std::size_t{w}};
    const bool windows = ssim_wanted && w >= taps && h >= taps;
    const std::size_t window_rows = windows ? h - (taps - 1) : 0;
    const std::size_t bands = (std::size_t{h} + band_rows - 1) / band_rows;
    std::vector<BandSums> sums(bands);
    k::for_each_band(bands, threads, [&](std::size_t i) {
        const std::size_t y0 = i * band_rows;
        errors(p, y0, std::min<std::size_t>(y0 + band_rows, h), ycbcr, sums[i]);
        if (y0 < window_rows)
            k::ssim_sums({p.a, p.b, p.w, p.h}, y0, std::min(y0 + band_rows, window_rows), sums[i].ssim);
    });

    Totals t;
    std::array<double, 3> ssim{};
    for (const auto& s : sums) { // in band order, whoever computed them
        for (std::size_t c = 0; c < 3; ++c) {
            t.sq[c] += s.sq[c];
            t.ycbcr[c] += s.ycbcr[c];
            ssim[c] += s.ssim[c];
        }
        t.max_error = std::max(t.max_error, s.max_error);
    }
    if (windows)
        t.ssim = ssim;
    return t;
}

// Each channel's mean SSIM from its sum over the windows.
std::array<double, 3> ssim_means(std::array<double, 3> sums, std::uint32_t w, std::uint32_t h)
{
    const double count = static_cast<double>(h - (taps - 1)) * static_cast<double>(w - (taps - 1));
    for (auto& v : sums)
        v /= count;
    return sums;
}

} // namespace

double psnr(double mse)
{
    if (mse == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::optional<double> ssim_channel(const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b, std::uint32_t w,
                                   std::uint32_t h, int channel)
{
    const auto t = measure_bands(a, b, w, h, 1, true, false);
    if (!t.ssim)
        return std::nullopt;
    return ssim_means(*t.ssim, w, h)[static_cast<std::size_t>(channel)];
}

Metrics measure(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                std::uint32_t w, std::uint32_t h, const MeasureOptions& options)
{
    Metrics m;
    m.ssim_asked = options.ssim;
    // MS-SSIM's first scale has the SSIM's windows: where both are asked for
    // and MS-SSIM runs them, the SSIM comes from there rather than a pass of
    // its own.
    std::optional<std::array<double, 3>> ssim_sums;
    m.msssim_asked = options.msssim;
    if (options.msssim) {
        m.msssim = msssim(a, b, w, h, options.threads, options.ssim ? &ssim_sums : nullptr);
        m.msssim_none = msssim_none_reason(w, h);
    }
    Totals t = measure_bands(a, b, w, h, options.threads, options.ssim && !ssim_sums, options.ycbcr);
    if (ssim_sums)
        t.ssim = ssim_sums;
    const double pixels = static_cast<double>(w) * h;
    for (std::size_t c = 0; c < 3; ++c)
        m.channel_mse[c] = static_cast<double>(t.sq[c]) / pixels;
    m.mse = static_cast<double>(t.sq[0] + t.sq[1] + t.sq[2]) / (3 * pixels);
    m.max_error = t.max_error;
    if (t.ssim) {
        const auto means = ssim_means(*t.ssim, w, h);
        m.ssim = (means[0] + means[1] + means[2]) / 3;
    }
    m.butteraugli_asked = options.butteraugli;
    if (options.butteraugli)
        m.butteraugli = butteraugli(a, b, w, h, options.threads, m.butteraugli_error);
    if (options.ycbcr)
        m.ycbcr_mse = ycbcr_mse(t.ycbcr, pixels);
    m.pixels = std::uint64_t{w} * h;
    m.ssimulacra2_asked = options.ssimulacra2;
    if (options.ssimulacra2) {
        m.ssimulacra2 = ssimulacra2(a, b, w, h, options.threads);
        m.ssimulacra2_none = ssimulacra2_none_reason(w, h);
    }
    if (options.ciede2000)
        m.ciede2000 = ciede2000(a, b, w, h, options.threads);
    return m;
}

} // namespace tarvelon::lab
