/*
 * Gathers every --target into one list, then checks the output files' forms, their clash with the
 * results file and whether they can be written. The first failure ends it, and the parsed targets
 * serve only for checking: the plan carries the options as they came.
 */
#include "lab/cli/matched_plan.hpp"

#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/outputs/tables.hpp"
#include "lab/results/target_kinds.hpp"

namespace tarvelon::lab::commands {

Planned<CheckedMatched> plan_matched(const MatchedOptions& o)
{
    // Each a target, and none twice: its table would be printed twice.
    std::vector<Target> asked;
    for (const std::string& t : o.targets) {
        std::string why;
        const auto some = parse_targets(t, true, why);
        if (some)
            asked.insert(asked.end(), some->begin(), some->end());
        // The whole list so far is looked at, so a repeat across two --target options is caught
        // too.
        if (!some || repeats_a_target(asked, why)) {
            say("--target: " + (some ? "'" + t + "': " : std::string()) + why);
            return Refused{};
        }
    }
    if (!o.csv.empty() && !table_form("--csv", o.csv))
        return Refused{};
    if (!o.json.empty() && !table_form("--json", o.json))
        return Refused{};
    if (output_over_input({o.results}, {o.csv, o.json}))
        return Refused{};
    if (const int refused = check_outputs({{"--csv", o.csv}, {"--json", o.json}}))
        return Refused{refused};
    return CheckedMatched{o};
}

} // namespace tarvelon::lab::commands
