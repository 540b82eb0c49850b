// tarvelon-lab scale: a study's answers as JND scales with their intervals,
// its observers screened, and (--metrics) each metric held against the scale.
#pragma once

#include "lab/cli/command.hpp"

namespace tarvelon::lab::commands {

[[nodiscard]] Command add_scale(CLI::App& app);

} // namespace tarvelon::lab::commands
