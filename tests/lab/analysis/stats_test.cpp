// The aggregates and the bootstrap's interval: a table of worked cases, and
// the interval against a bootstrap of the test's own (another generator, its
// own quantile by sorting) within the Monte-Carlo error of 10000 resamples.
#include "lab/analysis/stats/aggregates.hpp"
#include "lab/analysis/stats/bootstrap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

namespace stats = tarvelon::lab::stats;

TEST(Aggregates, WorkedCases)
{
    struct Case {
        std::vector<double> values;
        std::optional<double> median, p10, p90, geometric;
    };
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {{7}, 7, 7, 7, 7},
        {{4, 1, 2}, 2, 1.2, 3.6, 2},
        {{1, 2, 3, 4}, 2.5, 1.3, 3.7, std::pow(24.0, 0.25)},
        // Not defined of a value that is not positive.
        {{-1, 3, 5}, 3, -0.2, 4.6, std::nullopt},
        {{0, 8}, 4, 0.8, 7.2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.size());
        const auto check = [](std::optional<double> got, std::optional<double> want) {
            ASSERT_EQ(got.has_value(), want.has_value());
            if (want) {
                EXPECT_NEAR(*got, *want, 1e-12);
            }
        };
        check(stats::median(c.values), c.median);
        check(stats::percentile(c.values, 0.1), c.p10);
        check(stats::percentile(c.values, 0.9), c.p90);
        check(stats::geometric_mean(c.values), c.geometric);
    }
}

// Made-up per-picture BD-rates with one outlier picture, as real sets have.
const std::vector<double> bd_rates{-31.2, -28.4, -35.9, -12.0, -30.5, -27.7, -33.1, -29.8, -26.0, -34.4, 4.5, -30.1};

TEST(Bootstrap, AgreesWithAnIndependentBootstrap)
{
    const std::size_t b = 10000;
    const std::size_t n = bd_rates.size();
    std::mt19937 other(12345);
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    std::vector<double> means(b);
    for (double& m : means) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += bd_rates[pick(other)];
        m = sum / static_cast<double>(n);
    }
    std::sort(means.begin(), means.end());
    const double lo = means[static_cast<std::size_t>(0.025 * (b - 1))];
    const double hi = means[static_cast<std::size_t>(0.975 * (b - 1))];
    // The standard error of a 2.5 % quantile of 10000 draws is about 0.027
    // of the means' spread (sqrt(p(1 − p)/B) over the normal density there);
    // both bootstraps err, so 6 such errors of each bound is a margin that
    // a wrong rule (a wrong level, resampling n − 1, no replacement) exceeds.
    const double mean = std::accumulate(means.begin(), means.end(), 0.0) / static_cast<double>(b);
    double var = 0;
    for (const double m : means)
        var += (m - mean) * (m - mean);
    const double sd = std::sqrt(var / static_cast<double>(b - 1));
    const auto ours = stats::mean_interval(bd_rates, b);
    ASSERT_TRUE(ours);
    EXPECT_NEAR(ours->low, lo, 6 * 0.027 * sd) << "sd " << sd;
    EXPECT_NEAR(ours->high, hi, 6 * 0.027 * sd) << "sd " << sd;
    // The same numbers on every call: the seed is fixed.
    const auto again = stats::mean_interval(bd_rates, b);
    EXPECT_EQ(ours->low, again->low);
    EXPECT_EQ(ours->high, again->high);
}

TEST(Bootstrap, EdgesOfTheSample)
{
    const std::vector<double> same(9, -17.25);
    const auto flat = stats::mean_interval(same, 10000);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->low, flat->high);
    EXPECT_NEAR(flat->low, -17.25, 1e-12);
    EXPECT_FALSE(stats::mean_interval(std::vector<double>{1, 2}, 10000));
    EXPECT_FALSE(stats::mean_interval(bd_rates, 0));
    EXPECT_TRUE(stats::mean_interval(std::vector<double>{1, 2, 3}, 1));
    // Each draw lands in range, every value reached, none favoured much.
    stats::Draws draws(1);
    std::vector<int> seen(7);
    for (int i = 0; i < 70000; ++i)
        ++seen.at(draws.next(7));
    for (const int s : seen)
        EXPECT_NEAR(s, 10000, 500);
}

} // namespace
