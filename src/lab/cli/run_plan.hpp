// run's options, and the plan they are checked into before the picture is
// read: its one factor, the scheme's coder, the reconstruction's file.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/metrics/metric_set.hpp"
#include "lab/scheme/scheme_coder.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvelon::lab::commands {

struct RunOptions {
    std::string picture;
    std::string factor = "2";
    std::string out; // the reconstruction, when given
    bool json = false;
    bool butteraugli = false;
    std::optional<std::string> metrics; // --metrics as given
    std::string scheme_coder = "effort=7"; // KEY=VALUE[,...], as given
    unsigned repeat = 1; // the coding, for the median of its timings
};

struct CheckedRun {
    RunOptions options; // as given, but Butteraugli set where --metrics names it
    std::uint16_t factor = 0;
    CoderSettings coder;
    MetricSet metrics;
};

// --metrics a list of metrics, --factor one factor (not a list nor a range),
// --scheme-coder's settings, and --out neither the picture nor a file that
// cannot be written.
[[nodiscard]] Planned<CheckedRun> plan_run(const RunOptions& options);

} // namespace tarvelon::lab::commands
