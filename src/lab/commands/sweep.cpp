// tarvelon-lab sweep: its command-line options, and its plan run.
#include "lab/commands/sweep.hpp"

#include "lab/analysis/matched.hpp"
#include "lab/analysis/plot.hpp"
#include "lab/cli/metrics_given.hpp"
#include "lab/cli/progress.hpp"
#include "lab/cli/settings.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/keep.hpp"
#include "lab/outputs/tables.hpp"
#include "lab/results/provenance.hpp"
#include "lab/results/results.hpp"
#include "lab/run/sweep/sweep.hpp"
#include "lab/run/targets/targets.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <variant>
#include <memory>
#include <optional>

namespace tarvelon::lab::commands {

namespace fs = std::filesystem;

namespace {

// --keep's folder, made before the first row is kept in it.
bool keep_folder_made(const std::string& keep)
{
    if (keep.empty())
        return true;
    std::error_code ec;
    fs::create_directories(keep, ec);
    if (ec || !fs::is_directory(keep)) {
        say(keep + ": cannot create the folder: " + (ec ? ec.message() : "not a folder"));
        return false;
    }
    return true;
}

// The rows of the sweep, where each came from in the whole run.
struct Swept {
    std::vector<PairReport> rows;
    std::vector<std::size_t> indices; // of rows (the sweep's own, before the targets') in the whole run
    std::size_t per_picture = 1;      // rows of one picture in the whole run
    int status = status_done;
    bool journaled = true;
    bool kept = true; // every --keep file written
};

// The failed rows said, each once: an unreadable picture was said once, in
// its rows' words, when the pictures were read.
int said_failures(const Swept& s, const std::vector<SweepInput>& inputs)
{
    int status = status_done;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        if (s.rows[i].error.empty())
            continue;
        if (inputs[s.indices[i] / s.per_picture].error.empty())
            say(failure_line(s.rows[i]));
        status = status_pair_failed;
    }
    return status;
}

// The targets' rows, after the sweep's own in the same files; their failures
// said as the sweep's.
void add_target_rows(const SweepPlan& plan, const std::vector<Target>& targets, Swept& s)
{
    if (targets.empty())
        return;
    TargetRun found = run_targets(plan, targets);
    for (const PairReport& r : found.rows) {
        const bool unread = std::any_of(plan.inputs.begin(), plan.inputs.end(), [&](const SweepInput& in) {
            return in.name == r.picture && !in.error.empty();
        });
        if (!r.error.empty()) {
            if (!unread)
                say(failure_line(r));
            s.status = status_pair_failed;
        }
    }
    s.rows.insert(s.rows.end(), std::make_move_iterator(found.rows.begin()), std::make_move_iterator(found.rows.end()));
}

// The rows of this run (its shard's, less those its journal holds, taken from
// the cache where it has them), then the targets'; nothing when the journal
// or the cache refuses (said, with the status in `refused`).
std::optional<Swept> swept_rows(CheckedSweep& checked, Provenance& made, int& refused)
{
    const SweepOptions& a = checked.options;
    SweepPlan& plan = checked.plan;
    const std::vector<std::string>& names = checked.pictures;
    plan.inputs.resize(names.size());
    std::string why;
    // The pictures' files as the journal's header, the JSON's provenance and
    // the cache's keys know them: read and hashed before the sweep only for a
    // run that records them, and once for all three; a plain run reads each
    // picture once, as its rows need it.
    const std::string cache_dir = a.keep.empty() ? cache_folder(a.cache) : std::string();
    const bool recorded = !a.journal.empty() || !a.json.empty() || !cache_dir.empty();
    const std::vector<std::string> prints =
        recorded ? file_fingerprints(names) : std::vector<std::string>(names.size());
    const RunHeader header = sweep_header("sweep", names, picture_files_of(prints), a.factors, a.codecs, plan.coder,
                                          a.butteraugli, checked.scope.shard, a.generations,
                                          metric_set_key(plan.metrics));
    auto scoped = RowPlan::make(names, plan, checked.scope, header, why, refused);
    if (!scoped) {
        say(why);
        return std::nullopt;
    }
    std::optional<RowCache> cache;
    if (!cache_dir.empty()) {
        if (const auto refusal = attach_cache(plan, cache, cache_dir,
                                              provenance(plan.factors, plan.codecs, a.codecs, plan.coder, plan.jobs),
                                              prints)) {
            say("--cache: " + *refusal);
            refused = status_output;
            return std::nullopt;
        }
    }
    if (const auto* j = scoped->journal(); j && j->waited().count() > 0)
        say(a.journal + ": in use by another run, which ended after " +
            std::to_string((j->waited().count() + 999) / 1000) + " s: this run goes on after it");
    if (const auto* j = scoped->journal(); j && j->torn_line())
        say(a.journal + ":" + std::to_string(*j->torn_line()) +
            ": the last line was cut short (the run was stopped); dropped, its row runs again");
    made = provenance(plan.factors, plan.codecs, a.codecs, plan.coder, plan.jobs);
    made.run = header.line();
    made.metrics = metric_set_text(plan.metrics);
    for (std::size_t i = 0; i < names.size(); ++i)
        plan.inputs[i].name = names[i];
    // The pictures are read by the sweep's threads as its rows run; what is
    // said of them comes once they all are, then the bar (which counted the
    // rows done meanwhile unseen).
    Progress progress(plan.rows ? plan.rows->size() : row_count(plan), true);
    const auto read = [&] {
        for (const auto& line : input_lines(plan.inputs))
            say(line);
        progress.show();
    };
    Keeper keep(a.keep);
    Swept s;
    s.rows = scoped->all(read_and_sweep(plan, read, [&](const RowOutput& out) {
        keep(out);
        scoped->completed(out.row);
        progress.step();
    }));
    progress.finish();
    if (cache) {
        say(cache_reuse_line(s.rows, cache->dir()));
        for (const auto& line : cache->warnings(s.rows.size()))
            say(line);
    }
    s.journaled = scoped->finish(why);
    if (!s.journaled)
        say(why);
    s.kept = !keep.failed();
    s.indices = scoped->indices();
    s.per_picture = std::max<std::size_t>(row_count(plan) / names.size(), 1);
    s.status = said_failures(s, plan.inputs);
    add_target_rows(plan, checked.targets, s);
    return s;
}

// The tables of the rows the options ask for: the BD table and mean curves,
// and the matched tables (from the rows as their JSON says them, as
// `matched` reads a results file). One the rows cannot give (a shard without
// the anchor's rows) is said, and `failed`.
struct SweepTables {
    RowTables rows;
    std::optional<std::string> matched;
    bool failed = false;
};

SweepTables sweep_tables(const SweepOptions& a, const std::vector<PairReport>& rows)
{
    SweepTables t{row_tables(rows, a.tables), std::nullopt, false};
    t.failed = t.rows.failed;
    if (a.matched.empty())
        return t;
    const results::Read read = results::parse_json(json_array(rows), "the rows");
    const auto made = matched::table(std::get<results::Results>(read), {a.matched_anchor, {}});
    if (const auto* why = std::get_if<std::string>(&made)) {
        say("--matched: " + *why);
        t.failed = true;
        return t;
    }
    const auto& m = std::get<matched::Table>(made);
    t.matched = *table_form("--matched", a.matched) == TableForm::json ? matched::table_json(m) : matched::table_csv(m);
    return t;
}

// --plot's series: each picture's scheme rows of generation 1, by factor.
std::vector<Series> scheme_series(const Swept& s, const std::vector<std::string>& names)
{
    std::vector<Series> series(names.size());
    for (std::size_t p = 0; p < names.size(); ++p)
        series[p].name = names[p];
    for (std::size_t i = 0; i < s.indices.size(); ++i) {
        const auto& r = s.rows[i];
        const double db = psnr(r.full.mse);
        if (!r.codec && r.generation == 1 && r.error.empty() && std::isfinite(db))
            series[s.indices[i] / s.per_picture].points.emplace_back(r.factor, db);
    }
    for (auto& one : series)
        std::sort(one.points.begin(), one.points.end());
    return series;
}

// Every file asked for; false when one could not be written (said).
bool files_written(const SweepOptions& a, const Swept& s, const Provenance& made, const SweepTables& tables,
                   const std::vector<std::string>& names)
{
    bool written = true;
    if (!a.csv.empty()) {
        std::string csv = csv_header();
        for (const auto& r : s.rows)
            csv += csv_row(r);
        written = write_text(a.csv, csv) && written;
    }
    if (!a.json.empty())
        written = write_text(a.json, results_json(made, s.rows)) && written;
    if (!a.plot.empty())
        written = write_text(a.plot, psnr_plot(scheme_series(s, names))) && written;
    if (!a.rd_plot.empty())
        written = write_text(a.rd_plot,
                             rd_plot(s.rows, {.picture_lines = a.rd_plot_pictures, .bands = a.rd_plot_bands})) &&
                  written;
    written = write_row_tables(tables.rows, a.tables) && written;
    if (tables.matched)
        written = write_text(a.matched, *tables.matched) && written;
    return written;
}

// The plan's rows, then its files, then the table on standard output
// (printed after the files: a reader of it that goes away costs only the
// table). A file that cannot be written, or a table the rows cannot give,
// is said and costs only itself; the status then says it.
int run_sweep(CheckedSweep& checked)
{
    const SweepOptions& a = checked.options;
    if (!keep_folder_made(a.keep))
        return status_output;
    Provenance made;
    int refused = status_done;
    const auto swept = swept_rows(checked, made, refused);
    if (!swept)
        return refused;
    const SweepTables tables = sweep_tables(a, swept->rows);
    const bool written =
        files_written(a, *swept, made, tables, checked.pictures) && swept->kept && swept->journaled;
    const bool printed = print(table(swept->rows, a.butteraugli));
    if (!written)
        return status_output;
    const int ended = printed ? swept->status : stdout_failed();
    return tables.failed ? status_input : ended;
}

} // namespace

