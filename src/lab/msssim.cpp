#include "lab/msssim.hpp"
#include "lab/ssim_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelon::lab {
namespace {

namespace k = ssim_kernels;
using k::ChannelSums;

// The mean cs and the mean SSIM per channel over one scale's windows (every
// window inside the picture: maps shrink by 10 each way), the bands' sums
// added in band order whatever thread took them.
template <class Sample>
void scale_means(const k::Planes<Sample>& p, unsigned threads, ChannelSums& cs, ChannelSums& ssim)
{
    const std::size_t window_rows = p.h - (k::taps - 1);
    const std::size_t bands = (window_rows + k::band_rows - 1) / k::band_rows;
    std::vector<ChannelSums> band_cs(bands), band_ssim(bands);
    k::for_each_band(bands, threads, [&](std::size_t i) {
        const std::size_t y0 = i * k::band_rows;
        k::cs_sums(p, y0, std::min(y0 + k::band_rows, window_rows), band_cs[i], band_ssim[i]);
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
}

// The 2 x 2 average of one picture into `out` ((w + 1) / 2 x (h + 1) / 2):
// an odd side gets a row or column of zeros before its first, and the zeros
// count in the mean (PyTorch's avg_pool2d with padding h % 2, w % 2 and
// count_include_pad). The picture's top row comes last in memory, so the
// zero row goes after it there. Exact in float: every sample is a multiple
// of 4^-s below 256 at scale s <= 4.
template <class Sample>
void downsample(const Sample* in, std::size_t w, std::size_t h, unsigned threads,
                std::vector<float>& out)
{
    const std::size_t ow = (w + 1) / 2, oh = (h + 1) / 2, pw = w % 2;
    const std::size_t n = 3 * w, on = 3 * ow;
    out.resize(on * oh);
    const std::vector<Sample> zeros(n, Sample{});
    const std::size_t bands = (oh + k::band_rows - 1) / k::band_rows;
    k::for_each_band(bands, threads, [&](std::size_t band) {
        for (std::size_t oy = band * k::band_rows; oy < std::min(oh, (band + 1) * k::band_rows); ++oy) {
            const Sample* r0 = in + 2 * oy * n;
            const Sample* r1 = 2 * oy + 1 < h ? in + (2 * oy + 1) * n : zeros.data();
            float* o = out.data() + oy * on;
            std::size_t x = 0;
            if (pw) // the zero column and the first
                for (; x < 3; ++x)
                    o[x] = (float(r0[x]) + float(r1[x])) * 0.25f;
            for (; x < on; ++x) {
                const std::size_t j = 2 * x - 3 * pw - x % 3; // the pair's left sample
                o[x] = (float(r0[j]) + float(r0[j + 3]) + (float(r1[j]) + float(r1[j + 3]))) * 0.25f;
            }
        }
    });
}

} // namespace

std::optional<std::array<double, 3>> msssim_channels(const std::vector<std::uint8_t>& a,
                                                     const std::vector<std::uint8_t>& b,
                                                     std::uint32_t w, std::uint32_t h,
                                                     unsigned threads)
{
    if (std::min(w, h) <= msssim_side_limit)
        return std::nullopt;
    // Exactly 1, which the kernels' one division could round to 1 - 2^-53.
    if (a == b)
        return std::array<double, 3>{1, 1, 1};
    constexpr std::size_t scales = msssim_weights.size();
    std::array<ChannelSums, scales> cs{}, ssim{};
    scale_means(k::Planes<std::uint8_t>{a.data(), b.data(), w, h}, threads, cs[0], ssim[0]);
    std::vector<float> fa, fb, next_a, next_b;
    std::size_t sw = w, sh = h;
    downsample(a.data(), sw, sh, threads, fa);
    downsample(b.data(), sw, sh, threads, fb);
    for (std::size_t s = 1; s < scales; ++s) {
        sw = (sw + 1) / 2;
        sh = (sh + 1) / 2;
        scale_means(k::Planes<float>{fa.data(), fb.data(), sw, sh}, threads, cs[s], ssim[s]);
        if (s + 1 < scales) {
            downsample(fa.data(), sw, sh, threads, next_a);
            downsample(fb.data(), sw, sh, threads, next_b);
            fa.swap(next_a);
            fb.swap(next_b);
        }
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

std::optional<double> msssim(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                             std::uint32_t w, std::uint32_t h, unsigned threads)
{
    const auto c = msssim_channels(a, b, w, h, threads);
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
