#include "lab/metrics/colour/ycbcr_psnr.hpp"
#include "lab/metrics/metrics.hpp"

#include <algorithm>

namespace tarvelon::lab {
namespace {

// BT.601 full range, each plane's row of the matrix in millionths divided by
// its coefficients' common factor: a plane's difference is that integer
// combination of the samples' differences (blue, green, red) over `scale`,
// so its square's sum is a quadratic form of the differences' moments, exact
// in integers. The offsets of Cb and Cr cancel in a difference, and a grey
// step leaves Cb and Cr exactly equal.
constexpr std::int64_t matrix[3][3] = {{114, 587, 299}, {15625, -10352, -5273}, {-2541, -13084, 15625}};
constexpr double scale[3] = {1e6 / 1000, 1e6 / 32, 1e6 / 32};

} // namespace

std::array<double, 3> ycbcr_squares(const DifferenceMoments& m)
{
    // Within 64 bits: a run's moments are at most 65025 a pixel, and the
    // matrix's products at most 2.5e8.
    static_assert(moment_run_pixels * 65025 * 250'000'000 * 9 < std::uint64_t{1} << 63);
    std::array<double, 3> out{};
    for (std::size_t p = 0; p < 3; ++p) {
        std::int64_t s = 0;
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = i; j < 3; ++j)
                s += (i == j ? 1 : 2) * matrix[p][i] * matrix[p][j] * m.sums[i][j];
        out[p] = static_cast<double>(s);
    }
    return out;
}

std::array<double, 3> ycbcr_mse(const std::array<double, 3>& squares, double pixels)
{
    std::array<double, 3> mse{};
    for (std::size_t p = 0; p < 3; ++p)
        mse[p] = squares[p] / (scale[p] * scale[p] * pixels);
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
