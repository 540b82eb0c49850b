// merge's options, and the plan they are checked into before any part is
// read: the files to write.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/outputs/tables.hpp"

#include <string>
#include <vector>

namespace tarvelon::lab::commands {

struct MergeOptions {
    std::vector<std::string> parts; // journals (--journal) or JSON results (--json) of the run's shards
    std::string csv, json, rd_plot;
    bool rd_plot_pictures = false;
    bool rd_plot_bands = false;    // the mean curves' bands too
    TableFiles tables;
    bool allow_missing = false;
};

struct CheckedMerge {
    MergeOptions options; // as given
};

// No file written over a part, --bd and --summary named for their forms
// (.csv or .json).
[[nodiscard]] Planned<CheckedMerge> plan_merge(const MergeOptions& options);

} // namespace tarvelon::lab::commands
