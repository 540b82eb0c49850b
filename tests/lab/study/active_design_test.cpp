// The active design on small cases: the posterior it scores by, the gain of
// one answer, and the pairs it picks (the unsure and the near, never one
// outside its candidates, the same for the same seed).
#include "lab/study/active_design.hpp"

#include "lab/study/observer_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace st = tarvelon::lab::study;
namespace jnd = tarvelon::lab::jnd;

namespace {

// One source (image 0) and `tests` test images, one codec.
jnd::Problem problem(std::uint32_t tests)
{
    // Image 0 is the source and the test images follow as 1 to the given count, so the tests below
    // can use these indices directly.
    jnd::Problem p;
    p.images.push_back({0, true, 0});
    for (std::uint32_t i = 0; i < tests; ++i)
        p.images.push_back({0, false, 0});
    p.groups = 1;
    return p;
}

// Records a_more answers for a and b_more for b, as 1 and 0. The last field takes the list's
// length before the push, so the answers are numbered 0, 1, 2 and so on across calls.
void ask(jnd::Problem& p, std::uint32_t a, std::uint32_t b, int a_more, int b_more)
{
    for (int k = 0; k < a_more; ++k)
        p.answers.push_back({a, b, false, 1.0f, static_cast<std::uint32_t>(p.answers.size())});
    for (int k = 0; k < b_more; ++k)
        p.answers.push_back({a, b, false, 0.0f, static_cast<std::uint32_t>(p.answers.size())});
}

// Each block is a square matrix stored row by row, and slot gives an image's row in it. Both
// images must belong to the same block, since only the first one's is looked up, and neither may
// be a source: its block is -1 and would become a huge index.
double covariance(const st::Posterior& post, std::uint32_t i, std::uint32_t j)
{
    const auto block = static_cast<std::size_t>(post.block[i]);
    return post.covariance[block][static_cast<std::size_t>(post.slot[i]) * post.size[block] + static_cast<std::size_t>(post.slot[j])];
}

TEST(ActiveDesign, PosteriorIsTheInverseCurvatureOfTheLikelihoodAndPriorAtTheFit)
{
    jnd::Problem p = problem(3);
    // The first three pairs form a chain from the source to image 3, and the last one closes it to
    // a loop. That links all three images, so the covariance has entries off its diagonal to be
    // checked.
    ask(p, 1, 0, 30, 10);
    ask(p, 2, 1, 25, 15);
    ask(p, 3, 2, 12, 9);
    ask(p, 3, 0, 38, 2);
    const jnd::Fit fit = jnd::fit(p, {jnd::Answers::plain, true});
    const st::DesignOptions options;
    const st::Posterior post = st::posterior(p, fit, jnd::Answers::plain, options);
    // The negative log-posterior's Hessian by finite differences of the
    // answers' own log-likelihoods, against the covariance's inverse.
    const auto minus_log = [&](const std::vector<double>& d) {
        // Only images 1 to 3 are moved. The source keeps the fit's value, because the scale is
        // measured from it and it isn't a free variable.
        jnd::Fit f = fit;
        for (std::uint32_t i = 1; i <= 3; ++i)
            f.jnd[i] = d[i];
        double sum = 0;
        for (const auto& a : p.answers)
            sum -= *jnd::answer_log_likelihood(p, f, jnd::Answers::plain, a);
        // The prior is a normal distribution around 0. Its constant factor is left out, as it
        // cancels in the differences below.
        for (std::uint32_t i = 1; i <= 3; ++i)
            sum += 0.5 * d[i] * d[i] / (options.prior_sd * options.prior_sd);
        return sum;
    };
    std::vector<double> at(4, 0.0);
    for (std::uint32_t i = 1; i <= 3; ++i)
        at[i] = *fit.jnd[i];
    // A compromise: a larger step adds error from the higher derivatives, while a smaller one
    // loses digits, since the result is divided by 4h² = 4e-6.
    const double h = 1e-3;
    for (std::uint32_t i = 1; i <= 3; ++i)
        for (std::uint32_t j = 1; j <= 3; ++j) {
            // (Hessian · covariance)ᵢⱼ should be the identity's.
            double product = 0;
            for (std::uint32_t k = 1; k <= 3; ++k) {
                // Four corners around the fit give the mixed second derivative. For i = k the two
                // moves add up or cancel, so the same formula turns into (f(+2h) - 2f(0) + f(-2h))
                // / 4h², the ordinary second derivative with step 2h.
                auto pp = at, pm = at, mp = at, mm = at;
                pp[i] += h, pp[k] += h;
                pm[i] += h, pm[k] -= h;
                mp[i] -= h, mp[k] += h;
                mm[i] -= h, mm[k] -= h;
                const double hik = (minus_log(pp) - minus_log(pm) - minus_log(mp) + minus_log(mm)) / (4 * h * h);
                product += hik * covariance(post, k, j);
            }
            // Multiplying by the Hessian and expecting the identity tests the inverse without
            // having to invert a matrix here.
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-4) << i << "," << j;
        }
    // The source is fixed, so it has no variance and belongs to no block.
    EXPECT_EQ(post.block[0], -1);
    EXPECT_DOUBLE_EQ(post.mean[2], *fit.jnd[2]);
}

