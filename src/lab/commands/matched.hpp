// tarvelon-lab matched: the tables at matched rate or quality of a results
// file's target rows (sweep --target): per target and codec, the means over
// the pictures, how many reached the target, and the comparison with an
// anchor; on standard output, and as CSV and JSON when asked.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/cli/matched_plan.hpp"

namespace tarvelon::lab::commands {

// The options' plan (cli/matched_plan.hpp), then the tables.
[[nodiscard]] int matched_command(const MatchedOptions& options);
[[nodiscard]] Command add_matched(CLI::App& app);

} // namespace tarvelon::lab::commands
