// SSIMULACRA 2.1 of a reference and a distorted picture in the codec's layout
// (3 bytes a pixel, B G R, bottom row first): 100 for identical pictures,
// about 90 for visually lossless, 70 high quality, 50 medium, 30 low, and
// lower still without bound. Errors in the XYB opsin space at six scales,
// blurred by a recursive Gaussian; docs/lab.md gives the steps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarvelon::lab {

// The smallest side that has a scale: a smaller picture has no score (the
// empty sum would read as 100, identical).
constexpr std::uint32_t ssimulacra2_side_min = 8;

// Nothing when a side is below ssimulacra2_side_min. `reference` first: the
// metric is not symmetric. The result does not depend on the threads.
[[nodiscard]] std::optional<double> ssimulacra2(std::span<const std::uint8_t> reference,
                                                std::span<const std::uint8_t> distorted,
                                                std::uint32_t w, std::uint32_t h,
                                                unsigned threads = 1);

// Why a w x h picture has no score; empty when it has one.
[[nodiscard]] std::string ssimulacra2_none_reason(std::uint32_t w, std::uint32_t h);

} // namespace tarvelon::lab
