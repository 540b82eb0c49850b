// Multi-scale SSIM (Wang, Simoncelli, Bovik 2003) of two pictures in the
// codec's layout (3 bytes a pixel, bottom row first), with the conventions of the common
// PyTorch implementation (pytorch_msssim), which docs/lab.md lists: 'valid'
// Gaussian windows, negative terms clamped at 0, odd sides padded with zeros
// before each 2 x 2 average.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvelon::lab {

constexpr std::array<double, 5> msssim_weights{0.0448, 0.2856, 0.3001, 0.2363, 0.1333};
// The smaller side must be larger than this for the 11 x 11 window to fit at
// the coarsest of the 5 scales: (11 - 1) * 2^4.
constexpr std::uint32_t msssim_side_limit = 160;

// Each channel's MS-SSIM (in file order: blue, green, red); nothing when the
// smaller side is msssim_side_limit or less. The result does not depend on
// the number of threads. With `ssim_sums`, the first scale's windows, which
// are the SSIM's, also give the SSIM: each channel's sum of its windows'
// SSIM, the bits the SSIM's own pass adds up; left empty where no window ran
// (no MS-SSIM, or identical pictures).
[[nodiscard]] std::optional<std::array<double, 3>>
msssim_channels(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                std::uint32_t w, std::uint32_t h, unsigned threads = 1,
                std::optional<std::array<double, 3>>* ssim_sums = nullptr);

// The mean of the three channels' MS-SSIM.
[[nodiscard]] std::optional<double> msssim(std::span<const std::uint8_t> a,
                                           std::span<const std::uint8_t> b, std::uint32_t w,
                                           std::uint32_t h, unsigned threads = 1,
                                           std::optional<std::array<double, 3>>* ssim_sums = nullptr);

// Why a w x h picture has no MS-SSIM; empty when it has one.
[[nodiscard]] std::string msssim_none_reason(std::uint32_t w, std::uint32_t h);

// -10 log10(1 - v): MS-SSIM on a decibel scale; +infinity when v is 1.
[[nodiscard]] double msssim_db(double v);

} // namespace tarvelon::lab
