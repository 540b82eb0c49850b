// tarvelon-lab matched: its command-line options, and its plan run.
#include "lab/commands/matched.hpp"

#include "lab/analysis/matched.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/tables.hpp"
#include "lab/results/read/results_read.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <variant>

namespace tarvelon::lab::commands {

namespace {

// The results read, their tables printed and written in the forms asked for.
int matched_tables_of(const CheckedMatched& plan)
{
    const MatchedOptions& o = plan.options;
    // The braces fill the table's options by position: the anchor, then the targets.
    return results_table<matched::Table>(
        o.results, o.csv, o.json, [&](const results::Results& r) { return matched::table(r, {o.anchor, o.targets}); },
        [](const matched::Table& t) {
            // By position too: the CSV, the JSON, then the text to print.
            return TableForms{matched::table_csv(t), matched::table_json(t), matched::table_text(t)};
        });
}

} // namespace

int matched_command(const MatchedOptions& options)
{
    return run_planned(plan_matched(options), matched_tables_of);
}

Command add_matched(CLI::App& app)
{
    auto m = std::make_shared<MatchedOptions>();
    auto* cmd = app.add_subcommand(
        "matched", "Codecs compared at matched rate or quality, from a results file's --target rows");
    cmd->add_option("results", m->results, "The lab's results: a sweep's --csv or --json file with --target rows")
        ->required();
    // Each --target takes one value and repeats add up: "--target bpp=0.5 --target bpp=1" gives
    // two targets in that order. Without the limit to one, "--target bpp=0.5 run.csv" could take
    // the results file as a second target.
    cmd->add_option("--target", m->targets, "The target to tabulate, e.g. bpp=0.5 (again for another; default: all)")
        ->type_name("KIND=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    cmd->add_option("--anchor", m->anchor, "The codec the others are compared with (default jpeg)");
    cmd->add_option("--csv", m->csv, "Write the tables as CSV");
    cmd->add_option("--json", m->json, "Write the tables as a JSON array");
    // The callback owns the options along with this function's `m`, so the fields bound above
    // still exist when the parser fills them and when the command reads them.
    return {cmd, [m] { return matched_command(*m); }};
}

} // namespace tarvelon::lab::commands
