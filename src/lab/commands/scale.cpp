#include "lab/commands/scale.hpp"

#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/study/db.hpp"
#include "lab/study/scales.hpp"
#include "lab/study/schema.hpp"
#include "platform/cores.hpp"

#include <CLI/CLI.hpp>

#include <map>
#include <memory>
#include <stdexcept>

namespace tarvelon::lab::commands {

namespace {

namespace st = tarvelon::lab::study;

struct ScaleOptions {
    std::string study, csv, json;
    std::string resample_by = "observers";
    std::string prior = "pwcmp";
    bool metrics = false;
    st::ScaleOptions scale;
};

int scale_command(ScaleOptions& o)
{
    if (output_over_input({o.study}, {o.csv, o.json}))
        return status_input;
    if (const int refused = check_outputs({{"--csv", o.csv}, {"--json", o.json}}))
        return refused;
    o.scale.intervals.unit = o.resample_by == "answers" ? jnd::ResampleUnit::answers : jnd::ResampleUnit::observers;
    o.scale.prior = o.prior == "pwcmp";
    o.scale.metrics = o.metrics;
    if (o.scale.intervals.threads == 0)
        o.scale.intervals.threads = platform::usable_cores();
    st::Scales s;
    try {
        st::Db db(o.study, st::Db::Mode::read);
        st::check_schema(db, o.study);
        s = st::compute_scales(db, o.scale);
    } catch (const std::exception& e) {
        say(e.what());
        return status_input;
    }
    if (!o.csv.empty() && !write_text(o.csv, st::scales_csv(s)))
        return status_output;
    if (!o.json.empty() && !write_text(o.json, st::scales_json(s)))
        return status_output;
    if (o.csv.empty() && o.json.empty() && !print(st::scales_text(s)))
        return stdout_failed();
    if (o.metrics && !print(st::metrics_text(s)))
        return stdout_failed();
    return status_done;
}

} // namespace

Command add_scale(CLI::App& app)
{
    auto o = std::make_shared<ScaleOptions>();
    auto* cmd = app.add_subcommand("scale", "JND scales of a study's test images from its answers, with 95 % intervals");
    cmd->add_option("STUDY", o->study, "The study file (tarvelon-lab study create)")->required();
    cmd->add_option("--csv", o->csv, "Write the scales as CSV");
    cmd->add_option("--json", o->json, "Write the scales, the observers' screening and the metrics' figures as JSON");
    cmd->add_flag("--metrics", o->metrics,
                  "Also each metric against the scale: SROCC, KROCC, PLCC after a logistic, and the Meng-Rosenthal-Rubin test");
    cmd->add_option("--resample-by", o->resample_by, "The intervals' resampling unit: observers (default) or answers")
        ->check(CLI::IsMember({"observers", "answers"}));
    cmd->add_option("--resamples", o->scale.intervals.resamples, "Bootstrap resamples (default 1000)")
        ->check(CLI::Range(1, 100000));
    cmd->add_option("--seed", o->scale.intervals.seed, "The resamples' seed (the same seed gives the same bytes)");
    cmd->add_option("--prior", o->prior,
                    "pwcmp (default: the pairwise toolbox's prior, which keeps unanimous pairs finite) or none")
        ->check(CLI::IsMember({"pwcmp", "none"}));
    cmd->add_option("--cutoff", o->scale.cutoff, "The score a batch is kept at (default 0.7, as study status)")
        ->check(CLI::Range(0.0, 1.0));
    cmd->add_option("--outlier-cutoff", o->scale.outlier_cutoff,
                    "Observers are flagged this many interquartile ranges below the first quartile (default 1.5)")
        ->check(CLI::Range(0.0, 100.0));
    cmd->add_flag("--drop-outliers", o->scale.drop_outliers, "Leave the flagged observers' answers out of the scales");
    cmd->add_option("--threads", o->scale.intervals.threads, "Threads for the resamples (default: every core)")
        ->check(CLI::Range(1, 1024));
    o->scale.intervals.threads = 0;
    return {cmd, [o] { return scale_command(*o); }};
}

} // namespace tarvelon::lab::commands
