// A design that learns: the next comparisons chosen by what their answers
// are expected to tell about the scale, given the answers so far.
//
// The scale's posterior is approximated by a Gaussian (Laplace's method)
// about the current fit: its mean the fitted values, its precision the
// likelihood's curvature there (jnd::pair_curvatures) plus a broad prior on
// every value, so that an image no answer reaches yet has a mean and a
// spread too. A pair's worth is the expected information gain of one
// answer, as the active-sampling method of Mikhailiuk et al. (ASAP) scores
// it: the entropy of the answer's predictive probability less its expected
// entropy over the posterior of the pair's difference. A batch is picked
// greedily, each chosen pair's expected answer folded into the posterior
// before the next is scored, so that a batch spreads over what is unsure.
// The selective mode scores only a draw of the candidates weighted towards
// near-equal pairs (by min(p, 1 − p)), as ASAP's does to save time.
//
// Pure: answers and a fit in, pairs out; the same inputs and seed give the
// same pairs.
#pragma once

#include "lab/analysis/jnd/scale_fit.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvelon::lab::study {

// A pair of one source's images (indices into the problem's images), a < b.
struct CandidatePair {
    std::uint32_t a = 0, b = 0;
    friend bool operator==(const CandidatePair&, const CandidatePair&) = default;
};

struct DesignOptions {
    double prior_mean = 1; // JND: where an image no answer reaches is taken to be
    double prior_sd = 2;   // and how unsure that is; also the prior every value gets
    bool selective = false;
    std::size_t evaluated = 64; // selective: candidates scored per pick
    std::uint64_t seed = 1;
};

// The Gaussian about a fit, one block per source over its test images.
struct Posterior {
    std::vector<double> mean;        // per image (a source's 0)
    std::vector<int> block;          // per image: its source's block, −1 for a source
    std::vector<int> slot;           // per image: its row in the block
    std::vector<std::vector<double>> covariance; // per block, row-major
    std::vector<std::size_t> size;   // per block: its rows
};

// The posterior of the answers of one kind (plain or boosted, each on its
// own scale) about `fit` of them.
[[nodiscard]] Posterior posterior(const jnd::Problem& problem, const jnd::Fit& fit, jnd::Answers answers,
                                  const DesignOptions& options);

// The expected information gain (nats) of one answer about a pair whose
// difference is believed N(mean, variance).
[[nodiscard]] double information_gain(double mean, double variance);

// The pairs a design chooses from: every pair the fixed plan asks, and each
// image against its `neighbours` nearest in rate among its source's images
// (the source itself counted as the highest rate), each pair once. Bounded:
// at most the plan's pairs plus `neighbours` per image.
[[nodiscard]] std::vector<CandidatePair> candidate_pairs(const std::vector<jnd::Image>& images,
                                                         const std::vector<double>& rates,
                                                         const std::vector<CandidatePair>& planned,
                                                         std::size_t neighbours);

// `count` distinct candidates (fewer when there are fewer), best first.
// The posterior is left as it is expected to be once they are answered, so
// that batches handed out before the next fit spread over what is still
// unsure rather than repeat each other. `round` varies the selective mode's
// draw from batch to batch.
[[nodiscard]] std::vector<CandidatePair> choose(Posterior& posterior, const std::vector<CandidatePair>& candidates,
                                                std::size_t count, const DesignOptions& options, std::uint64_t round = 0);

} // namespace tarvelon::lab::study
