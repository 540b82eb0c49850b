#include "lab/analysis/stats/bootstrap.hpp"

#include "lab/analysis/stats/aggregates.hpp"

#include <limits>
#include <vector>

namespace tarvelon::lab::stats {

std::size_t Draws::next(std::size_t n)
{
    // The draws above the last whole multiple of n the generator reaches
    // would favour the low values: they are drawn again.
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t surplus = (top % n + 1) % n; // 2^64 mod n
    for (;;) {
        const std::uint64_t x = bits_();
        if (x <= top - surplus)
            return static_cast<std::size_t>(x % n);
    }
}

std::optional<Interval> mean_interval(std::span<const double> values, std::size_t resamples, double level,
                                      std::uint64_t seed)
{
    const std::size_t n = values.size();
    if (n < min_values || resamples == 0)
        return std::nullopt;
    Draws draws(seed);
    std::vector<double> means(resamples);
    for (double& m : means) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += values[draws.next(n)];
        m = sum / static_cast<double>(n);
    }
    const double tail = (1 - level) / 2;
    return Interval{*percentile(means, tail), *percentile(means, 1 - tail)};
}

} // namespace tarvelon::lab::stats
