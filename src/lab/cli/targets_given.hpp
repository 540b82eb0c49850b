// The --target options of a sweep or a report into their targets, checked
// against the plan before anything runs.
#pragma once

#include "lab/run/sweep/sweep.hpp"
#include "lab/run/targets/targets.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::commands {

// A target given twice (bpp=3,3, or bpp=3 then bpp=3.0) is refused. The
// scheme and the lossless codecs take none (said once), and one lossy
// codec at least must be there to search; `apart`, when given, names the
// options of this run that split it ("--shard"), which a search cannot take.
// Nothing, and said, when they are wrong.
[[nodiscard]] std::optional<std::vector<Target>> targets_given(const std::vector<std::string>& texts,
                                                               bool butteraugli, const SweepPlan& plan,
                                                               const char* apart = nullptr);

} // namespace tarvelon::lab::commands
