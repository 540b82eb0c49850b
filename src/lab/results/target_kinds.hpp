// What a --target aims at: `bpp` or a metric's column, with the direction
// its value takes as the quality rises, the values it can take and the
// tolerance a row is said to reach its target within. The search
// (run/targets.hpp) and the matched tables (analysis/matched.hpp) read it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

struct TargetKind {
    const char* name;   // on the command line: "bpp", "psnr", "butteraugli"
    const char* column; // the results' column: "rate_bpp", "psnr", "butteraugli"
    bool rises;         // with the quality: rates and scores; distances fall
    double lowest, highest; // the values it can take
    bool above_lowest = false; // the lowest itself excluded: a rate of 0
    bool needs_butteraugli = false;
    // A row reaches its target when |value − target| is at most this: a
    // fraction of the target when `relative`, else in the metric's units.
    double tolerance = 0.05;
    bool relative = true;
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

// Whether the last of `targets` repeats an earlier one, its kind and value
// alike (bpp=3 and bpp=3.0): one search that would run, and be tabulated,
// twice. Why in one line when it does ("bpp=3.0 is given twice (as bpp=3)").
[[nodiscard]] bool repeats_a_target(const std::vector<Target>& targets, std::string& why);

// A target's text ("bpp=0.5") back into its target; nothing when it is not
// one of the known kinds'.
[[nodiscard]] std::optional<Target> target_of(const std::string& text);

// Whether a row's gap to its target is within the kind's tolerance.
[[nodiscard]] bool within_tolerance(const Target& t, double gap);

} // namespace tarvelon::lab
