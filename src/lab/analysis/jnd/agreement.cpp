/*
 * Computes rank and linear correlations between a metric and a subjective scale, with bootstrap
 * intervals, and tests whether two such correlations differ. agreement passes each statistic to
 * with_interval, which runs it once on the data and once on each resample. Spearman is pearson
 * over ranks; the linear one first maps the metric through fit_logistic, whose NLopt search calls
 * logistic_sse. The statistics check their own input and return none when undefined, and
 * with_interval relies on that.
 */
#include "lab/analysis/jnd/agreement.hpp"

#include "lab/analysis/jnd/normal.hpp"
#include "lab/analysis/stats/aggregates.hpp"
#include "lab/analysis/stats/bootstrap.hpp"

#include "lab/analysis/jnd/nlopt_handle.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace tarvelon::lab::jnd {
namespace {

// Ranks from 1, in the input's order; a run of equal values shares the mean of the places it
// fills. For {3, 1, 3} the sorted places 1 and 2 (from 0) both hold 3, so each gets (1 + 2) / 2 +
// 1 = 2.5 and the result is {2.5, 1, 2.5}.
std::vector<double> ranks(std::span<const double> v)
{
    std::vector<std::size_t> order(v.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
    std::vector<double> r(v.size());
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]])
            ++j;
        const double mean_rank = (static_cast<double>(i) + static_cast<double>(j)) / 2 + 1;
        for (std::size_t k = i; k <= j; ++k)
            r[order[k]] = mean_rank;
        i = j + 1;
    }
    return r;
}

struct LogisticData {
    std::span<const double> x;
    std::span<const double> y;
};

// NLopt's objective: the sum of squared errors at b and, when grad is not null, its gradient. data
// must point to a LogisticData whose spans are of equal length.
double logistic_sse(unsigned, const double* b, double* grad, void* data)
{
    const auto& d = *static_cast<const LogisticData*>(data);
    const Logistic f{b[0], b[1], b[2], b[3]};
    double sse = 0;
    double g[4] = {0, 0, 0, 0};
    // The same floor as in Logistic::operator(), so that the gradient belongs to the curve being
    // evaluated and a zero b4 does not divide by zero.
    const double s = std::max(std::abs(b[3]), 1e-12);
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        const double u = (d.x[i] - b[2]) / s;
        const double e = 1 / (1 + std::exp(-u));
        const double r = f(d.x[i]) - d.y[i];
        sse += r * r;
        // df/db1 = e, df/db2 = 1 − e, df/db3 = −(b1 − b2)·e(1 − e)/s,
        // df/db4 = −(b1 − b2)·e(1 − e)·u/s·sign(b4).
        const double de = e * (1 - e);
        g[0] += 2 * r * e;
        g[1] += 2 * r * (1 - e);
        g[2] += 2 * r * (-(b[0] - b[1]) * de / s);
        g[3] += 2 * r * (-(b[0] - b[1]) * de * u / s * (b[3] < 0 ? -1 : 1));
    }
    if (grad != nullptr)
        std::copy(g, g + 4, grad);
    return sse;
}

// The statistic of the data with the 2.5 to 97.5 percentile range of its resamples. No value at
// all if the statistic has none on the data itself; that early return also keeps spans of unequal
// length out of the loop, where y is indexed by x's size.
template <class F>
std::optional<Correlation> with_interval(std::span<const double> x, std::span<const double> y, F statistic,
                                         std::size_t resamples, std::uint64_t seed)
{
    const auto value = statistic(x, y);
    if (!value)
        return std::nullopt;
    Correlation c{*value, std::nullopt};
    stats::Draws draws(seed);
    std::vector<double> sample;
    std::vector<double> rx(x.size()), ry(y.size());
    for (std::size_t r = 0; r < resamples; ++r) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            // One index for both sides keeps each image's pair together; drawing them apart would
            // destroy the correlation being measured.
            const std::size_t k = draws.next(x.size());
            rx[i] = x[k];
            ry[i] = y[k];
        }
        // A resample can be undefined, for instance when it drew one image throughout, and is then
        // left out.
        if (const auto v = statistic(rx, ry))
            sample.push_back(*v);
    }
    // At least half the resamples must have given a value: of 1000, 500 suffice and 499 leave no
    // interval. With resamples at 0 the sample is empty, and this check comes before the
    // percentiles are dereferenced.
    if (!sample.empty() && 2 * sample.size() >= resamples)
        c.interval = Interval{*stats::percentile(sample, 0.025), *stats::percentile(sample, 0.975)};
    return c;
}

} // namespace

std::optional<double> pearson(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = x.size();
    if (n < 3 || y.size() != n)
        return std::nullopt;
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(n);
    const double my = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(n);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    // A constant side has no spread and would make the quotient 0/0.
    if (sxx <= 0 || syy <= 0)
        return std::nullopt;
    // Rounding can push a perfect correlation slightly beyond ±1.
    return std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
}

std::optional<double> spearman(std::span<const double> x, std::span<const double> y)
{
    if (x.size() < 3 || y.size() != x.size())
        return std::nullopt;
    const auto rx = ranks(x);
    const auto ry = ranks(y);
    return pearson(rx, ry);
}

