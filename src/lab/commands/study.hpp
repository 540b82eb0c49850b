// tarvelon-lab study: a subjective study of the lab's pictures, its file
// made from a report (create), served to observers (serve), looked at
// (status, export) and answered by simulated observers (simulate).
#pragma once

#include "lab/cli/command.hpp"

namespace tarvelon::lab::commands {

[[nodiscard]] Command add_study(CLI::App& app);

} // namespace tarvelon::lab::commands
