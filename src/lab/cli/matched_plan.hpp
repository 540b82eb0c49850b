// matched's options, and the plan they are checked into before the results
// file is read: the targets asked for and the files to write.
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

struct CheckedMatched {
    MatchedOptions options; // as given
};

// Each --target a target and none twice, --csv and --json named for their forms (.csv or
// .json), neither the results file nor files that cannot be written.
[[nodiscard]] Planned<CheckedMatched> plan_matched(const MatchedOptions& options);

} // namespace tarvelon::lab::commands
