// The JND scale against studies simulated from a known truth, and the
// agreement figures against a direct computation.
#include "lab/analysis/jnd/agreement.hpp"
#include "lab/analysis/jnd/normal.hpp"
#include "lab/analysis/jnd/scale_fit.hpp"
#include "lab/analysis/jnd/scale_intervals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace jnd = tarvelon::lab::jnd;

namespace {

// A simulated study of one source: image 0 the source, images 1.. a codec's
// levels with the given truths (plain JND units); `boost` maps them for the
// boosted answers (none: no boosted answers).
struct Study {
    std::vector<double> truth;  // per image, the source's 0 first
    // Its images stand in the same order as the truths, so one index serves the truth, the image
    // and the fitted value.
    jnd::Problem problem;
};

// The boosted value of a truth d is gamma1 * d + gamma2 * d * d. The defaults leave d as it is,
// and the source's 0 stays 0 under any pair of gammas.
struct Boost {
    double gamma1 = 1;
    double gamma2 = 0;
};

// Keeps the top 53 bits, as many as a double's significand holds, and scales them by 2^-53, so the
// result lies in [0, 1) and never rounds up to 1. The standard fixes the output of mt19937_64 but
// not that of its distributions, so drawing this way keeps a seeded study the same with every
// standard library.
double uniform01(std::mt19937_64& bits)
{
    return static_cast<double>(bits() >> 11) * 0x1.0p-53;
}

// Each observer answers every neighbouring pair (and the source against the
// first level) `repeats` times, plain and, with a boost, boosted too.
Study simulate(const std::vector<double>& levels, std::size_t observers, std::size_t repeats, std::uint64_t seed,
               std::optional<Boost> boost = std::nullopt)
{
    Study s;
    s.truth.push_back(0);
    s.truth.insert(s.truth.end(), levels.begin(), levels.end());
    s.problem.groups = 1;
    s.problem.images.push_back({0, true, 0});
    for (std::size_t i = 0; i < levels.size(); ++i)
        s.problem.images.push_back({0, false, 0});
    // One generator feeds the whole study, first the side and then the answer of each trial.
    // Reordering the loops or adding a draw changes every seeded study below, and with it the
    // figures that the tests' bounds are checked against.
    std::mt19937_64 bits(seed);
    const auto h = [&](double d) { return boost ? boost->gamma1 * d + boost->gamma2 * d * d : d; };
    for (std::uint32_t o = 0; o < observers; ++o)
        for (std::size_t r = 0; r < repeats; ++r)
            for (std::uint32_t i = 0; i + 1 < s.truth.size(); ++i)
                for (const bool boosted : {false, true}) {
                    // Skipped before anything is drawn, so a study without a boost spends exactly
                    // two draws on each answer.
                    if (boosted && !boost)
                        continue;
                    // Shown either way round.
                    const bool swap = uniform01(bits) < 0.5;
                    const std::uint32_t left = swap ? i + 1 : i;
                    const std::uint32_t right = swap ? i : i + 1;
                    const double dl = boosted ? h(s.truth[left]) : s.truth[left];
                    const double dr = boosted ? h(s.truth[right]) : s.truth[right];
                    // The chance that the left image is called the worse: one half for equal
                    // truths, more as the left one's truth grows. Swapping the sides negates the
                    // difference and turns p into 1 - p, so the side shown carries no bias.
                    const double p = jnd::normal_cdf(jnd::jnd_z * (dl - dr));
                    // An answer of 1 means the left image was judged worse, 0 the right one. The
                    // observer's number goes along because the intervals can resample whole
                    // observers.
                    s.problem.answers.push_back({left, right, boosted, uniform01(bits) < p ? 1.0f : 0.0f, o});
                }
    return s;
}

const std::vector<double> levels = {0.6, 1.2, 2.0, 2.6, 3.5};

// Leaves out image 0, which is the scale's fixed zero and would only dilute the error, hence the
// division by one less than the size. A level without a fitted value makes value() throw, so it
// cannot pass unnoticed.
double rms_error(const Study& s, const jnd::Fit& f)
{
    double sum = 0;
    for (std::size_t i = 1; i < s.truth.size(); ++i)
        sum += std::pow(f.jnd[i].value() - s.truth[i], 2);
    return std::sqrt(sum / static_cast<double>(s.truth.size() - 1));
}

std::size_t threads()
{
    // hardware_concurrency may return 0 when the number is unknown, and the intervals need at
    // least one thread.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

TEST(JndScale, RecoversTheTruthWithinItsIntervalsAndSharpensWithTheAnswers)
{
    // The error over 20 seeded studies at n and 4n answers a pair: one over
    // the square root of the answers halves it.
    double error_small = 0, error_large = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const Study small = simulate(levels, 10, 3, seed);
        // The offset of 1000 keeps the large studies' seeds apart from the small ones', so the two
        // sums come from different random streams.
        const Study large = simulate(levels, 40, 3, seed + 1000);
        error_small += rms_error(small, jnd::fit(small.problem, {jnd::Answers::plain}));
        error_large += rms_error(large, jnd::fit(large.problem, {jnd::Answers::plain}));
    }
    // 10 observers with 3 repeats give 30 answers a pair, 40 give 120, so the expected ratio is
    // sqrt(30 / 120) = 0.5. The bounds leave room for the scatter of 20 studies.
    EXPECT_GT(error_large / error_small, 0.35);
    EXPECT_LT(error_large / error_small, 0.7);

    const Study s = simulate(levels, 30, 4, 7);
    const jnd::Options options{jnd::Answers::plain};
    const jnd::Fit f = jnd::fit(s.problem, options);
    EXPECT_EQ(f.jnd[0], 0.0);
    const auto ci = jnd::intervals(s.problem, options, f, {.resamples = 300, .threads = threads()});
    for (std::size_t i = 1; i < s.truth.size(); ++i) {
        ASSERT_TRUE(ci[i]) << i;
        EXPECT_LE(ci[i]->low, *f.jnd[i]);
        EXPECT_GE(ci[i]->high, *f.jnd[i]);
        // A seeded study: the truth inside every interval.
        EXPECT_LE(ci[i]->low, s.truth[i]) << i;
        EXPECT_GE(ci[i]->high, s.truth[i]) << i;
        EXPECT_LT(ci[i]->high - ci[i]->low, 1.5) << i;
    }
}

TEST(JndScale, IntervalsAreTheSameBitsOnAnyNumberOfThreads)
{
    const Study s = simulate(levels, 12, 2, 3);
    const jnd::Options options{jnd::Answers::plain};
    const jnd::Fit f = jnd::fit(s.problem, options);
    for (const auto unit : {jnd::ResampleUnit::observers, jnd::ResampleUnit::answers}) {
        // Sixty resamples do not divide evenly by seven threads, so the threads' shares differ in
        // size. The ends are compared with EXPECT_EQ, not a tolerance: a resample's outcome must
        // not depend on the thread that runs it.
        const auto one = jnd::intervals(s.problem, options, f, {.unit = unit, .resamples = 60, .threads = 1});
        const auto many = jnd::intervals(s.problem, options, f, {.unit = unit, .resamples = 60, .threads = 7});
        for (std::size_t i = 0; i < one.size(); ++i) {
            ASSERT_EQ(one[i].has_value(), many[i].has_value());
            if (one[i]) {
                EXPECT_EQ(one[i]->low, many[i]->low);
                EXPECT_EQ(one[i]->high, many[i]->high);
            }
        }
    }
}

// Over 200 seeded studies the 95 % intervals hold the truth in 92–98 % of
// the images, for either resampling unit.
TEST(JndScale, IntervalsHoldTheTruthAsOftenAsTheySay)
{
    for (const auto unit : {jnd::ResampleUnit::observers, jnd::ResampleUnit::answers}) {
        std::size_t held = 0, cases = 0;
        for (std::uint64_t seed = 1; seed <= 200; ++seed) {
            const Study s = simulate({0.8, 1.6, 2.4}, 20, 3, seed * 7919);
            const jnd::Options options{jnd::Answers::plain};
            const jnd::Fit f = jnd::fit(s.problem, options);
            const auto ci = jnd::intervals(s.problem, options, f,
                                           {.unit = unit, .resamples = 200, .seed = seed, .threads = threads()});
            for (std::size_t i = 1; i < s.truth.size(); ++i) {
                ++cases;
                // A missing interval counts as a case that does not hold the truth, so a fit that
                // gives up lowers the share. Testing ci[i] first also guards the dereferences
                // after it.
                held += ci[i] && ci[i]->low <= s.truth[i] && s.truth[i] <= ci[i]->high;
            }
        }
        const double share = static_cast<double>(held) / static_cast<double>(cases);
        // Three levels in 200 studies make 600 cases for each unit, so between 552 and 588 of them
        // must hold the truth. Intervals that are too wide fail as well as those too narrow.
        EXPECT_GE(share, 0.92) << static_cast<int>(unit);
        EXPECT_LE(share, 0.98) << static_cast<int>(unit);
    }
}

TEST(JndScale, UnanimousPairsStayFiniteWithThePriorAndAreNamedWithoutIt)
{
    // Level 2 far beyond level 1: every answer says so.
    jnd::Problem p;
    p.groups = 1;
    p.images = {{0, true, 0}, {0, false, 0}, {0, false, 0}};
    for (std::uint32_t o = 0; o < 10; ++o) {
        p.answers.push_back({0, 1, false, o % 3 == 0 ? 1.0f : 0.0f, o}); // the source against level 1: mixed
        p.answers.push_back({2, 1, false, 1.0f, o});                     // level 2 always the worse
    }
    // The second option switches the prior on. It holds level 2 at a finite distance, and the
    // bound of half max_jnd shows that the value is not merely resting at the limit.
    const jnd::Fit with = jnd::fit(p, {jnd::Answers::plain, true});
    ASSERT_TRUE(with.jnd[2]);
    EXPECT_GT(*with.jnd[2], *with.jnd[1] + 1);
    EXPECT_LT(*with.jnd[2], jnd::max_jnd / 2);
    EXPECT_TRUE(with.unanimous.empty());

    // Without the prior, the likelihood of a unanimous pair keeps rising as the two move apart, so
    // level 2 has no best value. Level 1 keeps its own through the mixed answers that tie it to
    // the source.
    const jnd::Fit without = jnd::fit(p, {jnd::Answers::plain, false});
    EXPECT_FALSE(without.jnd[2]);
    EXPECT_TRUE(without.jnd[1]);
    ASSERT_EQ(without.unanimous.size(), 1u);
    EXPECT_EQ(without.unanimous[0], (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
}

TEST(JndScale, JointFitRecoversAKnownBoostedMapping)
{
    // With these gammas a truth of 2 maps to 1.6 * 2 + 0.25 * 4 = 4.2 in the boosted answers.
    const Boost truth{1.6, 0.25};
    const Study s = simulate(levels, 60, 3, 11, truth);
    const jnd::Fit f = jnd::fit(s.problem, {jnd::Answers::joint});
    ASSERT_TRUE(f.mapping[0]);
    EXPECT_NEAR(f.mapping[0]->first, truth.gamma1, 0.35);
    EXPECT_NEAR(f.mapping[0]->second, truth.gamma2, 0.12);
    EXPECT_LT(rms_error(s, f), 0.2);
    // The boosted answers alone, in boosted units: the mapped truths.
    const jnd::Fit b = jnd::fit(s.problem, {jnd::Answers::boosted});
    // The tolerance widens with the truth, as the mapping stretches the upper levels: at 3.5 the
    // expected value is 8.6625 and the margin 0.675.
    for (std::size_t i = 1; i < s.truth.size(); ++i)
        EXPECT_NEAR(*b.jnd[i], truth.gamma1 * s.truth[i] + truth.gamma2 * s.truth[i] * s.truth[i],
                    0.15 * (1 + s.truth[i]))
            << i;
    // The inverse mapping must take 4.2 back to 2.
    EXPECT_NEAR(jnd::plain_of_boosted(truth.gamma1 * 2 + truth.gamma2 * 4, truth.gamma1, truth.gamma2), 2, 1e-12);
}

TEST(JndScale, RefusesAnswersAcrossSourcesOrOutOfRange)
{
    jnd::Problem p;
    p.groups = 1;
    p.images = {{0, true, 0}, {0, false, 0}, {1, true, 0}, {1, false, 0}};
    // Images 1 and 3 belong to different sources, which no answer may compare; the 9 further down
    // lies past the four images.
    p.answers = {{1, 3, false, 1, 0}};
    EXPECT_THROW((void)jnd::fit(p, {}), std::invalid_argument);
    p.answers = {{1, 9, false, 1, 0}};
    EXPECT_THROW((void)jnd::fit(p, {}), std::invalid_argument);
}

// The figures scipy 1.10 gives for the same values (spearmanr, kendalltau,
// pearsonr), and the Meng–Rosenthal–Rubin test by its formulas in Python.
TEST(MetricAgreement, CorrelationsAndTheirTestEqualADirectComputation)
{
    const std::vector<double> x = {0.1, 0.4, 0.35, 0.8, 1.2, 1.1, 2.0, 2.5, 2.4, 3.3};
    // The value 1.0 occurs twice, so the rank figures depend on how ties are treated. Of 45 pairs
    // 43 agree, one disagrees and one is tied, and Kendall's figure is 42 / sqrt(45 * 44) =
    // 0.9439, not 42 / 45.
    const std::vector<double> y = {0.0, 0.5, 0.3, 1.0, 1.0, 1.4, 1.9, 3.0, 2.2, 3.1};
    EXPECT_NEAR(*jnd::spearman(x, y), 0.9787279253249042, 1e-12);
    EXPECT_NEAR(*jnd::kendall(x, y), 0.9438798074485389, 1e-12);
    EXPECT_NEAR(*jnd::pearson(x, y), 0.9750700184200293, 1e-12);

    struct Case {
        double r1, r2, r12;
        std::size_t n;
        double z, p;
    };
    // The sign of z follows r1 against r2, so it is negative in both cases, and p is two-sided:
    // one pair of correlations is indistinguishable, the other clearly apart.
    for (const Case& c : {Case{0.903, 0.921, 0.85, 50, -0.6946845702123146, 0.4872529998058277},
                          Case{0.70, 0.90, 0.60, 40, -3.069797801055738, 0.0021420373578637797}}) {
        const auto t = jnd::meng_rosenthal_rubin(c.r1, c.r2, c.r12, c.n);
        ASSERT_TRUE(t);
        EXPECT_NEAR(t->z, c.z, 1e-9);
        EXPECT_NEAR(t->p, c.p, 1e-9);
    }
    // A constant list has no spread in its ranks, so the correlation is undefined and comes back
    // empty.
    EXPECT_FALSE(jnd::spearman(std::vector<double>{1, 1, 1}, std::vector<double>{1, 2, 3}));
}

TEST(MetricAgreement, TheLogisticFollowsAMonotoneRelationAndIntervalsHoldTheValue)
{
    // A metric falling as the scale rises, through an S-curve, with noise.
    std::vector<double> metric, scale;
    std::mt19937_64 bits(5);
    for (int i = 0; i < 40; ++i) {
        const double m = 20 + i;
        metric.push_back(m);
        scale.push_back(4 / (1 + std::exp((m - 40) / 4)) + 0.1 * (uniform01(bits) - 0.5));
    }
    const auto f = jnd::fit_logistic(metric, scale);
    ASSERT_TRUE(f);
    // At m = 40 the exponent is 0 and the curve is at half its height, 4 / 2 = 2.
    EXPECT_NEAR((*f)(40), 2, 0.1);
    const jnd::Agreement a = jnd::agreement(metric, scale, 300, 1);
    ASSERT_TRUE(a.plcc && a.srocc && a.krocc);
    // The linear correlation is taken after the logistic, which already turns the falling metric
    // round, so it is near +1. The rank correlation sees the raw metric and stays negative.
    EXPECT_GT(a.plcc->value, 0.99);
    EXPECT_LT(a.srocc->value, -0.95);
    for (const auto& c : {*a.plcc, *a.srocc, *a.krocc}) {
        ASSERT_TRUE(c.interval);
        EXPECT_LE(c.interval->low, c.value);
        EXPECT_GE(c.interval->high, c.value);
    }
}
