// The whole spreading scheme on one picture, composed of the codec core's calls
// exactly as the console sequences them, so that the lab's numbers are the
// console's by construction.
#pragma once

#include "core/codec.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvelon::lab {

// What the scheme's decoder needs, and nothing else: the picture's size, the
// factor, the two bounds, row 0 as its raw pixel bytes and the levels of rows
// 1..h-1. Levels lie in the value buffer's layout (core/codec.hpp) without
// row 0: level (x, y, c) of row y >= 1 is levels[((y - 1) * w + x) * 3 + c].
struct CodedForm {
    std::uint32_t width = 0, height = 0;
    std::uint16_t factor = 0;
    Bounds bounds{};
    std::vector<std::uint8_t> first_row; // 3 * w bytes
    std::vector<std::uint16_t> levels;   // 3 * w * (h - 1) levels, each 0..256
};

struct SchemeRun {
    Error error = Error::none;
    std::uint16_t factor = 0;
    std::uint32_t weight = 0;
    Bounds bounds{};          // the coded largest and smallest value
    std::uint32_t range = 0;  // max - min, modulo 2^32
    std::vector<std::uint8_t> reconstruction;  // the decoded picture, low 8 bits of each value
    std::vector<std::uint8_t> transform_only;  // decoded without quantising: the transform's own loss
    std::array<std::uint64_t, 257> levels{};   // histogram of the quantised rows' levels
    CodedForm coded;                           // what the forward direction leaves
    // Wall-clock milliseconds of the core's calls alone (steady_clock): the
    // forward from the picture's bytes through the quantiser, and the inverse
    // from the coded form back to bytes; not the transform-only decoding nor
    // the histogram, which are measurements.
    double forward_ms = 0, inverse_ms = 0;
};

// `bytes` holds 3*w*h pixel bytes in the codec's layout (bottom row first,
// B G R). Factors of weight 0 come back with Error::zero_weight and nothing
// else filled in.
[[nodiscard]] SchemeRun run_scheme(const std::vector<std::uint8_t>& bytes, std::uint32_t w,
                                   std::uint32_t h, std::uint16_t s);

// The one line a failed run is said in ("factor 1 has weight 0: ...").
[[nodiscard]] std::string failure(const SchemeRun& run);

// The scheme's inverse on a coded form: the levels back to values, the
// spreading undone, the low 8 bits of each value; run_scheme()'s
// reconstruction is this of its coded form. Error::bad_dimensions when the
// form's parts do not fit its size.
[[nodiscard]] Error decode_coded_form(const CodedForm& form, std::vector<std::uint8_t>& picture);

// Shannon entropy in bits of a histogram; 0 when at most one level occurs.
[[nodiscard]] double entropy(const std::array<std::uint64_t, 257>& histogram);

// The order-0 estimate of the coded form's bits per pixel: row 0 at 8 bits
// a byte, the quantised values at the levels' entropy, plus the two 32-bit
// bounds. The measured rate is the size of its file (scheme_coder.hpp).
[[nodiscard]] double entropy_bpp(const SchemeRun& run, std::uint32_t w, std::uint32_t h);

} // namespace tarvelon::lab
