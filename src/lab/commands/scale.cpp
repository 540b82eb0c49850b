// tarvelon-lab scale: its command-line options, and its plan run.
#include "lab/commands/scale.hpp"

#include "lab/cli/scale_plan.hpp"
#include "lab/outputs/files.hpp"
#include "lab/study/db.hpp"
#include "lab/study/scales.hpp"
#include "lab/study/schema.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <stdexcept>

namespace tarvelon::lab::commands {

namespace {

namespace st = tarvelon::lab::study;

// The study read and scaled, the scales printed or written.
int scales_of(const CheckedScale& plan)
{
    // Intervals and prior come from the plan in their checked form; the other settings are copied
    // from the arguments as given.
    const ScaleArgs& a = plan.args;
    st::ScaleOptions options;
    options.intervals = plan.intervals;
    options.prior = plan.prior;
    options.cutoff = a.cutoff;
    options.outlier_cutoff = a.outlier_cutoff;
    options.drop_outliers = a.drop_outliers;
    options.metrics = a.metrics;
    // Declared outside the try so that the outputs below can use it; the database is closed when
    // the try block ends, before any file is written.
    st::Scales s;
    try {
        st::Db db(a.study, st::Db::Mode::read);
        // The schema is checked before the scales are computed, so a file that is not a fitting
        // study is refused here with its name instead of failing inside a query.
        st::check_schema(db, a.study);
        s = st::compute_scales(db, options);
    } catch (const std::exception& e) {
        say(e.what());
        return status_input;
    }
    // The outputs go in a fixed order and the first failure ends the run: if the CSV cannot be
    // written, the JSON is not tried.
    if (!a.csv.empty() && !write_text(a.csv, st::scales_csv(s)))
        return status_output;
    if (!a.json.empty() && !write_text(a.json, st::scales_json(s)))
        return status_output;
    // The text table stands in for the files: with --csv or --json given it is not printed.
    if (a.csv.empty() && a.json.empty() && !print(st::scales_text(s)))
        return stdout_failed();
    // Independent of the files. With --csv and --metrics, standard output holds the metrics' text
    // alone; with --metrics and no file, it follows the scales.
    if (a.metrics && !print(st::metrics_text(s)))
        return stdout_failed();
    return status_done;
}

} // namespace

Command add_scale(CLI::App& app)
{
    // The options write into this object at parsing time, after this function has returned; the
    // action's copy of the pointer keeps it alive.
    auto a = std::make_shared<ScaleArgs>();
    auto* cmd = app.add_subcommand("scale", "JND scales of a study's test images from its answers, with 95 % intervals");
    cmd->add_option("STUDY", a->study, "The study file (tarvelon-lab study create)")->required();
    cmd->add_option("--csv", a->csv, "Write the scales as CSV");
    cmd->add_option("--json", a->json, "Write the scales, the observers' screening and the metrics' figures as JSON");
    cmd->add_flag("--metrics", a->metrics,
                  "Also each metric against the scale: SROCC, KROCC, PLCC after a logistic, and the Meng-Rosenthal-Rubin test");
    // A word outside the set is refused while the command line is parsed, so plan_scale has only
    // these two to tell apart when the option is given.
    cmd->add_option("--resample-by", a->resample_by, "The intervals' resampling unit: observers (default) or answers")
        ->check(CLI::IsMember({"observers", "answers"}));
    cmd->add_option("--resamples", a->resamples, "Bootstrap resamples (default 1000)")->check(CLI::Range(1, 100000));
    cmd->add_option("--seed", a->seed, "The resamples' seed (the same seed gives the same bytes)");
    cmd->add_option("--prior", a->prior,
                    "pwcmp (default: the pairwise toolbox's prior, which keeps unanimous pairs finite) or none")
        ->check(CLI::IsMember({"pwcmp", "none"}));
    cmd->add_option("--cutoff", a->cutoff, "The score a batch is kept at (default 0.7, as study status)")
        ->check(CLI::Range(0.0, 1.0));
    // For example, with a first quartile of 0.6 and an interquartile range of 0.1, the default 1.5
    // flags observers below 0.6 - 1.5 * 0.1 = 0.45. A larger value flags fewer.
    cmd->add_option("--outlier-cutoff", a->outlier_cutoff,
                    "Observers are flagged this many interquartile ranges below the first quartile (default 1.5)")
        ->check(CLI::Range(0.0, 100.0));
    // Flagging and dropping are separate: without this flag the observers are still screened, but
    // their answers stay in the scales.
    cmd->add_flag("--drop-outliers", a->drop_outliers, "Leave the flagged observers' answers out of the scales");
    cmd->add_option("--threads", a->threads, "Threads for the resamples (default: every core)")->check(CLI::Range(1, 1024));
    // The plan is made inside the action, not here, because the fields hold the user's values only
    // once parsing is over.
    return {cmd, [a] { return run_planned(plan_scale(*a), scales_of); }};
}

} // namespace tarvelon::lab::commands
