// A scale's 95 % intervals by the percentile bootstrap: the answers are
// drawn again with replacement, by observer (each drawn observer's answers
// all come along: the default, since an observer's answers are not
// independent of each other) or by answer within each triplet (as the AIC-3
// papers resample), each resample fitted again from the whole data's fit.
// Resample i draws from its own seed, derived from the given one and i, so
// the intervals are the same bits on any number of threads, run to run.
#pragma once

#include "lab/analysis/jnd/scale_fit.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvelon::lab::jnd {

enum class ResampleUnit { observers, answers };

struct IntervalOptions {
    ResampleUnit unit = ResampleUnit::observers;
    std::size_t resamples = 1000;
    std::uint64_t seed = 0x5eed'a1c3'2024'0001;
    double level = 0.95;
    std::size_t threads = 1;
};

struct Interval {
    double low = 0;
    double high = 0;
};

// Per image, none where fewer than half the resamples gave it a value (an
// image whose answers come from one or two observers, say).
[[nodiscard]] std::vector<std::optional<Interval>> intervals(const Problem& problem, const Options& options,
                                                             const Fit& whole, const IntervalOptions& how);

// The problem with its answers drawn again: resample `index` of a run seeded
// with `seed`.
[[nodiscard]] Problem resample(const Problem& problem, ResampleUnit unit, std::uint64_t seed, std::size_t index);

} // namespace tarvelon::lab::jnd
