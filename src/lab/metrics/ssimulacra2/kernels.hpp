// The row loops behind SSIMULACRA 2 (ssimulacra2.hpp): one row at a time, in
// float; the arithmetic ones in vectors of every instruction set through
// Highway (rows.hpp), the table look-ups and sums plain. The lab's own header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvelon::lab::ssimulacra2_kernels {

// The blur's half width: its taps reach this far on each side of a sample.
constexpr std::size_t reach = 4;

// Three planes of one row or picture, red, green, blue.
struct Rgb {
    float *r, *g, *b;
};

struct Kernels {
    // Picture-order red, green, blue in linear light of one row of 8-bit
    // samples in the codec's order (blue, green, red).
    void (*linear)(const std::uint8_t* bgr, std::size_t w, Rgb out);
    // The 2 x 2 means of two rows (`below` may be `above` itself, at an odd
    // height's last row), the last column repeated at an odd width.
    void (*halve)(const float* above, const float* below, std::size_t w, float* out);
    void (*halve_bgr)(const std::uint8_t* above, const std::uint8_t* below, std::size_t w, Rgb out);
    // Linear light to the metric's positive XYB: x, y, b planes of w samples.
    void (*xyb)(const float* r, const float* g, const float* b, std::size_t w, float* x, float* y,
                float* bb);
    // Along the rows, the five rows the blurs take of one channel's two rows
    // a, b: a, b, a a, b b, a b, n each in `out`, out[i] the sum of taps over
    // the products at i - reach .. i + reach. The rows hold `reach` zeros on
    // either side (a[-reach .. n + reach)).
    void (*along)(const float* a, const float* b, std::size_t n, const float* taps, float* out);
    // Down the column: the 2 reach + 1 rows, each n wide, weighted.
    void (*down)(const float* const* rows, std::size_t n, const float* taps, float* out);
    // Two rows down: out0 from rows[0 .. 2 reach], out1 from rows[1 .. 2 reach
    // + 1], each as down() gives it.
    void (*down_pair)(const float* const* rows, std::size_t n, const float* taps, float* out0, float* out1);
    // A channel's three error maps at one row, from the five blurred rows
    // (mu1, mu2, s11, s22, s12, n each) and the two pictures' rows.
    void (*maps)(const float* blurred, const float* a, const float* b, std::size_t n, float* ssim,
                 float* ringing, float* blurring);
    // The sum and the sum of fourth powers of n values, added to s[0], s[1].
    void (*norms)(const float* v, std::size_t n, double* s);
};

// The row loops.
[[nodiscard]] const Kernels& chosen();

// The blur's taps, the centre's first: the impulse response of the recursive
// Gaussian, which is a sum of three cosines that reaches zero at its ends.
[[nodiscard]] const std::array<float, reach + 1>& blur_taps();

} // namespace tarvelon::lab::ssimulacra2_kernels
