// Scale values in JND units from triplet answers (Thurstone's case V, as the
// AIC-3 method scales its plain and boosted triplet comparisons).
//
// Each answer says which of two test images of one source looked the more
// distorted beside that source. With d the images' distortions (a source's
// own d pinned at 0), the model is
//
//     P(left judged more distorted) = Φ(z·(d_L − d_R)),   z = Φ⁻¹(0.75),
//
// so that a difference of 1 is answered right 75 % of the time: one JND. A
// "not sure" counts half to each side. Boosted answers see the images
// through h(d) = γ1·d + γ2·d², one such mapping per source and codec
// (γ1 > 0, γ2 ≥ 0: increasing over d ≥ 0), fitted jointly with the plain
// answers; boosted answers alone give values in boosted units.
//
// The fit maximises the binomial log-likelihood, by default with the prior
// of Pérez-Ortiz and Mantiuk's pairwise-comparison toolbox added (each
// fitted difference scored by the likelihood that every compared pair's
// counts, unanimous ones moved one vote inward, would give it; −ln(prior +
// 0.1) added), which keeps a unanimous pair's difference finite. The
// optimiser is NLopt's L-BFGS with the bounds above. A source's images are
// compared only among themselves, so each source is fitted on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvelon::lab::jnd {

// Φ⁻¹(0.75): the scale's unit.
inline constexpr double jnd_z = 0.67448975019608171;

struct Image {
    std::size_t source = 0;       // which source's scale it is on
    bool is_source = false;       // the source itself: pinned at 0
    std::size_t group = 0;        // its source–codec pair (for the boosted mapping); unused for a source
};

// One observer's answer to one triplet.
struct Answer {
    std::uint32_t left = 0;  // indices into Problem::images
    std::uint32_t right = 0;
    bool boosted = false;
    float vote = 0;          // 1 left judged more distorted, 0 right, 0.5 not sure
    std::uint32_t observer = 0;
};

struct Problem {
    std::vector<Image> images;
    std::size_t groups = 0;  // one past the largest Image::group
    std::vector<Answer> answers;
};

enum class Answers { plain, boosted, joint };

struct Options {
    Answers answers = Answers::joint;
    bool prior = true;
};

// The largest value a scale takes: far beyond what triplets can measure
// (91 % of answers tell 2 JND apart), only a bound for the optimiser.
inline constexpr double max_jnd = 20;

struct Fit {
    // Per image: its value, none when no answer used reaches it (or, without
    // the prior, when unanimous answers leave it unbounded).
    std::vector<std::optional<double>> jnd;
    // Per source–codec group: γ1 and γ2 of its boosted mapping (joint fits
    // of groups with boosted answers only).
    std::vector<std::optional<std::pair<double, double>>> mapping;
    // Without the prior: the unanimous pairs that leave a value unbounded
    // (image indices, the first the one every answer judged more distorted).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> unanimous;
    double log_likelihood = 0;
};

// Answers whose indices are out of range or that compare images of two
// sources are a caller's error: std::invalid_argument.
[[nodiscard]] Fit fit(const Problem& problem, const Options& options);

// Starting values from an earlier fit of the same problem (a bootstrap
// resample's fit starts from the whole data's): same answer as fit(), fewer
// steps.
[[nodiscard]] Fit fit(const Problem& problem, const Options& options, const Fit& start);

// An answer's log-likelihood under a fit of the given answers (a boosted one
// through its groups' mappings in a joint fit); none when the fit has no
// value for one of its images, or does not use answers of its kind.
[[nodiscard]] std::optional<double> answer_log_likelihood(const Problem& problem, const Fit& fit, Answers answers,
                                                          const Answer& a);

// The negative log-likelihood's curvature at a fit, pair by pair: for each
// pair of images the answers of one kind compared (plain or boosted, read
// alone: not through the mapping), the second derivative by the difference
// of their values. The likelihood's Hessian by the values is the sum over
// the pairs of h·(e_a − e_b)(e_a − e_b)ᵀ (a source's e is 0: it is pinned).
// Pairs with an image the fit has no value for are left out; joint answers
// are a caller's error (std::invalid_argument).
struct PairCurvature {
    std::uint32_t a = 0, b = 0;
    double curvature = 0;
};
[[nodiscard]] std::vector<PairCurvature> pair_curvatures(const Problem& problem, const Fit& fit, Answers answers);

// The boosted value's plain value: the d ≥ 0 with γ1·d + γ2·d² = b.
[[nodiscard]] double plain_of_boosted(double b, double gamma1, double gamma2);

} // namespace tarvelon::lab::jnd