TEST(ActiveDesign, OneAnswersGainIsLargestForAnUnsureNearPair)
{
    // Rows: (mean, variance) pairs, each gaining less than the row above.
    const std::vector<std::pair<double, double>> falling{{0, 4}, {0, 1}, {1, 1}, {3, 1}, {3, 0.01}, {0, 0}};
    for (std::size_t k = 1; k < falling.size(); ++k)
        EXPECT_LT(st::information_gain(falling[k].first, falling[k].second),
                  st::information_gain(falling[k - 1].first, falling[k - 1].second))
            << k;
    // Which of the two images is named first only turns the sign of the difference, so the gain
    // must not depend on it.
    EXPECT_NEAR(st::information_gain(0.7, 2), st::information_gain(-0.7, 2), 1e-12);
    // A certain difference tells nothing; no gain passes one answer's entropy.
    EXPECT_NEAR(st::information_gain(0.5, 0), 0, 1e-9);
    // The answer has two outcomes and so carries at most ln 2 = 0.693 nats. Even a huge variance
    // must stay under that; the small addition allows for rounding.
    EXPECT_LT(st::information_gain(0, 1e6), std::log(2.0) + 1e-9);
}

TEST(ActiveDesign, PicksTheUnsureAndTheNearPair)
{
    struct Case {
        const char* what;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, int, int>> answers;
        std::vector<st::CandidatePair> candidates;
        st::CandidatePair first;
    };
    // In the second case every pair has 40 answers, so the count can't decide. Images 0, 1 and 3
    // are tied at 20 to 20 while 2 wins each time, which puts 1 and 3 close together and 0 and 2
    // far apart.
    const std::vector<Case> cases{
        // 1 and 2 are well known; 3 has no answer yet.
        {"the image nothing reaches",
         {{1, 0, 60, 30}, {2, 1, 60, 30}},
         {{0, 1}, {1, 2}, {2, 3}},
         {2, 3}},
        // Equally often asked, one pair far apart (unanimous), one near.
        {"the near pair",
         {{1, 0, 20, 20}, {2, 0, 40, 0}, {3, 1, 20, 20}, {3, 2, 0, 40}},
         {{0, 2}, {1, 3}},
         {1, 3}},
    };
    for (const Case& c : cases) {
        jnd::Problem p = problem(3);
        for (const auto& [a, b, x, y] : c.answers)
            ask(p, a, b, x, y);
        const jnd::Fit fit = jnd::fit(p, {jnd::Answers::plain, true});
        st::Posterior post = st::posterior(p, fit, jnd::Answers::plain, {});
        // Asks for a batch of one, so the result is simply the pair with the highest score.
        const auto chosen = st::choose(post, c.candidates, 1, {});
        ASSERT_EQ(chosen.size(), 1u) << c.what;
        EXPECT_EQ(chosen[0], c.first) << c.what;
    }
}

