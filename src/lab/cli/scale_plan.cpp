/*
 * Checks the output files, then turns the textual choices into the interval settings and the
 * prior's flag.
 */
#include "lab/cli/scale_plan.hpp"

#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"
#include "platform/cores.hpp"

namespace tarvelon::lab::commands {

Planned<CheckedScale> plan_scale(const ScaleArgs& a)
{
    if (output_over_input({a.study}, {a.csv, a.json}))
        return Refused{};
    if (const int refused = check_outputs({{"--csv", a.csv}, {"--json", a.json}}))
        return Refused{refused};
    // Only the exact text "pwcmp" turns the prior on; anything else leaves it off.
    CheckedScale plan{a, {}, a.prior == "pwcmp"};
    // Any text but "answers" means resampling by observers.
    plan.intervals.unit = a.resample_by == "answers" ? jnd::ResampleUnit::answers : jnd::ResampleUnit::observers;
    plan.intervals.resamples = a.resamples;
    plan.intervals.seed = a.seed;
    plan.intervals.threads = a.threads != 0 ? a.threads : platform::usable_cores();
    return plan;
}

} // namespace tarvelon::lab::commands
