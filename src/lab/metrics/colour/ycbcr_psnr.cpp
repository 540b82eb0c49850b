#include "lab/metrics/colour/ycbcr_psnr.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/metrics/ssim_kernels.hpp"

#include <algorithm>
#include <vector>

namespace tarvelon::lab {
namespace {

// Rows of a band, fixed so that the sums are the same whatever the threads.
constexpr std::size_t psnr_band_rows = 64;

// BT.601 full range, each plane's row of the matrix in millionths divided by
// its coefficients' common factor: a plane's difference is that integer
// combination of the samples' differences over `scale`, so its square and
// their sums are exact in integers. One rounding a run of pixels, and one
// division at the end. The offsets of Cb and Cr cancel in a difference, and
// a grey step leaves Cb and Cr exactly equal.
constexpr std::int32_t matrix[3][3] = {{299, 587, 114}, {-5273, -10352, 15625}, {15625, -13084, -2541}};
constexpr double scale[3] = {1e6 / 1000, 1e6 / 32, 1e6 / 32};

// Pixels a sum of squared differences takes before it goes to a double: at
// most 1.6e13 a pixel, 1e18 in all, within 64 bits.
constexpr std::size_t run_pixels = 65536;

// The sums of each plane's squared integer differences over w pixels, w at
// most run_pixels; a plain integer loop, which the compiler vectorises (the
// sums are exact in any order).
std::array<std::int64_t, 3> run_sums(const std::uint8_t* a, const std::uint8_t* b, std::size_t w)
{
    std::int64_t s0 = 0, s1 = 0, s2 = 0;
    for (std::size_t x = 0; x < w; ++x) {
        // The buffer's order is blue, green, red.
        const std::int32_t db = a[3 * x] - b[3 * x], dg = a[3 * x + 1] - b[3 * x + 1],
                           dr = a[3 * x + 2] - b[3 * x + 2];
        const std::int64_t q0 = matrix[0][0] * dr + matrix[0][1] * dg + matrix[0][2] * db;
        const std::int64_t q1 = matrix[1][0] * dr + matrix[1][1] * dg + matrix[1][2] * db;
        const std::int64_t q2 = matrix[2][0] * dr + matrix[2][1] * dg + matrix[2][2] * db;
        s0 += q0 * q0;
        s1 += q1 * q1;
        s2 += q2 * q2;
    }
    return {s0, s1, s2};
}

} // namespace

std::array<double, 3> ycbcr_mse(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                std::uint32_t w, std::uint32_t h, unsigned threads)
{
    const std::size_t n = 3 * std::size_t{w};
    const std::size_t bands = (std::size_t{h} + psnr_band_rows - 1) / psnr_band_rows;
    std::vector<std::array<double, 3>> sums(bands);
    ssim_kernels::for_each_band(bands, threads, [&](std::size_t i) {
        std::array<double, 3> s{};
        for (std::size_t y = i * psnr_band_rows; y < std::min<std::size_t>(h, (i + 1) * psnr_band_rows); ++y) {
            for (std::size_t x = 0; x < w; x += run_pixels) {
                const auto run = run_sums(a.data() + y * n + 3 * x, b.data() + y * n + 3 * x,
                                          std::min<std::size_t>(run_pixels, w - x));
                for (std::size_t p = 0; p < 3; ++p)
                    s[p] += static_cast<double>(run[p]);
            }
        }
        sums[i] = s;
    });
    std::array<double, 3> mse{};
    for (const auto& s : sums) // in band order, whoever computed them
        for (std::size_t p = 0; p < 3; ++p)
            mse[p] += s[p];
    const double pixels = static_cast<double>(w) * static_cast<double>(h);
    for (std::size_t p = 0; p < 3; ++p)
        mse[p] /= scale[p] * scale[p] * pixels;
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
