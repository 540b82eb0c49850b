// tarvelon-lab cache: what a folder of kept rows (sweep --cache) holds, and
// emptying it; and what the commands that use one share of it.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/results/row.hpp"

#include <string>
#include <vector>

namespace tarvelon::lab::commands {

// The folder given, else $TARVELON_LAB_CACHE; empty: no cache.
[[nodiscard]] std::string cache_folder(const std::string& given);

// "cache DIR: reused R of N rows", the line a run with a cache says.
[[nodiscard]] std::string cache_reuse_line(const std::vector<PairReport>& rows, const std::string& dir);

[[nodiscard]] Command add_cache(CLI::App& app);

} // namespace tarvelon::lab::commands
