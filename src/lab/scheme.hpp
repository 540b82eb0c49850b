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

struct SchemeRun {
    Error error = Error::none;
    std::uint16_t factor = 0;
    std::uint32_t weight = 0;
    Bounds bounds{};          // the coded largest and smallest value
    std::uint32_t range = 0;  // max - min, modulo 2^32
    std::vector<std::uint8_t> reconstruction;  // the decoded picture, low 8 bits of each value
    std::vector<std::uint8_t> transform_only;  // decoded without quantising: the transform's own loss
    std::array<std::uint64_t, 257> levels{};   // histogram of the quantised rows' levels
};

// `bytes` holds 3*w*h pixel bytes in the codec's layout (bottom row first,
// B G R). Factors of weight 0 come back with Error::zero_weight and nothing
// else filled in. With `coded`, also hands back the coded form itself, in the
// same layout: row 0's pixel bytes, then the levels (0..256) of rows 1..h-1.
[[nodiscard]] SchemeRun run_scheme(const std::vector<std::uint8_t>& bytes, std::uint32_t w,
                                   std::uint32_t h, std::uint16_t s,
                                   std::vector<std::uint32_t>* coded = nullptr);

// The one line a failed run is said in ("factor 1 has weight 0: ...").
[[nodiscard]] std::string failure(const SchemeRun& run);

// Shannon entropy in bits of a histogram; 0 when at most one level occurs.
[[nodiscard]] double entropy(const std::array<std::uint64_t, 257>& histogram);

// Estimated bits per pixel of the coded form: row 0 at 8 bits a byte, the
// quantised values at the levels' entropy, plus the two 32-bit bounds.
[[nodiscard]] double rate_bpp(const SchemeRun& run, std::uint32_t w, std::uint32_t h);

} // namespace tarvelon::lab
