// The second moments of two pictures' sample differences over a run of
// pixels: what the errors' pass (each channel's squared errors, the largest
// error) and PSNR in YCbCr (each plane a fixed combination of the channels'
// differences) both need, from one pass over the samples. All integers, so
// exact in any order and the same on every instruction set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvelon::lab {

struct DifferenceMoments {
    // Sums of d_i d_j over the pixels, d the sample differences (a - b) in
    // the buffer's order (blue, green, red): [i][j] for i <= j.
    std::array<std::array<std::int64_t, 3>, 3> sums{};
    int max_error = 0; // the largest |d|
};

// Pixels a run may have: every sum stays within 32 bits in each lane.
inline constexpr std::size_t moment_run_pixels = 16384;

// The moments of the pixels [0, w) of two rows of 3 w bytes, w at most
// moment_run_pixels.
[[nodiscard]] DifferenceMoments difference_moments(const std::uint8_t* a, const std::uint8_t* b,
                                                   std::size_t w);

// The same moments but for the products of two channels, left 0: all the
// errors' pass needs where no YCbCr plane is asked for (--metrics psnr), at
// less than half the cost: the samples need not be taken apart into channels.
[[nodiscard]] DifferenceMoments difference_squares(const std::uint8_t* a, const std::uint8_t* b,
                                                   std::size_t w);

} // namespace tarvelon::lab
