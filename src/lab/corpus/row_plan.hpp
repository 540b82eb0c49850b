// Which rows of a sweep a run computes, and the run's whole set of rows again
// afterwards: its shard's rows (--shard K/N; all without), less those its
// journal holds already (--journal with --resume), run and appended to the
// journal as they complete; then the journal's and the new rows together in
// the sweep's row order, as an uninterrupted run would have given them.
#pragma once

#include "lab/corpus/journal.hpp"
#include "lab/corpus/shards.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

struct RowScope {
    std::optional<Shard> shard;
    std::string journal; // empty: none
    bool resume = false;
    unsigned journal_wait = 0; // seconds to wait for another run holding the journal
    std::function<void()> waiting; // called as that wait begins
};

class RowPlan {
public:
    // Before any picture is read: `plan` has its settings and one input per
    // name (unread). Sets plan.rows to the rows still to run. On refusal (a
    // journal of another run, or one that is not a journal: status 2) or a
    // journal that cannot be opened (status 3), `why` is the line to say.
    [[nodiscard]] static std::optional<RowPlan> make(const std::vector<std::string>& names, SweepPlan& plan,
                                                     const RowScope& scope, const RunHeader& header,
                                                     std::string& why, int& status);

    // Called for each row as it completes (from the sweep's threads).
    void completed(const PairReport& row);

    // The rows of the run's scope in the sweep's order: those of the journal
    // and `fresh` (run_sweep's result for plan.rows).
    [[nodiscard]] std::vector<PairReport> all(std::vector<PairReport> fresh) const;
    // The whole-plan index of each row all() gives.
    [[nodiscard]] const std::vector<std::size_t>& indices() const { return scope_rows_; }

    // Closes the journal; false, with the reason, when it could not be written.
    [[nodiscard]] bool finish(std::string& why);

    [[nodiscard]] const Journal* journal() const { return journal_.get(); }

private:
    std::vector<std::size_t> scope_rows_;             // ascending
    std::vector<std::optional<PairReport>> earlier_;  // by place in scope_rows_
    std::shared_ptr<Journal> journal_;
};

// Each row's pair in the plan's row order, named as pair_name names a row.
[[nodiscard]] std::vector<std::string> planned_pairs(const std::vector<std::string>& names,
                                                     const SweepPlan& plan);

// Each picture's file as a resumed run checks it, in the pictures' order, as
// a JSON array: "BYTES:HASH", its size and a 64-bit FNV-1a hash of its
// bytes (16 hex digits); "unreadable" for a file that cannot be read.
[[nodiscard]] std::string picture_files(const std::vector<std::string>& names);
// The same of fingerprints made already: file_fingerprints()'s, so that one
// read of each file serves both the header and the cache's keys ("" for one
// that could not be read), or a Python array's, which has no file
// (python/src/arrays.hpp).
[[nodiscard]] std::string picture_files_of(const std::vector<std::string>& fingerprints);

// The header a journal of this sweep records: what decides its rows, the
// pictures' files (picture_files) among it, so that a picture replaced
// since is not taken for the one the rows are of. `metrics` is
// metric_set_key()'s: recorded only when not empty.
[[nodiscard]] RunHeader sweep_header(const std::string& command, const std::vector<std::string>& names,
                                     const std::string& files, const std::optional<std::string>& factors,
                                     const std::vector<std::string>& codecs, const CoderSettings& coder,
                                     bool butteraugli, const std::optional<Shard>& shard,
                                     unsigned generations = 1, const std::string& metrics = {});

} // namespace tarvelon::lab
