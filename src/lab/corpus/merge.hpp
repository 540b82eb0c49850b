// Joining the parts of a sharded run (their journals or JSON results, which
// record the run's header alike) into the run's one set of rows, in the order
// an unsharded run gives them. The parts must be of one run: the same
// command, arguments and lab version but for the shard. Each of the run's
// pairs must be in exactly one part: pairs in two parts are refused, and so
// are pairs in none unless missing ones are allowed.
#pragma once

#include "lab/corpus/journal.hpp"
#include "lab/results/results.hpp"
#include "lab/results/read/results_read.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

struct MergedRun {
    results::Record header; // the first part's
    std::vector<std::string> pictures;
    std::optional<std::string> factors; // as given to the run
    std::vector<std::string> codecs;    // as given
    bool butteraugli = false;
    SweepPlan plan;                     // its settings (no inputs)
    std::vector<PairReport> rows;       // in the run's row order
    std::vector<std::size_t> indices;   // each row's index in the whole run
    std::size_t planned = 0;            // rows of the whole run
};

// Nothing, with the one line to say in `why`, when the parts cannot be read
// (`status` 3) or are not the parts of one run (2).
[[nodiscard]] std::optional<MergedRun> merge_parts(const std::vector<std::string>& parts, bool allow_missing,
                                                   std::string& why, int& status);

// The header the parts' whole run records in its JSON results (no shard): the
// sweep's, as the unsharded sweep's results record it.
[[nodiscard]] RunHeader whole_run_header(const MergedRun& m);

} // namespace tarvelon::lab
