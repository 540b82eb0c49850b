// tarvelon-lab matched: the tables at matched rate or quality of a results
// file's target rows (sweep --target): per target and codec, the means over
// the pictures, how many reached the target, and the comparison with an
// anchor; on standard output, and as CSV and JSON when asked.
#pragma once

#include "lab/cli/command.hpp"

#include <string>
#include <vector>

namespace tarvelon::lab::commands {

struct MatchedOptions {
    std::string results; // the file read
    std::vector<std::string> targets; // the targets tabulated; every one when empty
    std::string anchor = "jpeg";
    std::string csv, json; // the files to write, when given
};

[[nodiscard]] int matched_command(const MatchedOptions& options);
[[nodiscard]] Command add_matched(CLI::App& app);

} // namespace tarvelon::lab::commands
