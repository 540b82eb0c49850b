// The --metrics option of sweep, report, compare and run into the set of
// metrics the rows measure, checked before anything runs.
#pragma once

#include "lab/metrics/metric_set.hpp"
#include "lab/results/target_kinds.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::commands {

// The default set when the option was not given; with butteraugli in the
// list, or `butteraugli` (--butteraugli) set, Butteraugli too, and
// `butteraugli` set to match. Nothing, and said, for a list it cannot take.
[[nodiscard]] std::optional<MetricSet> metrics_given(const std::optional<std::string>& text, bool& butteraugli);

// Each target's kind a metric of the set (or the rate); else false, said.
[[nodiscard]] bool targets_measured(const std::vector<Target>& targets, const MetricSet& set);

// The option, for each command to add: --metrics LIST.
inline constexpr const char* metrics_option_help =
    "The metrics each row measures, comma-separated, from psnr, ssim, msssim, ssimulacra2, psnr_yuv, "
    "ciede2000, butteraugli (default: all but butteraugli; psnr is always measured)";

} // namespace tarvelon::lab::commands
