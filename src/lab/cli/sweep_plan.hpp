// sweep's options, and the plan they are checked into before any row runs:
// its settings, targets, tables, shard and journal, pictures and outputs.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/corpus/row_plan.hpp"
#include "lab/outputs/tables.hpp"
#include "lab/run/sweep/sweep.hpp"
#include "lab/run/targets/targets.hpp"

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
    std::optional<std::string> metrics; // --metrics as given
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

// A sweep whose every option has been checked: what is left can fail only on
// what the files hold (a journal of another run, a cache folder) and on the
// rows themselves.
struct CheckedSweep {
    SweepOptions options; // as given
    // Its settings (factors, codecs, coder, generations, Butteraugli and the
    // other metrics, threads, repeats); no inputs yet.
    SweepPlan plan;
    std::vector<Target> targets;
    RowScope scope; // its shard, journal and resume
    std::vector<std::string> pictures; // the inputs', folders listed
};

// Every check sweep makes before it runs, in the order its refusals come:
// the settings, the targets and --matched, the shard and journal, --plot,
// --bd and --summary, the pictures, then the outputs (none over an input,
// --keep's names apart, each writable).
[[nodiscard]] Planned<CheckedSweep> plan_sweep(const SweepOptions& options);

} // namespace tarvelon::lab::commands
