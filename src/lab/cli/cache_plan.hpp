// cache's options, and the plan they are checked into: the folder to show
// or empty.
#pragma once

#include "lab/cli/command.hpp"

#include <string>

namespace tarvelon::lab::commands {

struct CacheOptions {
    std::string stats, clear; // the folder, given to one of them
};

struct CheckedCache {
    std::string dir;
    bool clear = false; // empty it, rather than show what it holds
};

// The folder given a folder.
[[nodiscard]] Planned<CheckedCache> plan_cache(const CacheOptions& options);

} // namespace tarvelon::lab::commands
