/*
 * Settles which metrics are measured, then holds the targets against that set, stopping at the
 * first one outside it.
 */
#include "lab/cli/metrics_given.hpp"

#include "lab/cli/command.hpp"

namespace tarvelon::lab::commands {

std::optional<MetricSet> metrics_given(const std::optional<std::string>& text, bool& butteraugli)
{
    MetricSet set;
    if (text) {
        std::string why;
        const auto parsed = parse_metric_set(*text, why);
        if (!parsed) {
            say("--metrics: " + why);
            return std::nullopt;
        }
        // This replaces the default set whole, so the flag has to be merged in afterwards.
        set = *parsed;
    }
    // Either source turns it on: --metrics psnr with the flag set leaves both true.
    set.butteraugli = butteraugli = set.butteraugli || butteraugli;
    return set;
}

bool targets_measured(const std::vector<Target>& targets, const MetricSet& set)
{
    for (const Target& t : targets)
        if (!measured(set, t.kind->name)) {
            say("--target " + t.text + ": " + t.kind->name + " is not among --metrics");
            return false;
        }
    return true;
}

} // namespace tarvelon::lab::commands
