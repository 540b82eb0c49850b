// tarvelon-lab merge: a sharded run's parts (journals or JSON results) joined
// into the run's one set of rows, in the order an unsharded run gives them; the table
// on standard output, and the CSV, JSON, RD plot, BD table and mean curves
// asked for.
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

[[nodiscard]] int merge_command(const MergeOptions& options);
[[nodiscard]] Command add_merge(CLI::App& app);

} // namespace tarvelon::lab::commands
