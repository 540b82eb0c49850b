// tarvelon-lab report: its settings checked, its pictures collected, then
// the page's report(); and its command-line options.
#include "lab/commands/report.hpp"

#include "lab/cli/progress.hpp"
#include "lab/cli/settings.hpp"
#include "lab/cli/targets_given.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/inputs_guard.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/run/cache.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace tarvelon::lab::commands {

int report_command(const page::ReportArgs& a, const std::optional<std::string>& factors)
{
    if (!a.merge.empty()) {
        if (!a.inputs.empty() || factors || !a.codecs.empty() || a.shard || a.generations != 1 ||
            !a.targets.empty() || !a.cache.empty()) {
            say("report --merge joins shard reports as they are: it takes no pictures, settings, --generations, "
                "--target, --shard or --cache");
            return status_input;
        }
        if (output_over_input(a.merge, {a.out}))
            return status_input;
        if (const auto why = nested_folder(a.merge, a.out, "--out", "the part")) {
            say(*why);
            return status_input;
        }
        return page::merge_reports(a, say);
    }
    if (a.inputs.empty()) {
        say("report: give the pictures (or --merge with shard reports)");
        return status_input;
    }
    std::optional<Shard> shard;
    if (!shard_given(a.shard, shard))
        return status_input;
    const auto plan = plan_settings(factors, a.codecs, a.scheme_coder, !a.targets.empty());
    if (!plan)
        return status_input;
    const auto targets = targets_given(a.targets, a.butteraugli, *plan, a.shard ? "--shard" : nullptr);
    if (!targets)
        return status_input;
    if (!targets->empty()) {
        const std::string anchor = a.matched_anchor.substr(0, a.matched_anchor.find(' '));
        if (std::none_of(plan->codecs.begin(), plan->codecs.end(),
                         [&](const auto& c) { return c.codec->name == anchor && takes_targets(c); })) {
            say("--matched-anchor: '" + a.matched_anchor + "' is not a lossy codec of the report (one of --codec)");
            return status_input;
        }
    }
    const auto names = pictures_in(a.inputs);
    if (!names)
        return status_input;
    if (const int refused = check_outputs({{"--out", a.out, OutputKind::report}}))
        return refused;
    // A bar of rows done on a terminal, as the sweep draws; cleared before
    // any line is said, and after the last row.
    SweepPlan counted = *plan;
    counted.generations = a.generations;
    counted.inputs.resize(names->size());
    Progress progress(row_count(counted));
    page::ReportArgs args = a;
    args.cache = cache_folder(a.cache);
    const int status = page::report(
        args, *names, *plan, *targets,
        [&](const std::string& line) {
            progress.finish();
            say(line);
        },
        [&] { progress.step(); });
    progress.finish();
    return status;
}

Command add_report(CLI::App& app)
{
    auto rep = std::make_shared<page::ReportArgs>();
    auto* cmd = app.add_subcommand("report", "A sweep as a folder with a page to look at in a browser");
    cmd->add_option("pictures", rep->inputs, "Pictures, or folders of them (BMP, PNG, PPM, PGM, JPEG)");
    auto* factors = cmd->add_option("--factors,-f", rep->factors, "The scheme's factors, e.g. 0,2-8,16,64");
    add_codec_option(*cmd, rep->codecs);
    cmd->add_flag("--butteraugli", rep->butteraugli, "Also measure Butteraugli (slow)");
    add_scheme_coder_option(*cmd, rep->scheme_coder);
    cmd->add_option("--jobs,-j", rep->jobs, "Threads (default: every core this process may use)")
        ->check(CLI::Range(1u, 4096u));
    add_repeat(*cmd, rep->repeat);
    cmd->add_option("--generations", rep->generations,
                    "Code each setting's reconstruction again, N times in all: a row a generation, each "
                    "measured against the picture (default 1)")
        ->check(CLI::Range(1u, max_generations));
    cmd->add_option("--target", rep->targets,
                    "Rows at targets too, as sweep's (e.g. bpp=0.5,1 or ssimulacra2=70), and the Matched section")
        ->type_name("KIND=V1,V2,...")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    cmd->add_option("--matched-anchor", rep->matched_anchor, "The codec the Matched section compares with (default jpeg)");
    cmd->add_option("--shard", rep->shard, "Report part K of N (K from 0) of the pairs; --merge joins the parts");
    cmd->add_option("--merge", rep->merge, "Join these shard reports (report --shard) of one run into one");
    cmd->add_option("--cache", rep->cache,
                    "Take each row from this folder of rows kept across runs (sweep --cache), its pictures "
                    "coded again, and keep the rows computed (default: $TARVELON_LAB_CACHE)");
    cmd->add_option("--out,-o", rep->out,
                    "Folder to write: new, empty, or holding an earlier report (replaced whole)")
        ->required();
    return {cmd, [rep, factors] { return report_command(*rep, factors_given(factors, rep->factors)); }};
}

} // namespace tarvelon::lab::commands
