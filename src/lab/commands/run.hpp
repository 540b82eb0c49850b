// tarvelon-lab run: one picture through the scheme at one factor, and its
// metrics as text or JSON.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/cli/run_plan.hpp"

namespace tarvelon::lab::commands {

// The options' plan (cli/run_plan.hpp), then the run.
[[nodiscard]] int run_command(const RunOptions& options);
[[nodiscard]] Command add_run(CLI::App& app);

} // namespace tarvelon::lab::commands
