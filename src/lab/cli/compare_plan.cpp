/*
 * Checks the metrics list, then the heat map's path against both pictures, then whether it can be
 * written, and stops at the first refusal.
 */
#include "lab/cli/compare_plan.hpp"

#include "lab/cli/metrics_given.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"

namespace tarvelon::lab::commands {

Planned<CheckedCompare> plan_compare(const CompareOptions& given)
{
    // A copy, because metrics_given writes the butteraugli flag back.
    CompareOptions c = given;
    const auto metrics = metrics_given(c.metrics, c.butteraugli);
    if (!metrics)
        return Refused{};
    if (output_over_input({c.reference, c.distorted}, {c.diff}))
        return Refused{};
    if (const int refused = check_outputs({{"--diff", c.diff}}))
        return Refused{refused};
    return CheckedCompare{c, *metrics};
}

} // namespace tarvelon::lab::commands
