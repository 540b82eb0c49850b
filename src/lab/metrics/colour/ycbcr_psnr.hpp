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
// comparisons, over planes of `pixels` samples; +infinity only when every
// plane is identical. An identical plane beside others that differ counts as
// the smallest error it could have had, one sample off by one (MSE 1/pixels):
// its own infinite PSNR would make a black picture against a white one, whose
// Cb and Cr agree, rank as perfect.
[[nodiscard]] double psnr_yuv(const std::array<double, 3>& mse, std::uint64_t pixels);

} // namespace tarvelon::lab
