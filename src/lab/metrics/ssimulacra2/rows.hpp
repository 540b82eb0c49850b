// SSIMULACRA 2's arithmetic row loops in vectors of every instruction set
// (rows.cpp, through Highway's dispatch), as kernels.hpp describes each; the
// lab's own header. The same bits on every instruction set.
#pragma once

#include "lab/metrics/ssimulacra2/kernels.hpp"

#include <cstddef>

namespace tarvelon::lab::ssimulacra2_rows {

using ssimulacra2_kernels::reach;

// The opsin mix of linear light and its bias (each row sums to 1).
constexpr float mix[3][3] = {{0.30f, 0.622f, 0.078f},
                             {0.23f, 0.692f, 0.078f},
                             {0.24342268924547819f, 0.20476744424496821f, 0.55180986650955360f}};
constexpr float bias = 0.0037930732552754493f;
constexpr float c2 = 0.0009f;

void xyb(const float* r, const float* g, const float* b, std::size_t w, float* x, float* y, float* bb);
void along(const float* a, const float* b, std::size_t n, const float* taps, float* out);
void down(const float* const* rows, std::size_t n, const float* taps, float* out);
void down_pair(const float* const* rows, std::size_t n, const float* taps, float* out0, float* out1);
void maps(const float* blurred, const float* a, const float* b, std::size_t n, float* ssim, float* ringing,
          float* blurring);
void norms(const float* v, std::size_t n, double* s);

} // namespace tarvelon::lab::ssimulacra2_rows
