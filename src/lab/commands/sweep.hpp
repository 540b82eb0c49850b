// tarvelon-lab sweep: every picture at every factor of the scheme and every
// quality of the codecs asked for, in parallel; the table on standard output,
// and the CSV, JSON, plots and kept files asked for.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/outputs/tables.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::commands {

struct SweepOptions {
    std::vector<std::string> inputs;      // pictures and folders of pictures, as given
    std::optional<std::string> factors;   // --factors as given; nothing when it was not
    std::vector<std::string> codecs;      // NAME:QUALITIES
    std::vector<std::string> targets;     // KIND=V1,V2,..., each --target as given
    std::string matched;                  // the matched tables' file (.csv or .json), when given
    std::string matched_anchor = "jpeg";
    std::string csv, json, plot, rd_plot; // the files to write, when given
    std::string keep;                     // the folder --keep writes into, when given
    bool butteraugli = false;
    unsigned jobs = 0; // 0: every core the process may use
    unsigned repeat = 1; // each row's coding, for the median of its timings
    bool rd_plot_pictures = false; // a line through each picture's points too
    bool rd_plot_bands = false;    // the mean curves' bands too
    // The BD table and the mean curves of the rows, as CSV or JSON by the
    // name's extension, when given; the BD table's anchor, metric and method.
    TableFiles tables;
    std::string scheme_coder = "effort=7"; // KEY=VALUE[,...], as given
    std::optional<std::string> shard; // K/N as given: part K of N of the pairs (an empty text is refused)
    std::string journal; // the JSON-lines file each row is appended to, when given
    bool resume = false; // go on with the journal of an earlier run
    unsigned journal_wait = 0; // seconds to wait for another run that holds the journal (0: refuse at once)
    // Rows kept across runs (run/cache.hpp), when given (--cache, else
    // TARVELON_LAB_CACHE); not used for a run that keeps files.
    std::string cache;
    unsigned generations = 1; // each setting coded again from its reconstruction, this many times in all
};

[[nodiscard]] int sweep_command(const SweepOptions& options);
[[nodiscard]] Command add_sweep(CLI::App& app);

} // namespace tarvelon::lab::commands
