// tarvelon-lab sweep: its body and its command-line options.
#include "lab/commands/sweep.hpp"

#include "lab/analysis/matched.hpp"
#include "lab/analysis/plot.hpp"
#include "lab/cli/progress.hpp"
#include "lab/cli/settings.hpp"
#include "lab/cli/targets_given.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/corpus/row_plan.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/keep.hpp"
#include "lab/outputs/output_plan.hpp"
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
#include <map>
#include <memory>
#include <optional>

namespace tarvelon::lab::commands {

namespace fs = std::filesystem;

namespace {

// What can be known of --bd and --summary before the sweep runs: the files'
// forms, an anchor the plan has, a metric its rows will have. Says what is
// wrong.
bool bd_plan_checked(const SweepOptions& o, const SweepPlan& plan)
{
    const TableFiles& a = o.tables;
    if (!a.summary.empty() && !table_form("--summary", a.summary))
        return false;
    if (a.bd.empty())
        return true;
    if (!table_form("--bd", a.bd))
        return false;
    const std::string anchor = a.bd_anchor.substr(0, a.bd_anchor.find(' '));
    const bool planned = (anchor == "scheme" && !plan.factors.empty()) ||
                         std::any_of(plan.codecs.begin(), plan.codecs.end(),
                                     [&](const auto& c) { return c.codec->name == anchor; });
    if (!planned) {
        say("--bd: the anchor '" + a.bd_anchor +
            "' is not in the sweep (--bd-anchor names a codec of --codec, or scheme)");
        return false;
    }
    const bd::Metric metric = *bd::parse_metric(a.bd_metric);
    std::string header = "," + csv_header();
    header.back() = ','; // the line break
    if ((metric.name == "butteraugli" && !o.butteraugli) ||
        header.find("," + metric.column + ",") == std::string::npos) {
        say("--bd: no row will have a value of " + metric.column +
            (metric.name == "butteraugli" ? " without --butteraugli" : ""));
        return false;
    }
    return true;
}

} // namespace

int sweep_command(const SweepOptions& a)
{
    // Everything the command line says is checked before anything runs.
    auto settings = plan_settings(a.factors, a.codecs, a.scheme_coder, !a.targets.empty());
    if (!settings)
        return status_input;
    SweepPlan& plan = *settings;
    plan.generations = a.generations;
    const auto targets = targets_given(a.targets, a.butteraugli, plan,
                                       a.shard || !a.journal.empty() ? "--shard, --journal or --resume" : nullptr);
    if (!targets)
        return status_input;
    if (!a.matched.empty()) {
        if (!table_form("--matched", a.matched))
            return status_input;
        if (targets->empty()) {
            say("--matched tabulates the rows of --target: give one");
            return status_input;
        }
        const std::string anchor = a.matched_anchor.substr(0, a.matched_anchor.find(' '));
        if (std::none_of(plan.codecs.begin(), plan.codecs.end(),
                         [&](const auto& c) { return c.codec->name == anchor && takes_targets(c); })) {
            say("--matched: the anchor '" + a.matched_anchor +
                "' is not a lossy codec of the sweep (--matched-anchor names one of --codec)");
            return status_input;
        }
    }
    RowScope scope{.shard = std::nullopt,
                   .journal = a.journal,
                   .resume = a.resume,
                   .journal_wait = a.journal_wait,
                   .waiting = [&] {
                       say(a.journal + ": in use by another run: waiting up to " + std::to_string(a.journal_wait) +
                           " s for it to end");
                   }};
    if (!shard_given(a.shard, scope.shard))
        return status_input;
    if (a.resume && a.journal.empty()) {
        say("--resume goes on with a --journal: give one");
        return status_input;
    }
    if (!a.plot.empty() && plan.factors.empty()) {
        say("--plot draws the scheme's PSNR against its factor: it needs --factors");
        return status_input;
    }
    if (!bd_plan_checked(a, plan))
        return status_input;
    const auto names = pictures_in(a.inputs);
    if (!names)
        return status_input;
    std::vector<Output> plan_out{{"--csv", a.csv},      {"--json", a.json},
                                 {"--plot", a.plot},    {"--rd-plot", a.rd_plot},
                                 {"--bd", a.tables.bd},        {"--summary", a.tables.summary},
                                 {"--matched", a.matched},
                                 {"--journal", a.journal},
                                 {"--keep", a.keep, OutputKind::folder}};
    if (!a.keep.empty())
        for (auto& k : kept_names(a.keep, *names, plan))
            plan_out.push_back({"--keep", std::move(k), OutputKind::kept});
    std::vector<std::string> outputs;
    for (const auto& o : plan_out)
        outputs.push_back(o.path);
    if (output_over_input(*names, outputs))
        return status_input;
    if (!a.keep.empty()) {
        std::map<std::string, std::string> seen;
        for (const auto& n : *names)
            if (const auto [at, fresh] = seen.emplace(stem(n), n); !fresh) {
                say("--keep: " + at->second + " and " + n + " would keep files under one name, '" +
                    at->first + "'");
                return status_input;
            }
    }
    if (const int refused = check_outputs(plan_out))
        return refused;
    if (!a.keep.empty()) {
        std::error_code ec;
        fs::create_directories(a.keep, ec);
        if (ec || !fs::is_directory(a.keep)) {
            say(a.keep + ": cannot create the folder: " + (ec ? ec.message() : "not a folder"));
            return status_output;
        }
    }

    plan.butteraugli = a.butteraugli;
    plan.jobs = a.jobs;
    plan.repeat = a.repeat;
    plan.inputs.resize(names->size());
    // The rows of this run: its shard's, less those its journal holds.
    std::string why;
    int refused = status_done;
    const RunHeader header =
        sweep_header("sweep", *names, picture_files(*names), a.factors, a.codecs, plan.coder, a.butteraugli,
                     scope.shard, a.generations);
    auto scoped = RowPlan::make(*names, plan, scope, header, why, refused);
    if (!scoped) {
        say(why);
        return refused;
    }
    std::optional<RowCache> cache;
    if (const std::string dir = cache_folder(a.cache); !dir.empty() && a.keep.empty()) {
        if (const auto refused = attach_cache(plan, cache, dir,
                                              provenance(plan.factors, plan.codecs, a.codecs, plan.coder, plan.jobs),
                                              file_fingerprints(*names))) {
            say("--cache: " + *refused);
            return status_output;
        }
    }
    if (const auto* j = scoped->journal(); j && j->waited().count() > 0)
        say(a.journal + ": in use by another run, which ended after " +
            std::to_string((j->waited().count() + 999) / 1000) + " s: this run goes on after it");
    if (const auto* j = scoped->journal(); j && j->torn_line())
        say(a.journal + ":" + std::to_string(*j->torn_line()) +
            ": the last line was cut short (the run was stopped); dropped, its row runs again");
    Provenance made = provenance(plan.factors, plan.codecs, a.codecs, plan.coder, plan.jobs);
    made.run = header.line();
    for (std::size_t i = 0; i < names->size(); ++i)
        plan.inputs[i].name = (*names)[i];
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
    std::vector<PairReport> rows = scoped->all(read_and_sweep(plan, read, [&](const RowOutput& out) {
        keep(out);
        scoped->completed(out.row);
        progress.step();
    }));
    progress.finish();
    if (cache)
        say(cache_reuse_line(rows, cache->dir()));
    const bool journaled = scoped->finish(why);
    if (!journaled)
        say(why);

    int status = status_done;
    const std::size_t swept = rows.size();
    const std::size_t per_picture = std::max<std::size_t>(row_count(plan) / names->size(), 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].error.empty())
            continue;
        // An unreadable picture was said once, above, in its rows' words.
        if (plan.inputs[scoped->indices()[i] / per_picture].error.empty())
            say(failure_line(rows[i]));
        status = status_pair_failed;
    }
    // The targets' rows after the sweep's own, in the same files.
    if (!targets->empty()) {
        TargetRun found = run_targets(plan, *targets);
        for (const PairReport& r : found.rows) {
            const bool unread = std::any_of(plan.inputs.begin(), plan.inputs.end(), [&](const SweepInput& in) {
                return in.name == r.picture && !in.error.empty();
            });
            if (!r.error.empty()) {
                if (!unread)
                    say(failure_line(r));
                status = status_pair_failed;
            }
        }
        rows.insert(rows.end(), std::make_move_iterator(found.rows.begin()),
                    std::make_move_iterator(found.rows.end()));
    }

    // Printed after the files: a reader of the table that goes away costs
    // only the table.
    const auto print_table = [&] { return print(table(rows, a.butteraugli)); };

    const auto tables = row_tables(rows, a.tables);
    if (!tables) {
        (void)print_table();
        return status_input;
    }
    // The matched tables, from the rows as their JSON says them, as
    // `matched` reads a results file.
    std::optional<std::string> matched_file;
    if (!a.matched.empty()) {
        const results::Read read = results::parse_json(json_array(rows), "the rows");
        const auto made = matched::table(std::get<results::Results>(read), {a.matched_anchor, {}});
        if (const auto* why = std::get_if<std::string>(&made)) {
            say("--matched: " + *why);
            (void)print_table();
            return status_input;
        }
        const auto& t = std::get<matched::Table>(made);
        matched_file = *table_form("--matched", a.matched) == TableForm::json ? matched::table_json(t)
                                                                              : matched::table_csv(t);
    }

    bool written = !keep.failed() && journaled;
    if (!a.csv.empty()) {
        std::string csv = csv_header();
        for (const auto& r : rows)
            csv += csv_row(r);
        written = write_text(a.csv, csv) && written;
    }
    if (!a.json.empty())
        written = write_text(a.json, results_json(made, rows)) && written;
    if (!a.plot.empty()) {
        std::vector<Series> series(names->size());
        for (std::size_t p = 0; p < names->size(); ++p)
            series[p].name = (*names)[p];
        for (std::size_t i = 0; i < swept; ++i) {
            const auto& r = rows[i];
            const double db = psnr(r.full.mse);
            if (!r.codec && r.generation == 1 && r.error.empty() && std::isfinite(db))
                series[scoped->indices()[i] / per_picture].points.emplace_back(r.factor, db);
        }
        for (auto& s : series)
            std::sort(s.points.begin(), s.points.end());
        written = write_text(a.plot, psnr_plot(series)) && written;
    }
    if (!a.rd_plot.empty())
        written = write_text(a.rd_plot, rd_plot(rows, {.picture_lines = a.rd_plot_pictures, .bands = a.rd_plot_bands})) && written;
    written = write_row_tables(*tables, a.tables) && written;
    if (matched_file)
        written = write_text(a.matched, *matched_file) && written;

    const bool printed = print_table();
    if (!written)
        return status_output;
    return printed ? status : stdout_failed();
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
    cmd->add_option("--matched-anchor", o.matched_anchor, "The codec --matched compares with (default jpeg)");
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
