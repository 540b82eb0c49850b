// tarvelon-lab compare: the metrics between two pictures of one size, and a
// heat map of their error.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/cli/compare_plan.hpp"

namespace tarvelon::lab::commands {

// The options' plan (cli/compare_plan.hpp), then the metrics.
[[nodiscard]] int compare_command(const CompareOptions& options);
[[nodiscard]] Command add_compare(CLI::App& app);

} // namespace tarvelon::lab::commands
