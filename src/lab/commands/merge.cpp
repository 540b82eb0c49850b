// tarvelon-lab merge: its command-line options, and its plan run.
#include "lab/commands/merge.hpp"

#include "lab/analysis/plot.hpp"
#include "lab/corpus/merge.hpp"
#include "lab/outputs/files.hpp"
#include "lab/results/provenance.hpp"
#include "lab/results/results.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <set>

namespace tarvelon::lab::commands {

namespace {

// The parts read and joined, their failed rows said, every file asked for
// written, then the table printed.
int join_parts(const CheckedMerge& plan)
{
    const MergeOptions& a = plan.options;
    std::string why;
    int status = status_done;
    const auto run = merge_parts(a.parts, a.allow_missing, why, status);
    if (!run) {
        say(why);
        return status;
    }
    // As the sweep's: a BD table the rows cannot give costs only its file.
    const RowTables tables = row_tables(run->rows, a.tables);
    // Said as the sweep says them: a picture that could not be read (its
    // rows of no size) once, in its rows' words.
    std::set<std::string> unread;
    for (const auto& r : run->rows)
        if (!r.error.empty()) {
            if (r.width)
                say(failure_line(r));
            else if (unread.insert(r.picture).second)
                say(r.picture + ": " + r.error);
            status = status_pair_failed;
        }
    bool written = true;
    if (!a.csv.empty()) {
        std::string csv = csv_header();
        for (const auto& r : run->rows)
            csv += csv_row(r);
        written = write_text(a.csv, csv) && written;
    }
    if (!a.json.empty()) {
        // Made of parts that ran with threads of their own: 0 threads in all.
        Provenance made = provenance(run->plan.factors, run->plan.codecs, run->codecs, run->plan.coder, 0);
        made.run = whole_run_header(*run).line();
        made.metrics = metric_set_text(run->plan.metrics);
        written = write_text(a.json, results_json(made, run->rows)) && written;
    }
    if (!a.rd_plot.empty())
        written = write_text(a.rd_plot, rd_plot(run->rows, {.picture_lines = a.rd_plot_pictures, .bands = a.rd_plot_bands})) && written;
    written = write_row_tables(tables, a.tables) && written;
    // After the files, as the sweep's table: a reader that goes away costs
    // only the table.
    const bool printed = print(table(run->rows, run->butteraugli));
    if (!written)
        return status_output;
    const int ended = printed ? status : stdout_failed();
    return tables.failed ? status_input : ended;
}

} // namespace

int merge_command(const MergeOptions& options)
{
    return run_planned(plan_merge(options), join_parts);
}

Command add_merge(CLI::App& app)
{
    auto o = std::make_shared<MergeOptions>();
    auto* cmd =
        app.add_subcommand("merge", "Join a sharded run's parts (journals or JSON results) into the run's rows");
    cmd->add_option("parts", o->parts,
                    "The parts' journals or JSON results (sweep --shard K/N --journal FILE or --json FILE)")
        ->required();
    cmd->add_option("--csv", o->csv, "Write the rows as CSV");
    cmd->add_option("--json", o->json, "Write the rows as a JSON array");
    cmd->add_option("--rd-plot", o->rd_plot, "Write an SVG plot of PSNR, SSIM (and Butteraugli) against bits per pixel");
    cmd->add_flag("--rd-plot-pictures", o->rd_plot_pictures,
                  "Also draw a line through each picture's points in --rd-plot (the mean curves always)");
    cmd->add_flag("--rd-plot-bands", o->rd_plot_bands,
                  "Also shade each mean curve's band in --rd-plot: the 10th to 90th percentile over the pictures");
    add_table_options(*cmd, o->tables);
    cmd->add_flag("--allow-missing", o->allow_missing, "Merge the rows there are when pairs are in no part");
    return {cmd, [o] { return merge_command(*o); }};
}

} // namespace tarvelon::lab::commands
