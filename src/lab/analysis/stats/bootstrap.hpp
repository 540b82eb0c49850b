// The confidence interval of a mean by percentile bootstrap: the sample is
// drawn again with replacement, as many values as it has, `resamples` times;
// the interval runs between the (1 − level)/2 and (1 + level)/2 quantiles of
// the resamples' means. The draws come from a generator with a fixed seed
// and a rule of its own (not the standard library's distributions, which
// differ between implementations), so an interval is the same number on
// every run and machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>

namespace tarvelon::lab::stats {

struct Interval {
    double low = 0;
    double high = 0;
};

// The most resamples asked for: beyond this an interval's Monte-Carlo error
// is far below any figure printed, and only the time grows.
inline constexpr std::size_t max_resamples = 1'000'000;
// The least values an interval is drawn from: of one or two values the
// resamples' means say nothing of the spread worth a figure.
inline constexpr std::size_t min_values = 3;

// Which value the i-th draw of a resample takes: uniform over [0, n), from a
// 64-bit Mersenne Twister (fully defined by the language) by rejection, so
// that no value is favoured.
class Draws {
public:
    explicit Draws(std::uint64_t seed) : bits_(seed) {}
    [[nodiscard]] std::size_t next(std::size_t n);

private:
    std::mt19937_64 bits_;
};

inline constexpr std::uint64_t default_seed = 0x7a3c'59e1'0b4d'2f86;

// None of fewer than min_values values, or of no resamples.
[[nodiscard]] std::optional<Interval> mean_interval(std::span<const double> values, std::size_t resamples,
                                                    double level = 0.95,
                                                    std::uint64_t seed = default_seed);

} // namespace tarvelon::lab::stats