// Goes through every pair of images, so the cost is quadratic in n, again for each resample. For x
// = {1, 1, 2} and y = {1, 2, 3}, two pairs agree and one is tied in x: 2 / √(2·3) ≈ 0.82.
std::optional<double> kendall(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = x.size();
    if (n < 3 || y.size() != n)
        return std::nullopt;
    double concordant_minus_discordant = 0;
    double pairs_x = 0, pairs_y = 0; // pairs not tied in x, in y
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const double dx = x[i] - x[j];
            const double dy = y[i] - y[j];
            const int sx = (dx > 0) - (dx < 0);
            const int sy = (dy > 0) - (dy < 0);
            // 1 when both sides order the pair alike, −1 when they oppose, 0 when either is tied.
            concordant_minus_discordant += sx * sy;
            pairs_x += sx != 0;
            pairs_y += sy != 0;
        }
    if (pairs_x == 0 || pairs_y == 0)
        return std::nullopt;
    return concordant_minus_discordant / std::sqrt(pairs_x * pairs_y);
}

// Tends to b1 for large x and to b2 for small x, passing their midpoint at b3. Only b4's size
// matters, so whether the curve rises or falls is decided by b1 against b2.
double Logistic::operator()(double x) const
{
    return b2 + (b1 - b2) / (1 + std::exp(-(x - b3) / std::max(std::abs(b4), 1e-12)));
}

std::optional<Logistic> fit_logistic(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = x.size();
    if (n < 4 || y.size() != n)
        return std::nullopt;
    // Fitted on the metric in standard units, so that the steps suit SSIM's
    // thousandths as PSNR's decibels; β3 and β4 are taken back after.
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(n);
    double var = 0;
    for (const double v : x)
        var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / static_cast<double>(n));
    if (!(sd > 0))
        return std::nullopt;
    std::vector<double> u(n);
    for (std::size_t i = 0; i < n; ++i)
        u[i] = (x[i] - mean) / sd;
    const auto [ylo, yhi] = std::minmax_element(y.begin(), y.end());
    // The usual start (VQEG's): the scale's ends, the metric's middle and a
    // slope of a quarter of its spread, rising or falling with the data.
    const bool rising = pearson(x, y).value_or(1) >= 0;
    // b1 is the end reached at large x, so a rising fit starts it at the largest y and a falling
    // one at the smallest.
    std::vector<double> b = {rising ? *yhi : *ylo, rising ? *ylo : *yhi, 0, 0.5};
    // Holds views of u and y, so both must outlive the nlopt_optimize call.
    LogisticData data{u, y};
    NloptHandle opt(nlopt_create(NLOPT_LD_LBFGS, 4));
    nlopt_set_min_objective(opt.get(), logistic_sse, &data);
    nlopt_set_ftol_rel(opt.get(), 1e-12);
    nlopt_set_maxeval(opt.get(), 5000);
    double f = 0;
    const nlopt_result r = nlopt_optimize(opt.get(), b.data(), &f);
    // A line search that finds no step leaves the best point reached.
    if (r < 0 && r != NLOPT_ROUNDOFF_LIMITED && r != NLOPT_FAILURE)
        return std::nullopt;
    // Undoes the standardising: with mean 30 and sd 5, a fitted centre of 0.4 and width of 0.5
    // become 32 and 2.5. b1 and b2 are in y's units already.
    return Logistic{b[0], b[1], mean + sd * b[2], sd * b[3]};
}

Agreement agreement(std::span<const double> metric, std::span<const double> scale, std::size_t resamples,
                    std::uint64_t seed)
{
    Agreement a;
    a.images = metric.size();
    // Each statistic gets its own seed, so the three intervals come from separately seeded draws.
    a.srocc = with_interval(metric, scale, spearman, resamples, seed);
    a.krocc = with_interval(metric, scale, kendall, resamples, seed + 1);
    a.plcc = with_interval(
        metric, scale,
        [](std::span<const double> x, std::span<const double> y) -> std::optional<double> {
            // Fitted anew on every resample, so the interval includes the fit's own variation;
            // this makes plcc cost resamples + 1 optimisations.
            const auto f = fit_logistic(x, y);
            if (!f)
                return std::nullopt;
            std::vector<double> fitted(x.size());
            std::transform(x.begin(), x.end(), fitted.begin(), *f);
            return pearson(fitted, y);
        },
        resamples, seed + 2);
    return a;
}

// z is positive when r1 is the larger, and p is two-sided. For r1 = 0.8, r2 = 0.6, r12 = 0.5 and n
// = 28: mean_sq = 0.5, f = 0.5, h = 1.5, z ≈ 1.66 and p ≈ 0.10.
std::optional<MengTest> meng_rosenthal_rubin(double r1, double r2, double r12, std::size_t n)
{
    // Keeps what follows finite: atanh is infinite at ±1, r12 = 1 would divide by zero, and n − 3
    // must be positive. It also holds mean_sq below 1.
    if (n < 4 || std::abs(r1) >= 1 || std::abs(r2) >= 1 || r12 >= 1)
        return std::nullopt;
    const double mean_sq = (r1 * r1 + r2 * r2) / 2;
    const double f = std::min(1.0, (1 - r12) / (2 * (1 - mean_sq)));
    const double h = (1 - f * mean_sq) / (1 - mean_sq);
    const double z = (std::atanh(r1) - std::atanh(r2)) *
                     std::sqrt((static_cast<double>(n) - 3) / (2 * (1 - r12) * h));
    // erfc(|z| / √2) is the normal distribution's probability in both tails beyond |z|.
    return MengTest{z, std::erfc(std::abs(z) * 0.70710678118654752)};
}

} // namespace tarvelon::lab::jnd
