/*
 * Reduces a sample to one figure, by sorting a copy of it or by summing its logarithms; the median
 * is the percentile at one half.
 */
#include "lab/analysis/stats/aggregates.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvelon::lab::stats {

std::optional<double> percentile(std::span<const double> values, double p)
{
    if (values.empty())
        return std::nullopt;
    std::vector<double> v(values.begin(), values.end());
    std::sort(v.begin(), v.end());
    const double h = static_cast<double>(v.size() - 1) * p;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    // The last value, at p = 1 or in a sample of one, has no upper neighbour. Four values at p =
    // 0.5 give h = 1.5, halfway between v[1] and v[2].
    if (lo + 1 >= v.size())
        return v.back();
    // a + t·(b − a) gives a itself when a == b, so equal values stay exact.
    return v[lo] + (h - static_cast<double>(lo)) * (v[lo + 1] - v[lo]);
}

std::optional<double> median(std::span<const double> values)
{
    return percentile(values, 0.5);
}

std::optional<double> geometric_mean(std::span<const double> values)
{
    if (values.empty())
        return std::nullopt;
    double logs = 0;
    for (const double x : values) {
        // Negated so that NaN is refused too.
        if (!(x > 0))
            return std::nullopt;
        logs += std::log(x);
    }
    return std::exp(logs / static_cast<double>(values.size()));
}

} // namespace tarvelon::lab::stats
