// tarvelon-lab compare: the metrics between two pictures of one size, and a
// heat map of their error.
#pragma once

#include "lab/cli/command.hpp"

#include <optional>
#include <string>

namespace tarvelon::lab::commands {

struct CompareOptions {
    std::string reference, distorted; // in that order: Butteraugli is not symmetric
    std::string diff; // the heat map, when given
    bool json = false;
    bool butteraugli = false;
    std::optional<std::string> metrics; // --metrics as given
};

[[nodiscard]] int compare_command(const CompareOptions& options);
[[nodiscard]] Command add_compare(CLI::App& app);

} // namespace tarvelon::lab::commands
