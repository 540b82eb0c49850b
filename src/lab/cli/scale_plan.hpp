// scale's options, and the plan they are checked into before the study file
// is read: the fit's and the intervals' settings, and the files to write.
#pragma once

#include "lab/analysis/jnd/scale_intervals.hpp"
#include "lab/cli/command.hpp"

#include <string>

namespace tarvelon::lab::commands {

struct ScaleArgs {
    std::string study, csv, json;
    std::string resample_by = "observers";
    std::string prior = "pwcmp";
    std::size_t resamples = 1000;
    std::uint64_t seed = jnd::IntervalOptions{}.seed;
    std::size_t threads = 0; // 0: every core the process may use
    double cutoff = 0.7;
    double outlier_cutoff = 1.5;
    bool drop_outliers = false;
    bool metrics = false;
};

struct CheckedScale {
    ScaleArgs args;
    jnd::IntervalOptions intervals;
    bool prior = true;
};

// --csv and --json neither the study file nor files that cannot be written.
[[nodiscard]] Planned<CheckedScale> plan_scale(const ScaleArgs& args);

} // namespace tarvelon::lab::commands
