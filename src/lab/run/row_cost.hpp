// What a row is expected to cost, to rank rows: the sweep starts the
// costliest first, and shards balance their parts by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvelon::lab {

struct SweepPlan;
namespace codecs {
struct Setting;
}

// The expected cost of a row a pixel, in units of about 35 ns on one thread:
// the codec's weight (the scheme's, whose coded form libjxl writes at
// `scheme_effort`, for nullptr or "scheme"; AVIF's by its AV1 encoder, "avif
// rav1e", "avif svt", as weight_name names it), and Butteraugli's on top when
// it is measured. Rough figures from timing each on a photograph; they only
// need to rank rows, not predict them.
[[nodiscard]] std::uint64_t setting_weight(const char* codec, bool butteraugli, int scheme_effort);

// The name a codec setting's weight goes by: its codec's, with AVIF's AV1
// encoder after it when that is not libaom.
[[nodiscard]] std::string weight_name(const codecs::Setting& setting);

// The weight of each of a picture's rows, in the sweep's row order (the
// factors, then each codec's qualities; each setting's generations one after
// the other).
[[nodiscard]] std::vector<std::uint64_t> setting_weights(const SweepPlan& plan);

// A row's cost: its picture's pixels times its setting's weight. The +1
// keeps rows of unreadable pictures (0 pixels) in the balance as rows.
[[nodiscard]] inline std::uint64_t row_cost(std::uint64_t pixels, std::uint64_t weight)
{
    return (pixels + 1) * weight;
}

} // namespace tarvelon::lab
