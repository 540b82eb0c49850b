#include "lab/metrics/msssim.hpp"
#include "lab/metrics/ssim_kernels.hpp"
#include "lab/metrics/ssim_rows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

namespace tarvelon::lab {
namespace {

namespace k = ssim_kernels;
using k::ChannelSums;

// Rows of a band here: fewer than the SSIM's, so that the smaller scales still
// give every thread work. Fixed, so that the sums are the same whatever the
// number of threads.
constexpr std::size_t band_rows = 32;

// Rows [oy0, oy1) of the 2 x 2 average of one picture, (w + 1) / 2 samples
// wide: an odd side gets a row or column of zeros before its first, and the
// zeros count in the mean (PyTorch's avg_pool2d with padding h % 2, w % 2
// and count_include_pad). The picture's top row comes last in memory, so the
// zero row goes after it there. Exact in float: every sample is a multiple
// of 4^-s below 256 at scale s <= 4.
template <class Sample>
void downsample_rows(const Sample* in, std::size_t w, std::size_t h, std::size_t oy0,
                     std::size_t oy1, const Sample* zeros, float* out)
{
    const std::size_t n = 3 * w, on = 3 * ((w + 1) / 2), pw = w % 2;
    for (std::size_t oy = oy0; oy < oy1; ++oy) {
        const Sample* r0 = in + 2 * oy * n;
        const Sample* r1 = 2 * oy + 1 < h ? in + (2 * oy + 1) * n : zeros;
        float* o = out + oy * on;
        if (pw) // the zero column and the first
            for (std::size_t c = 0; c < 3; ++c)
                o[c] = (float(r0[c]) + float(r1[c])) * 0.25f;
        ssim_rows::halve(r0 + 3 * pw, r1 + 3 * pw, on / 3 - pw, o + 3 * pw);
    }
}

// One scale: the mean cs and the mean SSIM per channel over its windows
// (every window inside the picture: maps shrink by 10 each way), and, when
// `next_a` is given, the next scale's pictures. Both in one pool of bands,
// the windows' first; the bands' sums are added in band order whatever
// thread took them. With `ssim_sums` (the first scale), the windows go in
// the SSIM's bands, two of this one's each, and give the SSIM's sums too.
template <class Sample>
void scale(const k::Planes<Sample>& p, unsigned threads, ChannelSums& cs, ChannelSums& ssim,
           std::unique_ptr<float[]>* next_a, std::unique_ptr<float[]>* next_b, ChannelSums* ssim_sums = nullptr)
{
    static_assert(2 * band_rows == k::band_rows);
    const std::size_t window_rows = p.h - (k::taps - 1);
    const std::size_t bands = (window_rows + band_rows - 1) / band_rows;
    const std::size_t window_jobs = ssim_sums ? (bands + 1) / 2 : bands;
    const std::size_t oh = (p.h + 1) / 2;
    const std::size_t next_bands = next_a ? (oh + band_rows - 1) / band_rows : 0;
    const std::vector<Sample> zeros(next_a ? 3 * p.w : 0, Sample{});
    if (next_a) { // unset until the halving writes them: no pass of zeros over megabytes first
        const std::size_t size = 3 * ((p.w + 1) / 2) * oh;
        *next_a = std::make_unique_for_overwrite<float[]>(size);
        *next_b = std::make_unique_for_overwrite<float[]>(size);
    }
    std::vector<ChannelSums> band_cs(bands + 1), band_ssim(bands), ssim_bands(window_jobs);
    k::for_each_band(window_jobs + next_bands, threads, [&](std::size_t i) {
        if (i < window_jobs) {
            if constexpr (std::is_same_v<Sample, std::uint8_t>) {
                if (ssim_sums) {
                    const std::size_t y0 = i * k::band_rows;
                    k::cs_and_ssim_sums(p, y0, y0 + band_rows, std::min(y0 + k::band_rows, window_rows),
                                        band_cs[2 * i], band_cs[2 * i + 1], ssim_bands[i]);
                    return;
                }
            }
            const std::size_t y0 = i * band_rows;
            k::cs_sums(p, y0, std::min(y0 + band_rows, window_rows), band_cs[i], band_ssim[i]);
            return;
        }
        const std::size_t oy0 = (i - window_jobs) * band_rows, oy1 = std::min(oh, oy0 + band_rows);
        downsample_rows(p.a, p.w, p.h, oy0, oy1, zeros.data(), next_a->get());
        downsample_rows(p.b, p.w, p.h, oy0, oy1, zeros.data(), next_b->get());
    });
    cs = {};
    ssim = {};
    for (std::size_t i = 0; i < bands; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            cs[c] += band_cs[i][c];
            ssim[c] += band_ssim[i][c];
        }
    const double count = static_cast<double>(window_rows) * static_cast<double>(p.w - (k::taps - 1));
    for (std::size_t c = 0; c < 3; ++c) {
        cs[c] /= count;
        ssim[c] /= count;
    }
    if (ssim_sums) {
        *ssim_sums = {};
        for (const auto& band : ssim_bands)
            for (std::size_t c = 0; c < 3; ++c)
                (*ssim_sums)[c] += band[c];
    }
}

} // namespace

std::optional<std::array<double, 3>> msssim_channels(std::span<const std::uint8_t> a,
                                                     std::span<const std::uint8_t> b,
                                                     std::uint32_t w, std::uint32_t h,
                                                     unsigned threads,
                                                     std::optional<std::array<double, 3>>* ssim_sums)
{
    if (std::min(w, h) <= msssim_side_limit)
        return std::nullopt;
    // Exactly 1, which the kernels' one division could round to 1 - 2^-53.
    if (std::equal(a.begin(), a.end(), b.begin(), b.end()))
        return std::array<double, 3>{1, 1, 1};
    constexpr std::size_t scales = msssim_weights.size();
    std::array<ChannelSums, scales> cs{}, ssim{};
    std::unique_ptr<float[]> fa, fb, next_a, next_b;
    ChannelSums first_ssim{};
    scale(k::Planes<std::uint8_t>{a.data(), b.data(), w, h}, threads, cs[0], ssim[0], &fa, &fb,
          ssim_sums ? &first_ssim : nullptr);
    if (ssim_sums)
        *ssim_sums = first_ssim;
    std::size_t sw = w, sh = h;
    for (std::size_t s = 1; s < scales; ++s) {
        sw = (sw + 1) / 2;
        sh = (sh + 1) / 2;
        const bool last = s + 1 == scales;
        scale(k::Planes<float>{fa.get(), fb.get(), sw, sh, s == 1}, threads, cs[s], ssim[s],
              last ? nullptr : &next_a, last ? nullptr : &next_b);
        fa.swap(next_a);
        fb.swap(next_b);
    }
    std::array<double, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        double v = std::pow(std::max(ssim[scales - 1][c], 0.0), msssim_weights[scales - 1]);
        for (std::size_t s = 0; s + 1 < scales; ++s)
            v *= std::pow(std::max(cs[s][c], 0.0), msssim_weights[s]);
        out[c] = v;
    }
    return out;
}

std::optional<double> msssim(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                             std::uint32_t w, std::uint32_t h, unsigned threads,
                             std::optional<std::array<double, 3>>* ssim_sums)
{
    const auto c = msssim_channels(a, b, w, h, threads, ssim_sums);
    if (!c)
        return std::nullopt;
    return ((*c)[0] + (*c)[1] + (*c)[2]) / 3;
}

std::string msssim_none_reason(std::uint32_t w, std::uint32_t h)
{
    if (std::min(w, h) > msssim_side_limit)
        return {};
    return "the smaller side, " + std::to_string(std::min(w, h)) + ", is not above " +
           std::to_string(msssim_side_limit);
}

double msssim_db(double v)
{
    if (v >= 1)
        return std::numeric_limits<double>::infinity();
    return -10.0 * std::log10(1.0 - v);
}

} // namespace tarvelon::lab
