// A design that learns against the fixed plan: how many comparison answers
// each needs before the scale's mean 95 % interval is narrower than a
// target, over seeded simulated studies.
//
// Each study is one source and its codecs' levels, with a known truth (each
// level a random step past the one above it, each codec its own rate for a
// given distortion). Simulated observers (the answer model of
// observer_model.hpp) answer batches of the fixed plan's comparisons, dealt
// out as the server deals them (every batch once before any twice), or the
// active design's choices, refitted every --refit answers and serving from
// its last fit in between. Every --check answers the scale is fitted and
// its intervals taken by the bootstrap over observers, with fewer resamples
// than `tarvelon-lab scale` takes (--resamples, 100 by default: enough for a
// stopping rule, not for a reported interval); the count is the first check,
// from 20 observers on, at which the mean interval width is under --target. Catch questions cost
// both designs alike and are left out of the counts.
//
//     active_design_bench [--studies 20] [--codecs 3] [--levels 5] [--target 0.25] [--selective] ...
//
// Prints one line per study and the totals: the answers each design needed
// and their ratio.
#include "lab/analysis/jnd/scale_fit.hpp"
#include "lab/analysis/jnd/scale_intervals.hpp"
#include "lab/study/active_design.hpp"
#include "lab/study/observer_model.hpp"
#include "lab/study/plan.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace jnd = tarvelon::lab::jnd;
namespace st = tarvelon::lab::study;

namespace {

struct Settings {
    int studies = 20, codecs = 3, levels = 5;
    double target = 0.25;
    std::size_t resamples = 100;
    std::size_t check = 200, refit = 100, max_answers = 60000;
    std::size_t per_observer = 100; // answers each simulated observer gives
    std::size_t min_observers = 20; // the stopping rule's first check
    std::size_t neighbours = 8; // as study serve --design active
    bool selective = false;
    int threads = 8;
};

struct Study {
    jnd::Problem problem;         // its images; answers added as they come
    std::vector<double> truth;    // per image
    std::vector<double> rates;    // per image
    std::vector<st::CandidatePair> planned; // the fixed plan's comparisons, in the order its batches ask them
    std::size_t room = 20;        // comparisons a batch
};

Study make_study(int seed, const Settings& s)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(seed) * 7919 + 17);
    std::uniform_real_distribution<double> u(0, 1);
    Study study;
    study.problem.images.push_back({0, true, 0});
    study.truth.push_back(0);
    study.rates.push_back(0);
    st::PlanSource source{1, 0, 100000, {}};
    for (int c = 0; c < s.codecs; ++c) {
        const double efficiency = 0.8 + 0.4 * u(random);
        double d = 0.2 + 0.4 * u(random);
        for (int l = 0; l < s.levels; ++l) {
            const auto id = static_cast<std::uint32_t>(study.problem.images.size());
            study.problem.images.push_back({0, false, static_cast<std::size_t>(c)});
            study.truth.push_back(d);
            const double rate = std::exp2(2 - d / efficiency);
            study.rates.push_back(rate);
            source.tests.push_back({id, "codec" + std::to_string(c), rate});
            d += 0.3 + 0.5 * u(random);
        }
    }
    study.problem.groups = static_cast<std::size_t>(s.codecs);
    st::PlanOptions options;
    options.views = {st::View::plain};
    options.seed = static_cast<std::uint64_t>(seed) + 1;
    const st::Plan plan = st::make_plan({source}, options);
    study.room = static_cast<std::size_t>(options.batch_size - options.bias_per_batch - options.traps_per_batch);
    for (const auto& b : plan.batches)
        for (const std::size_t q : b.questions) {
            const auto& question = plan.questions[q];
            if (question.kind == st::Kind::same_codec || question.kind == st::Kind::cross_codec)
                study.planned.push_back({static_cast<std::uint32_t>(question.left), static_cast<std::uint32_t>(question.right)});
        }
    return study;
}

// The mean 95 % interval width over the test images; infinite while any has none.
double mean_width(const jnd::Problem& p, const jnd::Fit& fit, const Settings& s, int seed)
{
    jnd::IntervalOptions how;
    how.resamples = s.resamples;
    how.seed = static_cast<std::uint64_t>(seed) * 31 + 5;
    const auto iv = jnd::intervals(p, {jnd::Answers::plain, true}, fit, how);
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < p.images.size(); ++i) {
        if (p.images[i].is_source)
            continue;
        if (!iv[i])
            return INFINITY;
        sum += iv[i]->high - iv[i]->low;
        ++n;
    }
    return sum / static_cast<double>(n);
}

