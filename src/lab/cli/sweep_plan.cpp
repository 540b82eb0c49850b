/*
 * Checks a sweep's options one by one and gathers what they parse into in a CheckedSweep; the
 * first check that fails ends it with Refused. plan_sweep parses the metrics and settings first,
 * because the targets and the --matched and --bd anchors are judged against that plan. The table
 * helpers answer true or false, while the outputs' helper returns a status that plan_sweep passes
 * on. Outputs come last, as --keep's names depend on both the pictures and the plan.
 */
#include "lab/cli/sweep_plan.hpp"

#include "lab/cli/curves.hpp"
#include "lab/cli/metrics_given.hpp"
#include "lab/cli/settings.hpp"
#include "lab/cli/targets_given.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/keep.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/results/results.hpp"

#include <algorithm>
#include <map>

namespace tarvelon::lab::commands {
namespace {

// What can be known of --bd and --summary before the sweep runs: the files'
// forms, an anchor the plan has, a metric its rows will have. Says what is
// wrong.
bool bd_plan_checked(const SweepOptions& o, const SweepPlan& plan, const MetricSet& metrics)
{
    const TableFiles& a = o.tables;
    // --summary may come without --bd, so its form is checked before the return below, which
    // leaves --bd's anchor and metric unread when no such file is asked for.
    if (!a.summary.empty() && !table_form("--summary", a.summary))
        return false;
    if (a.bd.empty())
        return true;
    if (!table_form("--bd", a.bd))
        return false;
    // The curve by its whole name: a setting with keys is "jpeg
    // subsampling=444", never "jpeg".
    const auto curves = planned_curves(plan);
    if (std::find(curves.begin(), curves.end(), a.bd_anchor) == curves.end()) {
        say("--bd: the anchor '" + a.bd_anchor + "' is not in the sweep (its curves: " + curve_list(curves) +
            "; --bd-anchor names one)");
        return false;
    }
    const bd::Metric metric = *bd::parse_metric(a.bd_metric);
    // The columns, each between commas (built in place: GCC 12 misreads
    // "," + csv_header() here, -Wrestrict).
    std::string header = csv_header();
    // A header of a,b and its line break becomes ,a,b, so that a search for ,b, finds whole column
    // names, the first and last included, and not part of a longer one.
    header.back() = ','; // the line break
    header.insert(header.begin(), ',');
    // csv_header() is told nothing of this run's options, so its columns cannot show that
    // butteraugli is off: that is asked apart.
    if ((metric.name == "butteraugli" && !o.butteraugli) ||
        header.find("," + metric.column + ",") == std::string::npos) {
        say("--bd: no row will have a value of " + metric.column +
            (metric.name == "butteraugli" ? " without --butteraugli" : ""));
        return false;
    }
    if (!measured(metrics, metric.name)) {
        say("--bd: no row will have a value of " + metric.column + ": " + metric.name + " is not among --metrics");
        return false;
    }
    return true;
}

// --matched: its file's form, target rows to tabulate, and its anchor a lossy
// setting of the sweep, by its whole name.
bool matched_plan_checked(const SweepOptions& o, const SweepPlan& plan, const std::vector<Target>& targets)
{
    if (o.matched.empty())
        return true;
    if (!table_form("--matched", o.matched))
        return false;
    if (targets.empty()) {
        say("--matched tabulates the rows of --target: give one");
        return false;
    }
    const auto curves = target_curves(plan);
    if (std::find(curves.begin(), curves.end(), o.matched_anchor) == curves.end()) {
        say("--matched: the anchor '" + o.matched_anchor + "' is not a lossy codec of the sweep (its lossy " +
            "settings: " + curve_list(curves) + "; --matched-anchor names one)");
        return false;
    }
    return true;
}

// The files the sweep will write: none over an input, --keep's two pictures
// never under one name, each one writable. The status to refuse with, or 0.
int outputs_checked(const SweepOptions& a, const SweepPlan& plan, const std::vector<std::string>& names)
{
    std::vector<Output> plan_out{{"--csv", a.csv},      {"--json", a.json},
                                 {"--plot", a.plot},    {"--rd-plot", a.rd_plot},
                                 {"--bd", a.tables.bd},        {"--summary", a.tables.summary},
                                 {"--matched", a.matched},
                                 {"--journal", a.journal},
                                 {"--keep", a.keep, OutputKind::folder}};
    // Each kept file's own path goes in beside the folder, so the checks below see those too.
    if (!a.keep.empty())
        for (auto& k : kept_names(a.keep, names, plan))
            plan_out.push_back({"--keep", std::move(k), OutputKind::kept});
    std::vector<std::string> outputs;
    for (const auto& o : plan_out)
        outputs.push_back(o.path);
    if (output_over_input(names, outputs))
        return status_input;
    if (!a.keep.empty()) {
        std::map<std::string, std::string> seen;
        // emplace leaves an entry that is already there alone: when fresh is false, at->second is
        // the earlier picture with this stem and n the later one.
        for (const auto& n : names)
            if (const auto [at, fresh] = seen.emplace(stem(n), n); !fresh) {
                say("--keep: " + at->second + " and " + n + " would keep files under one name, '" +
                    at->first + "'");
                return status_input;
            }
    }
    return check_outputs(plan_out);
}

} // namespace

Planned<CheckedSweep> plan_sweep(const SweepOptions& given)
{
    SweepOptions a = given;
    const auto metrics = metrics_given(a.metrics, a.butteraugli);
    if (!metrics)
        return Refused{};
    auto settings = plan_settings(a.factors, a.codecs, a.scheme_coder, !a.targets.empty());
    if (!settings)
        return Refused{};
    CheckedSweep s{.options = a, .plan = std::move(*settings), .targets = {}, .scope = {}, .pictures = {}};
    // A reference into s, so what is set through it below reaches the returned CheckedSweep.
    SweepPlan& plan = s.plan;
    plan.generations = a.generations;
    // A shard or a journal rules targets out, and nullptr says that neither was given. --resume
    // alone does not count here: without a journal it is refused further down.
    auto targets = targets_given(a.targets, a.butteraugli, plan,
                                 a.shard || !a.journal.empty() ? "--shard, --journal or --resume" : nullptr);
    if (!targets || !targets_measured(*targets, *metrics))
        return Refused{};
    s.targets = std::move(*targets);
    if (!matched_plan_checked(a, plan, s.targets))
        return Refused{};
    // The callback holds its own copies of the journal's name and the wait, since it is returned
    // inside s and outlives the local a. The shard starts empty and is filled in by shard_given.
    s.scope = {.shard = std::nullopt,
               .journal = a.journal,
               .resume = a.resume,
               .journal_wait = a.journal_wait,
               .waiting = [journal = a.journal, wait = a.journal_wait] {
                   say(journal + ": in use by another run: waiting up to " + std::to_string(wait) +
                       " s for it to end");
               }};
    if (!shard_given(a.shard, s.scope.shard))
        return Refused{};
    if (a.resume && a.journal.empty()) {
        say("--resume goes on with a --journal: give one");
        return Refused{};
    }
    if (!a.plot.empty() && plan.factors.empty()) {
        say("--plot draws the scheme's PSNR against its factor: it needs --factors");
        return Refused{};
    }
    if (!bd_plan_checked(a, plan, *metrics))
        return Refused{};
    auto names = pictures_in(a.inputs);
    if (!names)
        return Refused{};
    s.pictures = std::move(*names);
    // 0 means the outputs passed; another status goes into Refused as it is, where the refusals
    // above keep Refused's default.
    if (const int refused = outputs_checked(a, plan, s.pictures))
        return Refused{refused};
    // The checks above were handed the plan before these four were set: one that comes to read
    // them from the plan needs them set earlier, as generations is.
    plan.butteraugli = a.butteraugli;
    plan.metrics = *metrics;
    plan.jobs = a.jobs;
    plan.repeat = a.repeat;
    return s;
}

} // namespace tarvelon::lab::commands
