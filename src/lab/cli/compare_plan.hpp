// compare's options, and the plan they are checked into before either
// picture is read.
#pragma once

#include "lab/cli/command.hpp"

#include <string>

namespace tarvelon::lab::commands {

struct CompareOptions {
    std::string reference, distorted; // in that order: Butteraugli is not symmetric
    std::string diff; // the heat map, when given
    bool json = false;
    bool butteraugli = false;
};

struct CheckedCompare {
    CompareOptions options; // as given
};

// --diff neither picture nor a file that cannot be written.
[[nodiscard]] Planned<CheckedCompare> plan_compare(const CompareOptions& options);

} // namespace tarvelon::lab::commands
