// tarvelon-lab bd: its body and its command-line options.
#include "lab/commands/bd.hpp"

#include "lab/analysis/bd/bd_table.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/outputs/tables.hpp"
#include "lab/results/read/results_read.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <variant>

namespace tarvelon::lab::commands {

int bd_command(const BdOptions& o)
{
    if (output_over_input({o.results}, {o.csv, o.json}))
        return status_input;
    if (const int refused = check_outputs({{"--csv", o.csv}, {"--json", o.json}}))
        return refused;
    return results_table<bd::Table>(
        o.results, o.csv, o.json,
        [&](const results::Results& r) { return bd::table(r, bd_options(o.anchor, o.metric, o.method, o.resamples)); },
        [](const bd::Table& t) { return TableForms{bd::table_csv(t), bd::table_json(t), bd::table_text(t)}; });
}

Command add_bd(CLI::App& app)
{
    auto bd = std::make_shared<BdOptions>();
    auto* cmd = app.add_subcommand(
        "bd", "BD-rate and BD-metric of each codec against an anchor, from a results file");
    cmd->add_option("results", bd->results, "The lab's results: a sweep's --csv or --json file")->required();
    cmd->add_option("--anchor", bd->anchor, "The curve the others are measured against (default jpeg)");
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
