// tarvelon-lab bd: the BD table of a results file (the lab's CSV or JSON):
// every codec and the scheme against an anchor, per picture and over the
// pictures; the table on standard output, and its CSV and JSON when asked.
#pragma once

#include "lab/cli/bd_plan.hpp"
#include "lab/cli/command.hpp"

namespace tarvelon::lab::commands {

// The options' plan (cli/bd_plan.hpp), then the table.
[[nodiscard]] int bd_command(const BdOptions& options);
[[nodiscard]] Command add_bd(CLI::App& app);

} // namespace tarvelon::lab::commands
