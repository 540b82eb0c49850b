// Rows at a target rather than a quality: for each picture and lossy codec
// setting, the quality whose row lands nearest a rate or a metric's score
// (`--target bpp=0.5,1`, `--target psnr=38`), found by bisection
// (target_search.hpp) over rows measured as the sweep measures them, each
// quality at most once for all the targets of a picture and setting.
#pragma once

#include "lab/results/target_kinds.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

// The codec settings targets search: those with a lossy quality (a lossless
// codec takes no quality, heic lossless=1 codes every one losslessly, and so
// neither takes a target).
[[nodiscard]] bool takes_targets(const codecs::Setting& setting);

struct TargetRun {
    std::vector<PairReport> rows; // per picture, setting and target, in that order
    std::size_t encodes = 0;      // the rows measured in all, the kept ones among them
};

// Every target on every picture (of plan.inputs) and lossy codec setting of
// the plan, over its threads. A target no quality reaches is a row with its
// error "not reached: 0.31–4.2 bpp" and no quality; one kept across a place
// where the curve is not monotone says so in its note.
[[nodiscard]] TargetRun run_targets(const SweepPlan& plan, const std::vector<Target>& targets);

} // namespace tarvelon::lab
