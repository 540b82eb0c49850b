#include "lab/metrics/colour/ycbcr_psnr.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/metrics/ssim_kernels.hpp"

#include <algorithm>
#include <vector>

namespace tarvelon::lab {
namespace {

// Rows of a band, fixed so that the sums are the same whatever the threads.
constexpr std::size_t psnr_band_rows = 64;

// BT.601 full range in millionths, so that a plane's difference is exact
// before its one division (a grey step leaves Cb and Cr exactly equal); the
// offsets of Cb and Cr cancel in a difference.
constexpr std::int64_t matrix[3][3] = {{299000, 587000, 114000},
                                       {-168736, -331264, 500000},
                                       {500000, -418688, -81312}};

} // namespace

std::array<double, 3> ycbcr_mse(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                std::uint32_t w, std::uint32_t h, unsigned threads)
{
    const std::size_t n = 3 * std::size_t{w};
    const std::size_t bands = (std::size_t{h} + psnr_band_rows - 1) / psnr_band_rows;
    std::vector<std::array<double, 3>> sums(bands);
    ssim_kernels::for_each_band(bands, threads, [&](std::size_t i) {
        std::array<double, 3> s{};
        for (std::size_t y = i * psnr_band_rows; y < std::min<std::size_t>(h, (i + 1) * psnr_band_rows); ++y)
            for (std::size_t j = y * n; j < (y + 1) * n; j += 3) {
                // The buffer's order is blue, green, red.
                const std::int64_t dr = int{a[j + 2]} - int{b[j + 2]}, dg = int{a[j + 1]} - int{b[j + 1]},
                                   db = int{a[j]} - int{b[j]};
                for (std::size_t p = 0; p < 3; ++p) {
                    const double d =
                        static_cast<double>(matrix[p][0] * dr + matrix[p][1] * dg + matrix[p][2] * db) / 1e6;
                    s[p] += d * d;
                }
            }
        sums[i] = s;
    });
    std::array<double, 3> mse{};
    for (const auto& s : sums) // in band order, whoever computed them
        for (std::size_t p = 0; p < 3; ++p)
            mse[p] += s[p];
    const double pixels = static_cast<double>(w) * static_cast<double>(h);
    for (auto& v : mse)
        v /= pixels;
    return mse;
}

double psnr_yuv(const std::array<double, 3>& mse, std::uint64_t pixels)
{
    if (mse[0] == 0 && mse[1] == 0 && mse[2] == 0)
        return psnr(0);
    const double least = 1 / static_cast<double>(std::max<std::uint64_t>(pixels, 1));
    const auto plane = [&](std::size_t p) { return psnr(mse[p] == 0 ? least : mse[p]); };
    return (6 * plane(0) + plane(1) + plane(2)) / 8;
}

} // namespace tarvelon::lab
