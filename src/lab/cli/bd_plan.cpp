/*
 * Turns the options into a checked plan or a refusal; both output checks come first, and
 * bd_options runs only when neither refuses.
 */
#include "lab/cli/bd_plan.hpp"

#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/outputs/tables.hpp"

namespace tarvelon::lab::commands {

Planned<CheckedBd> plan_bd(const BdOptions& o)
{
    if (output_over_input({o.results}, {o.csv, o.json}))
        return Refused{};
    // Any nonzero result refuses and is passed on.
    if (const int refused = check_outputs({{"--csv", o.csv}, {"--json", o.json}}))
        return Refused{refused};
    return CheckedBd{o, bd_options(o.anchor, o.metric, o.method, o.resamples)};
}

} // namespace tarvelon::lab::commands
