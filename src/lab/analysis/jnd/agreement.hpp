// How far a metric agrees with a subjective scale, as image-quality papers
// report it: Spearman's and Kendall's rank correlations, and Pearson's
// after a monotone four-parameter logistic from the metric to the scale
//
//     f(x) = β2 + (β1 − β2) / (1 + exp(−(x − β3) / |β4|)),
//
// fitted by least squares through NLopt; each with a percentile-bootstrap
// interval over the images. Two metrics' correlations with one scale are
// compared by the test of Meng, Rosenthal and Rubin (1992) for correlated
// correlations, which takes their correlation with each other into account.
#pragma once

#include "lab/analysis/jnd/scale_intervals.hpp"

#include <optional>
#include <span>

namespace tarvelon::lab::jnd {

// Spearman's ρ of the ranks (ties at their mean rank); none of fewer than
// three values or when either side is constant.
[[nodiscard]] std::optional<double> spearman(std::span<const double> x, std::span<const double> y);
// Kendall's τ-b (ties in either side corrected); none as spearman.
[[nodiscard]] std::optional<double> kendall(std::span<const double> x, std::span<const double> y);
[[nodiscard]] std::optional<double> pearson(std::span<const double> x, std::span<const double> y);

struct Logistic {
    double b1 = 0, b2 = 0, b3 = 0, b4 = 1;
    [[nodiscard]] double operator()(double x) const;
};
// The least-squares logistic of y on x, none of fewer than four values.
[[nodiscard]] std::optional<Logistic> fit_logistic(std::span<const double> x, std::span<const double> y);

struct Correlation {
    double value = 0;
    std::optional<Interval> interval;
};

struct Agreement {
    std::size_t images = 0;
    std::optional<Correlation> srocc;
    std::optional<Correlation> krocc;
    std::optional<Correlation> plcc;  // after the logistic
};

// metric[i] against scale[i]; the intervals resample the images `resamples`
// times (seeded, as the scale's).
[[nodiscard]] Agreement agreement(std::span<const double> metric, std::span<const double> scale,
                                  std::size_t resamples, std::uint64_t seed);

struct MengTest {
    double z = 0;
    double p = 1;
};
// r1 and r2: the two metrics' correlations with the scale; r12: theirs with
// each other; n: the images. Both correlations should be oriented alike
// (a metric where more is better is negated first).
[[nodiscard]] std::optional<MengTest> meng_rosenthal_rubin(double r1, double r2, double r12, std::size_t n);

} // namespace tarvelon::lab::jnd