int sweep_command(const SweepOptions& options)
{
    return run_planned(plan_sweep(options), run_sweep);
}

Command add_sweep(CLI::App& app)
{
    struct Parsed {
        SweepOptions options;
        std::string factors;
    };
    auto sweep = std::make_shared<Parsed>();
    SweepOptions& o = sweep->options;
    auto* cmd = app.add_subcommand("sweep", "Every picture at every factor and codec setting, in parallel");
    cmd->add_option("pictures", o.inputs, "Pictures, or folders of them (BMP, PNG, PPM, PGM, JPEG)")->required();
    auto* factors = cmd->add_option("--factors,-f", sweep->factors, "The scheme's factors, e.g. 0,2-8,16,64");
    add_codec_option(*cmd, o.codecs);
    cmd->add_option("--target", o.targets,
                    "Rows at targets rather than qualities: per picture and lossy codec, the quality nearest "
                    "each value (bisection), e.g. bpp=0.5,1 or psnr=38; give it again for another kind. A lossy "
                    "--codec may then come without qualities (jpeg, webp:method=6)")
        ->type_name("KIND=V1,V2,...")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    cmd->add_option("--matched", o.matched,
                    "Write the tables at matched rate or quality of the --target rows (.csv or .json), as "
                    "`tarvelon-lab matched` gives them");
    cmd->add_option("--matched-anchor", o.matched_anchor,
                    "The setting --matched compares with, named with its keys as its rows are (default jpeg; "
                    "e.g. \"jpeg subsampling=444\")");
    cmd->add_option("--csv", o.csv, "Write the table as CSV");
    cmd->add_option("--json", o.json, "Write the table as JSON: {\"lab\": where it came from, \"rows\": [...]}");
    cmd->add_option("--plot", o.plot, "Write an SVG plot of the scheme's PSNR against factor");
    cmd->add_option("--rd-plot", o.rd_plot,
                    "Write an SVG plot of PSNR, SSIM (and Butteraugli) against bits per pixel");
    cmd->add_option("--keep", o.keep,
                    "Write each row's output into this folder: codec files, the scheme's coded forms "
                    "(.tvl) and reconstructions");
    cmd->add_flag("--rd-plot-pictures", o.rd_plot_pictures,
                  "Also draw a line through each picture's points in --rd-plot (the mean curves always)");
    cmd->add_flag("--rd-plot-bands", o.rd_plot_bands,
                  "Also shade each mean curve's band in --rd-plot: the 10th to 90th percentile over the pictures");
    add_table_options(*cmd, o.tables);
    cmd->add_flag("--butteraugli", o.butteraugli, "Also measure Butteraugli (slow)");
    cmd->add_option("--metrics", o.metrics, metrics_option_help)->type_name("LIST");
    add_scheme_coder_option(*cmd, o.scheme_coder);
    cmd->add_option("--jobs,-j", o.jobs, "Threads in all (default: every core this process may use)")
        ->check(CLI::Range(1u, 4096u));
    add_repeat(*cmd, o.repeat);
    cmd->add_option("--generations", o.generations,
                    "Code each setting's reconstruction again, N times in all: a row a generation, each "
                    "measured against the picture (default 1)")
        ->check(CLI::Range(1u, max_generations));
    cmd->add_option("--shard", o.shard,
                    "Run part K of N (K from 0) of the pairs, split by expected cost; merge joins the parts");
    cmd->add_option("--journal", o.journal,
                    "Append each row to this JSON-lines file as it completes (durable within a second)");
    cmd->add_option("--cache", o.cache,
                    "Keep each row in this folder and take it from there in a later run of the same key "
                    "(default: $TARVELON_LAB_CACHE; not with --keep)");
    cmd->add_flag("--resume", o.resume,
                  "Go on with the --journal of an earlier run of the same arguments: run only its missing rows");
    cmd->add_option("--journal-wait", o.journal_wait,
                    "Wait up to SECONDS for another run that holds the --journal (a requeued task's first copy) "
                    "to end, then go on after it (default 0: refuse at once)")
        ->check(CLI::Range(0u, 86400u));
    return {cmd, [sweep, factors] {
                sweep->options.factors = factors_given(factors, sweep->factors);
                return sweep_command(sweep->options);
            }};
}

} // namespace tarvelon::lab::commands
