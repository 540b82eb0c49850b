// Aggregates of a sample of numbers as comparisons print them: the median,
// percentiles and the geometric mean, beside the arithmetic mean.
#pragma once

#include <optional>
#include <span>

namespace tarvelon::lab::stats {

// The p-quantile (p in [0, 1]) of the values, interpolated linearly between
// the order statistics at (n − 1)·p (numpy's default, Hyndman and Fan's
// type 7); none of no values.
[[nodiscard]] std::optional<double> percentile(std::span<const double> values, double p);
[[nodiscard]] std::optional<double> median(std::span<const double> values);
// exp of the mean log; none of no values or when one is not positive, where
// it is not defined.
[[nodiscard]] std::optional<double> geometric_mean(std::span<const double> values);

} // namespace tarvelon::lab::stats
