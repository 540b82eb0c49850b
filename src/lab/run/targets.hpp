// Rows at a target rather than a quality: for each picture and lossy codec
// setting, the quality whose row lands nearest a rate or a metric's score
// (`--target bpp=0.5,1`, `--target psnr=38`), found by bisection
// (target_search.hpp) over rows measured as the sweep measures them, each
// quality at most once for all the targets of a picture and setting.
#pragma once

#include "lab/run/sweep.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

// What a target aims at: `bpp` (the rate) or a metric's column.
struct TargetKind {
    const char* name;   // on the command line: "bpp", "psnr", "butteraugli"
    const char* column; // the results' column: "rate_bpp", "psnr", "butteraugli"
    bool rises;         // with the quality: rates and scores; distances fall
    double lowest, highest; // the values it can take
    bool above_lowest = false; // the lowest itself excluded: a rate of 0
    bool needs_butteraugli = false;
};

struct Target {
    const TargetKind* kind = nullptr;
    double value = 0;
    std::string text; // "bpp=0.5", as the rows' target column has it
};

// The kinds the lab knows; of the metrics, only those whose column the rows
// have (csv_header()) are offered.
[[nodiscard]] std::vector<const TargetKind*> target_kinds();

// One --target KIND=V1,V2,... into its targets; nothing, and why in one line,
// when the kind is not `bpp` nor a metric the run computes (Butteraugli's
// without `butteraugli`), a value is not a number or lies outside the
// kind's range (ssim=1.5).
[[nodiscard]] std::optional<std::vector<Target>> parse_targets(const std::string& text, bool butteraugli,
                                                               std::string& why);

// The codec settings targets search: the lossy ones (a lossless codec takes
// no quality, and so no target).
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
