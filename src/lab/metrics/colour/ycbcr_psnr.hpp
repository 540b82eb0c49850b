// PSNR in YCbCr: both pictures converted with BT.601's full-range matrix (as
// JPEG uses it) in floating point, without rounding, and each plane's PSNR at
// a peak of 255. Pictures in the codec's layout (3 bytes a pixel, B G R). The
// planes' errors come from the errors' pass (metrics.cpp): each is a fixed
// combination of the channels' differences, so their moments give it.
#pragma once

#include "lab/metrics/difference_moments.hpp"

#include <array>
#include <cstdint>

namespace tarvelon::lab {

// The squared differences of the Y, Cb and Cr planes summed over a run's
// pixels, exactly but for one rounding each, in units ycbcr_mse() divides out.
[[nodiscard]] std::array<double, 3> ycbcr_squares(const DifferenceMoments& m);

// The mean squared errors of the planes from their sums over `pixels`.
// Identical pictures give exactly 0 in each.
[[nodiscard]] std::array<double, 3> ycbcr_mse(const std::array<double, 3>& squares, double pixels);

// (6 PSNR_Y + PSNR_Cb + PSNR_Cr) / 8, the weighting of video and image coding
// comparisons, over planes of `pixels` samples; +infinity only when every
// plane is identical. An identical plane beside others that differ counts as
// the smallest error it could have had, one sample off by one (MSE 1/pixels):
// its own infinite PSNR would make a black picture against a white one, whose
// Cb and Cr agree, rank as perfect.
[[nodiscard]] double psnr_yuv(const std::array<double, 3>& mse, std::uint64_t pixels);

} // namespace tarvelon::lab
