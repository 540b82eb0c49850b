// What a row is expected to cost, to rank rows: the sweep starts the
// costliest first, and shards balance their parts by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvelon::lab {

struct SweepPlan;

// The expected cost of a row a pixel, in units of about 35 ns on one thread:
// the codec's weight (the scheme's, whose coded form libjxl writes at
// `scheme_effort`, for nullptr or "scheme"), and Butteraugli's on top when it
// is measured. Rough figures from timing each on a photograph; they only
// need to rank rows, not predict them.
[[nodiscard]] std::uint64_t setting_weight(const char* codec, bool butteraugli, int scheme_effort);

// The weight of each of a picture's rows, in the sweep's row order (the
// factors, then each codec's qualities).
[[nodiscard]] std::vector<std::uint64_t> setting_weights(const SweepPlan& plan);

// A row's cost: its picture's pixels times its setting's weight. The +1
// keeps rows of unreadable pictures (0 pixels) in the balance as rows.
[[nodiscard]] inline std::uint64_t row_cost(std::uint64_t pixels, std::uint64_t weight)
{
    return (pixels + 1) * weight;
}

} // namespace tarvelon::lab
