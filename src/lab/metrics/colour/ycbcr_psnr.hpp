// PSNR in YCbCr: both pictures converted with BT.601's full-range matrix (as
// JPEG uses it) in floating point, without rounding, and each plane's PSNR at
// a peak of 255. Pictures in the codec's layout (3 bytes a pixel, B G R).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarvelon::lab {

// The mean squared error of the Y, Cb and Cr planes. Identical pictures give
// exactly 0 in each. The result does not depend on the threads.
[[nodiscard]] std::array<double, 3> ycbcr_mse(std::span<const std::uint8_t> a,
                                              std::span<const std::uint8_t> b, std::uint32_t w,
                                              std::uint32_t h, unsigned threads = 1);

// (6 PSNR_Y + PSNR_Cb + PSNR_Cr) / 8, the weighting of video and image coding
// comparisons; +infinity when any plane is identical (as psnr()).
[[nodiscard]] double psnr_yuv(const std::array<double, 3>& mse);

} // namespace tarvelon::lab
