/*
 * Checks a report's options along one of two paths. A merge is held only to having no settings
 * beside it and an output clear of its parts, and returns early. A report of pictures goes through
 * shard, metrics, settings, targets, anchor, pictures and output in that order, since later checks
 * use what earlier ones put into the plan. The first failure ends it with a refusal.
 */
#include "lab/cli/report_plan.hpp"

#include "lab/cli/curves.hpp"
#include "lab/cli/metrics_given.hpp"
#include "lab/cli/settings.hpp"
#include "lab/cli/targets_given.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/inputs_guard.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/run/cache.hpp"

#include <algorithm>

namespace tarvelon::lab::commands {

Planned<CheckedReport> plan_report(const page::ReportArgs& a, const std::optional<std::string>& factors)
{
    CheckedReport r{.args = a, .merge = !a.merge.empty(), .plan = {}, .targets = {}, .pictures = {}};
    if (r.merge) {
        // Generations are compared with their default, so an explicit --generations 1 passes here.
        if (!a.inputs.empty() || factors || !a.codecs.empty() || a.shard || a.generations != 1 ||
            !a.targets.empty() || !a.cache.empty() || a.metrics_list) {
            say("report --merge joins shard reports as they are: it takes no pictures, settings, --generations, "
                "--target, --metrics, --shard or --cache");
            return Refused{};
        }
        if (output_over_input(a.merge, {a.out}))
            return Refused{};
        if (const auto why = nested_folder(a.merge, a.out, "--out", "the part")) {
            say(*why);
            return Refused{};
        }
        return r;
    }
    if (a.inputs.empty()) {
        say("report: give the pictures (or --merge with shard reports)");
        return Refused{};
    }
    std::optional<Shard> shard;
    if (!shard_given(a.shard, shard))
        return Refused{};
    // The flag is updated in r.args, not in the caller's a, and targets_given is handed it below,
    // so the metrics come first.
    const auto metrics = metrics_given(a.metrics_list, r.args.butteraugli);
    if (!metrics)
        return Refused{};
    r.args.metrics = *metrics;
    // Whether there are targets has to be told here, as it decides if a codec may come without
    // qualities.
    auto plan = plan_settings(factors, a.codecs, a.scheme_coder, !a.targets.empty());
    if (!plan)
        return Refused{};
    r.plan = std::move(*plan);
    auto targets = targets_given(a.targets, r.args.butteraugli, r.plan, a.shard ? "--shard" : nullptr);
    if (!targets || !targets_measured(*targets, *metrics))
        return Refused{};
    r.targets = std::move(*targets);
    // The anchor matters only to target rows. It must match a whole curve name: "jpeg" is not
    // found when the one setting is "jpeg subsampling=444".
    if (!r.targets.empty()) {
        const auto curves = target_curves(r.plan);
        if (std::find(curves.begin(), curves.end(), a.matched_anchor) == curves.end()) {
            say("--matched-anchor: '" + a.matched_anchor + "' is not a lossy codec of the report (its lossy " +
                "settings: " + curve_list(curves) + ")");
            return Refused{};
        }
    }
    auto names = pictures_in(a.inputs);
    if (!names)
        return Refused{};
    r.pictures = std::move(*names);
    // A nonzero result is itself the status to end with, not just a sign of failure.
    if (const int refused = check_outputs({{"--out", a.out, OutputKind::report}}))
        return Refused{refused};
    r.args.cache = cache_folder(a.cache);
    return r;
}

} // namespace tarvelon::lab::commands
