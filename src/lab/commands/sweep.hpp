// tarvelon-lab sweep: every picture at every factor of the scheme and every
// quality of the codecs asked for, in parallel; the table on standard output,
// and the CSV, JSON, plots and kept files asked for.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/cli/sweep_plan.hpp"

namespace tarvelon::lab::commands {

// The options' plan (cli/sweep_plan.hpp), then the sweep.
[[nodiscard]] int sweep_command(const SweepOptions& options);
[[nodiscard]] Command add_sweep(CLI::App& app);

} // namespace tarvelon::lab::commands
