// tarvelon-lab report: its command-line options, and its plan run through
// the page's report().
#include "lab/commands/report.hpp"

#include "lab/cli/metrics_given.hpp"
#include "lab/cli/progress.hpp"
#include "lab/cli/settings.hpp"
#include "lab/study/db.hpp"
#include "lab/study/scales.hpp"
#include "lab/study/schema.hpp"
#include "platform/cores.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <stdexcept>

namespace tarvelon::lab::commands {

namespace {

// The study's joint scale with the scale command's defaults, each scaled
// test image named as its row names it: the level among the row's numbers,
// the options after the level in its setting ("jxl q50 effort=9").
page::StudyValues study_values(const std::string& file)
{
    namespace st = tarvelon::lab::study;
    st::Db db(file, st::Db::Mode::read);
    st::check_schema(db, file);
    st::ScaleOptions o;
    o.intervals.threads = platform::usable_cores();
    const st::Scales s = st::compute_scales(db, o);
    page::StudyValues out{file, {}};
    for (const st::ScaleRow& r : s.rows) {
        if (r.answers != jnd::Answers::joint || !r.jnd)
            continue;
        const st::ScaleImage& im = s.input.images[r.image];
        const auto level = im.numbers.find(im.codec == "scheme" ? "factor" : "quality");
        if (level == im.numbers.end())
            continue;
        const auto first = im.setting.find(' ');
        const auto second = first == std::string::npos ? first : im.setting.find(' ', first + 1);
        page::StudyValue v{im.picture, im.codec, static_cast<int>(level->second),
                           second == std::string::npos ? "" : im.setting.substr(second + 1), {*r.jnd, {}, {}}};
        if (r.interval) {
            v.value.low = r.interval->low;
            v.value.high = r.interval->high;
        }
        out.values.push_back(std::move(v));
    }
    return out;
}

// The report of the plan's pictures (or the shard reports joined), with a
// bar of rows done on a terminal as the sweep draws; cleared before any line
// is said, and after the last row.
int run_report(const CheckedReport& checked)
{
    // Once the options are checked and before the sweep: a study that
    // cannot be scaled stops the report at once.
    CheckedReport r = checked;
    if (!r.args.study.empty()) {
        try {
            r.args.study_values = study_values(r.args.study);
        } catch (const std::exception& e) {
            say("--study: " + std::string(e.what()));
            return status_input;
        }
    }
    if (r.merge)
        return page::merge_reports(r.args, say);
    SweepPlan counted = r.plan;
    counted.generations = r.args.generations;
    counted.inputs.resize(r.pictures.size());
    Progress progress(row_count(counted));
    const int status = page::report(
        r.args, r.pictures, r.plan, r.targets,
        [&](const std::string& line) {
            progress.finish();
            say(line);
        },
        [&] { progress.step(); });
    progress.finish();
    return status;
}

} // namespace

int report_command(const page::ReportArgs& a, const std::optional<std::string>& factors)
{
    return run_planned(plan_report(a, factors), run_report);
}

Command add_report(CLI::App& app)
{
    auto rep = std::make_shared<page::ReportArgs>();
    auto* cmd = app.add_subcommand("report", "A sweep as a folder with a page to look at in a browser");
    cmd->add_option("pictures", rep->inputs, "Pictures, or folders of them (BMP, PNG, PPM, PGM, JPEG)");
    auto* factors = cmd->add_option("--factors,-f", rep->factors, "The scheme's factors, e.g. 0,2-8,16,64");
    add_codec_option(*cmd, rep->codecs);
    cmd->add_flag("--butteraugli", rep->butteraugli, "Also measure Butteraugli (slow)");
    cmd->add_option("--metrics", rep->metrics_list, metrics_option_help)->type_name("LIST");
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
    cmd->add_option("--study", rep->study,
                    "A subjective study of these pictures (tarvelon-lab study create): each row it showed gets its "
                    "JND on the study's joint scale (as tarvelon-lab scale computes it), in the table, a chart and BD");
    cmd->add_option("--out,-o", rep->out,
                    "Folder to write: new, empty, or holding an earlier report (replaced whole)")
        ->required();
    return {cmd, [rep, factors] { return report_command(*rep, factors_given(factors, rep->factors)); }};
}

} // namespace tarvelon::lab::commands
