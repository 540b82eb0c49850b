// The row kernels behind SSIM and MS-SSIM (ssim_rows.cpp, through Highway's
// dispatch); the lab's own header, not an interface. The same bits on every
// instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelon::lab::ssim_rows {

constexpr std::size_t moments = 5; // x, y, x^2, y^2, xy
constexpr double c1 = (0.01 * 255) * (0.01 * 255);
constexpr double c2 = (0.03 * 255) * (0.03 * 255);

// The five moments' samples of one row of n samples, all channels
// interleaved as in the picture, into out[0, 5n). Exact in float for 8-bit
// samples (none passes 255^2); for MS-SSIM's downsampled ones, rounded to
// float's 24 bits.
void products(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, float* out);
void products(const float* a, const float* b, std::size_t n, float* out);

// Down the window: the weighted sum of the 11 rows' samples, sample by
// sample, the symmetric weights folded; `outputs` (1 or 2) rows of windows,
// from rows[0, 10 + outputs), each into `len` values of out. `exact_pairs`:
// any two samples add exactly in float, which lets the kernel take a
// shorter way to the same bits.
void down(const float* const* rows, std::size_t outputs, std::size_t len, const double* g, double* out,
          bool exact_pairs);

// Across the window (the same channel's samples lie 3 apart): the five
// moments' sums for `count` windows, one moment at a time, into `sums` (5
// count values); `v` holds their column sums, n samples each.
void across(const double* v, std::size_t n, std::size_t count, const double* g, double* sums);

// Each window's SSIM from its sums, added to `acc`.
void ssim_terms(const double* sums, std::size_t count, double* acc);

// The same with cs and the SSIM (luminance times cs) apart, through one
// division (what the loop waits on): cs = P / Q and l = R / S give
// cs = P S / (Q S) and l cs = R P / (Q S).
void cs_terms(const double* sums, std::size_t count, double* acc_cs, double* acc_ssim);

// cs as cs_terms gives it and the SSIM as ssim_terms does (MS-SSIM's first
// scale with the SSIM), from one reading of the sums.
void cs_and_ssim_terms(const double* sums, std::size_t count, double* acc_cs, double* acc_ssim);

// MS-SSIM's halving of two rows: out[3x + c], x < pixels, the mean of
// sample c of the pixels 2x and 2x + 1 of both rows, each row's pair added
// first. Exact in float for the samples MS-SSIM halves.
void halve(const std::uint8_t* r0, const std::uint8_t* r1, std::size_t pixels, float* out);
void halve(const float* r0, const float* r1, std::size_t pixels, float* out);

} // namespace tarvelon::lab::ssim_rows
