// tarvelon-lab merge: a sharded run's parts (journals or JSON results) joined
// into the run's one set of rows, in the order an unsharded run gives them; the table
// on standard output, and the CSV, JSON, RD plot, BD table and mean curves
// asked for.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/cli/merge_plan.hpp"

namespace tarvelon::lab::commands {

// The options' plan (cli/merge_plan.hpp), then the parts joined.
[[nodiscard]] int merge_command(const MergeOptions& options);
[[nodiscard]] Command add_merge(CLI::App& app);

} // namespace tarvelon::lab::commands
