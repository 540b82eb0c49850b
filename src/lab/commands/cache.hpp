// tarvelon-lab cache: what a folder of kept rows (sweep --cache) holds, and
// emptying it (what the commands that use one share of it is run/cache.hpp's).
#pragma once

#include "lab/cli/command.hpp"

namespace tarvelon::lab::commands {

[[nodiscard]] Command add_cache(CLI::App& app);

} // namespace tarvelon::lab::commands
