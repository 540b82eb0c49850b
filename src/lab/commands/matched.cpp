// tarvelon-lab matched: its body and its command-line options.
#include "lab/commands/matched.hpp"

#include "lab/analysis/matched.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"
#include "lab/outputs/tables.hpp"
#include "lab/results/read/results_read.hpp"
#include "lab/results/target_kinds.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <variant>

namespace tarvelon::lab::commands {

int matched_command(const MatchedOptions& o)
{
    // The targets asked for are targets, before the file is read.
    for (const std::string& t : o.targets) {
        std::string why;
        if (!parse_targets(t, true, why)) {
            say("--target: " + why);
            return status_input;
        }
    }
    if (!o.csv.empty() && !table_form("--csv", o.csv))
        return status_input;
    if (!o.json.empty() && !table_form("--json", o.json))
        return status_input;
    if (output_over_input({o.results}, {o.csv, o.json}))
        return status_input;
    if (const int refused = check_outputs({{"--csv", o.csv}, {"--json", o.json}}))
        return refused;
    return results_table<matched::Table>(
        o.results, o.csv, o.json, [&](const results::Results& r) { return matched::table(r, {o.anchor, o.targets}); },
        [](const matched::Table& t) {
            return TableForms{matched::table_csv(t), matched::table_json(t), matched::table_text(t)};
        });
}

Command add_matched(CLI::App& app)
{
    auto m = std::make_shared<MatchedOptions>();
    auto* cmd = app.add_subcommand(
        "matched", "Codecs compared at matched rate or quality, from a results file's --target rows");
    cmd->add_option("results", m->results, "The lab's results: a sweep's --csv or --json file with --target rows")
        ->required();
    cmd->add_option("--target", m->targets, "The target to tabulate, e.g. bpp=0.5 (again for another; default: all)")
        ->type_name("KIND=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    cmd->add_option("--anchor", m->anchor, "The codec the others are compared with (default jpeg)");
    cmd->add_option("--csv", m->csv, "Write the tables as CSV");
    cmd->add_option("--json", m->json, "Write the tables as a JSON array");
    return {cmd, [m] { return matched_command(*m); }};
}

} // namespace tarvelon::lab::commands
