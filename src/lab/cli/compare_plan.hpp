// compare's options, and the plan they are checked into before either
// picture is read.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/metrics/metric_set.hpp"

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

struct CheckedCompare {
    CompareOptions options; // as given, but Butteraugli set where --metrics names it
    MetricSet metrics;
};

// --metrics a list of metrics, and --diff neither picture nor a file that
// cannot be written.
[[nodiscard]] Planned<CheckedCompare> plan_compare(const CompareOptions& options);

} // namespace tarvelon::lab::commands
