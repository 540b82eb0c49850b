// The squared errors behind the MSE and PSNR, a row of samples at a time
// (error_rows.cpp, through Highway's dispatch to the widest vectors the
// machine has); the lab's own header, not an interface. Sums of integers:
// the same on every instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelon::lab::error_rows {

// Adds each of the n samples' squared difference to sq[j] (the caller keeps
// the sums within 32 bits); the largest absolute difference among them.
[[nodiscard]] int add_squares(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::uint32_t* sq);

} // namespace tarvelon::lab::error_rows