TEST(ActiveDesign, StaysInItsCandidatesAndRepeatsItselfForOneSeed)
{
    // Two sources; the answers drawn from a truth, batch after batch.
    jnd::Problem p;
    // Both lists run parallel to p.images and get an entry for each image, the source's 0
    // included. A push left out would shift every later index.
    std::vector<double> truth, rates;
    for (std::size_t s = 0; s < 2; ++s) {
        p.images.push_back({s, true, 0});
        truth.push_back(0);
        rates.push_back(0);
        // With six test images per source, the indices are 0 and 1 to 6 for the first and 7 and 8
        // to 13 for the second. The true values rise from 0.4 to 2.9 while the rates fall from 3
        // to 0.5.
        for (int l = 0; l < 6; ++l) {
            p.images.push_back({s, false, s});
            truth.push_back(0.4 + 0.5 * l);
            rates.push_back(3.0 / (l + 1));
        }
    }
    p.groups = 2;
    const std::vector<st::CandidatePair> planned{{0, 1}, {1, 2}, {2, 3}, {7, 8}, {8, 9}};
    const auto candidates = st::candidate_pairs(p.images, rates, planned, 2);
    // A set of plain index pairs for quick lookup. It keeps the order within a pair, so a chosen
    // pair has to come back just as the candidate was written.
    const std::set<std::pair<std::uint32_t, std::uint32_t>> allowed = [&] {
        std::set<std::pair<std::uint32_t, std::uint32_t>> a;
        for (const auto& c : candidates)
            a.insert({c.a, c.b});
        return a;
    }();
    // Bounded, the plan's pairs among them, none across sources.
    EXPECT_LE(candidates.size(), planned.size() + 2 * p.images.size());
    for (const auto& c : planned)
        EXPECT_TRUE(allowed.contains({c.a, c.b}));
    for (const auto& c : candidates)
        EXPECT_EQ(p.images[c.a].source, p.images[c.b].source);

    for (const bool selective : {false, true}) {
        st::DesignOptions options;
        options.selective = selective;
        options.evaluated = 5;
        options.seed = 7;
        const auto run = [&](std::uint64_t seed) {
            // The options are captured by reference, so this sets the seed for each call of the
            // posterior and the choice below.
            options.seed = seed;
            // Starts from a copy without answers. Otherwise a second run would build on the first
            // one's answers and couldn't repeat it.
            jnd::Problem q = p;
            // The simulated answers have their own generator with a fixed seed, so two runs given
            // the same pairs also get the same answers.
            std::mt19937_64 random(3);
            std::vector<std::vector<st::CandidatePair>> batches;
            jnd::Fit fit = jnd::fit(q, {jnd::Answers::plain, true});
            for (std::uint64_t round = 0; round < 6; ++round) {
                st::Posterior post = st::posterior(q, fit, jnd::Answers::plain, options);
                // The round number goes in as well, next to a seed that stays the same for all six
                // batches.
                batches.push_back(st::choose(post, candidates, 8, options, round));
                for (const auto& c : batches.back()) {
                    const double u = std::uniform_real_distribution<double>(0, 1)(random);
                    // The answer is drawn from the true values, not from the fit: 1 stands for the
                    // first image of the pair, as in ask.
                    const bool left = st::draw(truth[c.a], truth[c.b], {}, u) == st::Answer::left;
                    q.answers.push_back({c.a, c.b, false, left ? 1.0f : 0.0f, 0});
                }
                // Fits all answers so far, starting from the previous fit; the next round's
                // posterior depends on it, so the order of these steps matters.
                fit = jnd::fit(q, {jnd::Answers::plain, true}, fit);
            }
            return batches;
        };
        const auto once = run(7);
        for (const auto& batch : once) {
            EXPECT_EQ(batch.size(), 8u);
            std::set<std::pair<std::uint32_t, std::uint32_t>> distinct;
            for (const auto& c : batch) {
                EXPECT_TRUE(allowed.contains({c.a, c.b})) << c.a << "-" << c.b;
                distinct.insert({c.a, c.b});
            }
            // The set drops repeats, so a smaller count than the batch's would mean that a pair
            // was asked twice.
            EXPECT_EQ(distinct.size(), batch.size()) << "a pair twice in one batch";
        }
        // Compares all six batches with their order. An early difference would spread, as later
        // choices rest on the answers to earlier ones.
        EXPECT_EQ(run(7), once) << (selective ? "selective" : "full");
    }
    // A batch larger than the candidates: each candidate once.
    st::Posterior post = st::posterior(p, jnd::fit(p, {jnd::Answers::plain, true}), jnd::Answers::plain, {});
    // Asking for five more than there are must neither fail nor fill up the batch with repeats.
    EXPECT_EQ(st::choose(post, candidates, candidates.size() + 5, {}).size(), candidates.size());
}

} // namespace
