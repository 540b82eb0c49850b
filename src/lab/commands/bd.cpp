// tarvelon-lab bd: its command-line options, and its plan run.
#include "lab/commands/bd.hpp"

#include "lab/analysis/bd/bd_table.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/tables.hpp"
#include "lab/results/read/results_read.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <variant>

namespace tarvelon::lab::commands {

namespace {

// The results read, their table printed and written in the forms asked for.
int bd_table_of(const CheckedBd& plan)
{
    const BdOptions& o = plan.options;
    // The paths come from the options as given, the table's settings from `plan.table`. TableForms
    // is filled by position, CSV then JSON then text, so the three calls must keep this order.
    return results_table<bd::Table>(
        o.results, o.csv, o.json, [&](const results::Results& r) { return bd::table(r, plan.table); },
        [](const bd::Table& t) { return TableForms{bd::table_csv(t), bd::table_json(t), bd::table_text(t)}; });
}

} // namespace

int bd_command(const BdOptions& options)
{
    return run_planned(plan_bd(options), bd_table_of);
}

Command add_bd(CLI::App& app)
{
    // CLI11 keeps references to these fields and fills them when it parses, after this function
    // has returned. The callback's copy of the shared_ptr keeps them alive until then and through
    // the run.
    auto bd = std::make_shared<BdOptions>();
    auto* cmd = app.add_subcommand(
        "bd", "BD-rate and BD-metric of each codec against an anchor, from a results file");
    cmd->add_option("results", bd->results, "The lab's results: a sweep's --csv or --json file")->required();
    cmd->add_option("--anchor", bd->anchor, "The curve the others are measured against (default jpeg)");
    // The accepted names come from the analysis, so a metric added to its list is accepted here
    // too. The default named in the help is plain text, to be kept in step with BdOptions.
    cmd->add_option("--metric", bd->metric, "The quality axis (default psnr; butteraugli is its 3-norm; jnd a study's scale, report --study; ciede2000, butteraugli and jnd are lower-is-better)")
        ->check(CLI::IsMember(bd::metric_names()));
    cmd->add_option("--method", bd->method,
                    "The interpolation: pchip (default), akima or cubic (Bjøntegaard's polynomial fit)")
        ->check(CLI::IsMember(bd_method_names()));
    add_resamples_option(*cmd, "--resamples,--bd-resamples", bd->resamples);
    cmd->add_option("--csv", bd->csv, "Write the table as CSV");
    cmd->add_option("--json", bd->json, "Write the table as a JSON array");
    return {cmd, [bd] { return bd_command(*bd); }};
}

} // namespace tarvelon::lab::commands
