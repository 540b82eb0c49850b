// tarvelon-lab report: a sweep written as a folder with a page to look at in
// a browser. The options are the page's (lab/page/report.hpp), which writes it.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/cli/report_plan.hpp"

#include <optional>
#include <string>

namespace tarvelon::lab::commands {

// The options' plan (cli/report_plan.hpp), then the report. `factors`:
// --factors as given, nothing when it was not.
[[nodiscard]] int report_command(const page::ReportArgs& options, const std::optional<std::string>& factors);
[[nodiscard]] Command add_report(CLI::App& app);

} // namespace tarvelon::lab::commands
