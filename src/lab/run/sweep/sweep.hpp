// The sweep as a library: every picture of a plan at every setting, over a
// pool of threads, into rows in a fixed order that does not depend on the
// number of threads. `tarvelon-lab sweep` prints and writes the rows; a sink
// sees each row as it is done, with the pictures it came from, so that what a
// row produced can be written out without keeping every picture in memory.
#pragma once

#include "imageio/picture.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/metrics/metric_set.hpp"
#include "lab/run/cache.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/scheme/scheme_coder.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvelon::lab {

// A picture of the sweep, read once; one that cannot be read carries the
// reason and fails all its rows with it.
struct SweepInput {
    std::string name;
    imageio::Picture picture;
    std::string error; // empty when the picture was read: the reader's reason, without the name
};

// Reads each named picture; with `needed`, only those it marks (the others
// stay empty, without an error).
[[nodiscard]] std::vector<SweepInput> read_inputs(const std::vector<std::string>& names,
                                                  const std::vector<bool>& needed = {});

// What the sweep says of its pictures before it runs, one line each: "NAME:
// REASON" for one that cannot be read, "NAME: read with changes: NOTES" for
// one its reader converted.
[[nodiscard]] std::vector<std::string> input_lines(const std::vector<SweepInput>& inputs);

struct SweepPlan {
    std::vector<SweepInput> inputs;
    std::vector<std::uint16_t> factors;    // the scheme's
    std::vector<codecs::Setting> codecs;   // each with its qualities
    CoderSettings coder;                   // how the scheme's rows code their files
    bool butteraugli = false;
    // The other metrics each row measures (its Butteraugli bit follows
    // `butteraugli`).
    MetricSet metrics;
    // Threads in all; 0 means every core the process may use. Rows run in
    // parallel; when there are fewer rows than threads, each row's metrics
    // share out the rest.
    unsigned jobs = 0;
    // Each row codes and decodes this many times; its timings are the medians.
    unsigned repeat = 1;
    // The rows to run, by their index in the whole plan (see row_count),
    // ascending; every row when unset. A shard's, or those a journal lacks.
    std::optional<std::vector<std::size_t>> rows;
    // Each setting codes the picture, then its own reconstruction, this many
    // times in all: one row a generation, each measured against the picture.
    unsigned generations = 1; // 1 to max_generations
    // Set from elsewhere to stop the sweep: no row starts once it is true, the
    // rows under way finish, and run_sweep returns. The rows that did not run
    // come back as default rows, without a sink call; only the sink knows
    // which ran. Unset: the sweep runs to its end.
    const std::atomic<bool>* cancel = nullptr;
    // Rows kept by earlier runs (run/cache.hpp): a setting whose asked rows
    // are all there is taken from it, the others are computed and kept.
    // `picture_keys` holds each input's fingerprint (file_fingerprint, or
    // picture_fingerprint of one without a file), by input; an input
    // without one is never looked up.
    const RowCache* cache = nullptr;
    std::vector<std::string> picture_keys;
    // A cached row's sink call has its pictures too (the report's page shows
    // them): its setting codes its picture again, without measuring
    // (row_pictures in run/evaluate.hpp). Unset, the sink gets none.
    bool cached_pictures = false;
};

inline constexpr unsigned max_generations = 100;

// What one row produced, handed to the sink as soon as the row is done.
struct RowOutput {
    std::size_t index;                   // the row's place in the whole plan (0-based)
    const PairReport& row;
    const imageio::Picture& original;    // empty when the picture could not be read
    const imageio::Picture& decoded;     // empty when the row failed
    std::span<const std::uint8_t> encoded; // a codec's file, or the scheme's coded form's
};

// Called from the worker threads, at most once a row, in no set order: it
// must be safe to call from several threads at once.
using RowSink = std::function<void(const RowOutput&)>;

// Rows in the order: per picture (in the plan's order), the factors in the
// order given, then each codec's qualities in the order given, each setting's
// generations one after the other. A later generation's row needs the ones
// before it: asked for alone, they are run again and not given. row_count is
// the whole plan's, whatever `rows` says; run_sweep gives the rows `rows`
// names, in that order. The workers take them costliest first (row_cost.hpp:
// pixels times the setting's weight), ties in that order.
[[nodiscard]] std::size_t row_count(const SweepPlan& plan);
// Which pictures the rows of `rows` need, by the plan's settings (its
// inputs may be still unread).
[[nodiscard]] std::vector<bool> pictures_needed(const SweepPlan& plan, std::size_t pictures);
[[nodiscard]] std::vector<PairReport> run_sweep(const SweepPlan& plan, const RowSink& sink = {});
// What a row of the plan measures, on `threads` of its own.
[[nodiscard]] MeasureOptions row_options(const SweepPlan& plan, unsigned threads);

// run_sweep of pictures not yet read: plan.inputs hold their names, and the
// sweep's own threads read those its rows need (as read_inputs would, each
// picture once) while the rows run: a picture's rows start as soon as it is
// read, the costliest first by the size its header gives, and a picture is
// read only when the memory budget has room for it beside the rows under
// way (run/sweep/feed.hpp). Once every picture is read, `read` is called,
// once, from the sweep's thread that read the last (to say what input_lines
// says; sink calls may have come before it, and run beside it); what it
// throws stops the sweep (no row starts after it) and is thrown here.
// Under an address-space limit the pictures are read one after another on
// this thread, then `read` is called, before the threads start, which then
// fit the rows in it.
[[nodiscard]] std::vector<PairReport> read_and_sweep(SweepPlan& plan, const std::function<void()>& read,
                                                     const RowSink& sink = {});

} // namespace tarvelon::lab
