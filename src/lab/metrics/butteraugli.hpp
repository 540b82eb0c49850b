// Butteraugli, libjxl's perceptual distance, through its jxl/butteraugli.h API
// with the API's default settings. 0 for identical pictures; about 1 is the
// threshold of a just-noticeable difference.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvelon::lab {

struct Butteraugli {
    double max = 0;   // the largest distance over the picture (Butteraugli's own score)
    double norm3 = 0; // the 3-norm of the distance map
};

// Between two pictures of one size in the codec's layout (bottom row first,
// B G R), handed to libjxl as 8-bit sRGB, top row first, R G B. Nothing for
// pictures smaller than 8 x 8 (whose distance libjxl gives as 0); nothing,
// with libjxl's refusal in `error`, when it cannot compute one.
[[nodiscard]] std::optional<Butteraugli> butteraugli(std::span<const std::uint8_t> a,
                                                     std::span<const std::uint8_t> b,
                                                     std::uint32_t w, std::uint32_t h,
                                                     unsigned threads, std::string& error);

} // namespace tarvelon::lab