// Answers until the mean width is under the target (or the cap, reported as
// the cap), the design picking each batch's pairs.
template <class NextBatch>
std::size_t run(Study study, const Settings& s, int seed, NextBatch next_batch)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(seed) * 104729 + 3);
    std::uniform_real_distribution<double> u(0, 1);
    const st::Observer observer{};
    jnd::Fit fit;
    bool fitted = false;
    std::size_t batch = 0;
    while (study.problem.answers.size() < s.max_answers) {
        for (const st::CandidatePair& pair : next_batch(study.problem, batch++)) {
            // Sides at random, as the plan and the active design both draw them.
            const bool swap = (random() >> 63) != 0;
            const std::uint32_t left = swap ? pair.b : pair.a, right = swap ? pair.a : pair.b;
            const auto a = st::draw(study.truth[left], study.truth[right], observer, u(random));
            const auto observer_index = static_cast<std::uint32_t>(study.problem.answers.size() / s.per_observer);
            study.problem.answers.push_back({left, right, false, a == st::Answer::left ? 1.0f : 0.0f, observer_index});
            // From 20 observers on: the bootstrap over fewer (pwcmp's floor)
            // can draw one observer's answers alone and call them certain.
            if (study.problem.answers.size() % s.check == 0 && study.problem.answers.size() >= s.min_observers * s.per_observer) {
                fit = fitted ? jnd::fit(study.problem, {jnd::Answers::plain, true}, fit)
                             : jnd::fit(study.problem, {jnd::Answers::plain, true});
                fitted = true;
                if (mean_width(study.problem, fit, s, seed) < s.target)
                    return study.problem.answers.size();
            }
        }
    }
    return s.max_answers;
}

std::size_t fixed_plan(const Study& study, const Settings& s, int seed)
{
    return run(study, s, seed, [&](const jnd::Problem&, std::size_t batch) {
        // The batches in turn: every one answered once before any twice.
        const std::size_t batches = (study.planned.size() + study.room - 1) / study.room;
        const std::size_t from = (batch % batches) * study.room;
        return std::vector<st::CandidatePair>(study.planned.begin() + static_cast<std::ptrdiff_t>(from),
                                              study.planned.begin() +
                                                  static_cast<std::ptrdiff_t>(std::min(study.planned.size(), from + study.room)));
    });
}

std::size_t active(const Study& study, const Settings& s, int seed)
{
    st::DesignOptions options;
    options.selective = s.selective;
    options.seed = static_cast<std::uint64_t>(seed);
    const auto candidates = st::candidate_pairs(study.problem.images, study.rates, study.planned, s.neighbours);
    jnd::Fit fit;
    bool fitted = false;
    st::Posterior post = st::posterior(study.problem, fit, jnd::Answers::plain, options);
    std::size_t fitted_at = 0;
    return run(study, s, seed, [&](const jnd::Problem& p, std::size_t batch) {
        if (p.answers.size() >= fitted_at + s.refit) {
            fit = fitted ? jnd::fit(p, {jnd::Answers::plain, true}, fit) : jnd::fit(p, {jnd::Answers::plain, true});
            fitted = true;
            fitted_at = p.answers.size();
            post = st::posterior(p, fit, jnd::Answers::plain, options);
        }
        return st::choose(post, candidates, study.room, options, batch);
    });
}

bool option(int& i, int argc, char** argv, const char* name, auto& value)
{
    if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc)
        return false;
    value = static_cast<std::remove_reference_t<decltype(value)>>(std::strtod(argv[++i], nullptr));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--selective") == 0)
            s.selective = true;
        else if (!(option(i, argc, argv, "--studies", s.studies) || option(i, argc, argv, "--codecs", s.codecs) ||
                   option(i, argc, argv, "--levels", s.levels) || option(i, argc, argv, "--target", s.target) ||
                   option(i, argc, argv, "--resamples", s.resamples) || option(i, argc, argv, "--check", s.check) ||
                   option(i, argc, argv, "--refit", s.refit) || option(i, argc, argv, "--max", s.max_answers) ||
                   option(i, argc, argv, "--neighbours", s.neighbours) || option(i, argc, argv, "--threads", s.threads))) {
            std::fprintf(stderr, "active_design_bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<std::size_t> fixed(static_cast<std::size_t>(s.studies)), learnt(static_cast<std::size_t>(s.studies));
    std::atomic<int> next{0};
    std::mutex print;
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, s.threads); ++t)
        pool.emplace_back([&] {
            for (int k; (k = next++) < s.studies;) {
                const Study study = make_study(k, s);
                const auto i = static_cast<std::size_t>(k);
                fixed[i] = fixed_plan(study, s, k);
                learnt[i] = active(study, s, k);
                std::lock_guard lock(print);
                std::printf("study %2d: %zu images, %zu planned pairs: fixed %6zu, active %6zu answers (%.2f)\n", k,
                            study.problem.images.size() - 1, study.planned.size(), fixed[i], learnt[i],
                            static_cast<double>(learnt[i]) / static_cast<double>(fixed[i]));
                std::fflush(stdout);
            }
        });
    for (auto& t : pool)
        t.join();
    double f = 0, a = 0;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        f += static_cast<double>(fixed[i]);
        a += static_cast<double>(learnt[i]);
        ratios.push_back(static_cast<double>(learnt[i]) / static_cast<double>(fixed[i]));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%d studies, mean width under %.2f JND: fixed plan %.0f answers a study, active %.0f%s: ratio %.2f "
                "(per study: median %.2f, range %.2f to %.2f)\n",
                s.studies, s.target, f / s.studies, a / s.studies, s.selective ? " (selective)" : "", a / f,
                ratios[ratios.size() / 2], ratios.front(), ratios.back());
    return 0;
}
