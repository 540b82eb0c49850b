// The JND scale's fit and its 1000 resamples on a study of the size the
// AIC-3 papers run: 6 sources × 40 test images (4 codecs × 10 levels),
// plain and boosted triplets over neighbouring levels, each codec's best
// against its source and across codecs, 100,000 answers in all.
#include "lab/analysis/jnd/normal.hpp"
#include "lab/analysis/jnd/scale_fit.hpp"
#include "lab/analysis/jnd/scale_intervals.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <thread>

namespace jnd = tarvelon::lab::jnd;

namespace {

// Deterministic: the fixed seed and hand-made uniforms give the same answers on every run. Each
// source yields 70 pairs (36 neighbouring levels, 30 across codecs, 4 against the source), so 420
// in all.
jnd::Problem study()
{
    // At 120 answers each this makes 834 observers, the last with only 40.
    constexpr std::uint32_t sources = 6, codecs = 4, levels = 10, answers = 100'000, per_observer = 120;
    jnd::Problem p;
    std::vector<double> truth;
    struct Pair {
        std::uint32_t a, b;
    };
    std::vector<Pair> pairs;
    for (std::uint32_t s = 0; s < sources; ++s) {
        const auto source = static_cast<std::uint32_t>(p.images.size());
        p.images.push_back({s, true, 0});
        truth.push_back(0);
        for (std::uint32_t c = 0; c < codecs; ++c) {
            const auto first = static_cast<std::uint32_t>(p.images.size());
            for (std::uint32_t l = 0; l < levels; ++l) {
                p.images.push_back({s, false, s * codecs + c});
                // Neighbouring levels lie 0.35 apart, the same level of adjacent codecs only 0.1.
                truth.push_back(0.3 + 0.35 * l + 0.1 * c);
                if (l > 0)
                    pairs.push_back({first + l - 1, first + l});
                // A codec's levels are stored contiguously, so stepping back by levels lands on
                // the same level of the codec before.
                if (c > 0)
                    pairs.push_back({first + l - levels, first + l});
            }
            pairs.push_back({source, first});
        }
    }
    p.groups = sources * codecs;
    std::mt19937_64 bits(1);
    // The top 53 bits scaled by 2^-53 give a double in [0, 1), never 1.
    const auto u = [&] { return static_cast<double>(bits() >> 11) * 0x1.0p-53; };
    // Boosting stretches distances but keeps the source at 0: h(0) = 0, h(1) = 2.
    const auto h = [](double d) { return 1.8 * d + 0.2 * d * d; };
    for (std::uint32_t i = 0; i < answers; ++i) {
        const Pair& q = pairs[i % pairs.size()];
        // Whole passes over the pairs alternate: answers 0 to 419 are plain, 420 to 839 boosted.
        const bool boosted = (i / pairs.size()) % 2 == 1;
        const double dl = boosted ? h(truth[q.a]) : truth[q.a];
        const double dr = boosted ? h(truth[q.b]) : truth[q.b];
        // A vote of 1 picks the left image as more distorted; equal distortions give even odds.
        const float vote = u() < jnd::normal_cdf(jnd::jnd_z * (dl - dr)) ? 1.0f : 0.0f;
        p.answers.push_back({q.a, q.b, boosted, vote, i / per_observer});
    }
    return p;
}

// Built on the first call, then shared by both benchmarks.
const jnd::Problem& the_study()
{
    static const jnd::Problem p = study();
    return p;
}

void Fit(benchmark::State& state)
{
    const jnd::Options options{jnd::Answers::joint, state.range(0) != 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(jnd::fit(the_study(), options));
}
BENCHMARK(Fit)->Arg(1)->Arg(0)->ArgName("prior")->Unit(benchmark::kMillisecond);

void Resamples1000(benchmark::State& state)
{
    const jnd::Options options{jnd::Answers::joint, true};
    // Fitted outside the loop, so only the intervals are timed.
    const jnd::Fit whole = jnd::fit(the_study(), options);
    jnd::IntervalOptions how;
    how.unit = state.range(0) != 0 ? jnd::ResampleUnit::observers : jnd::ResampleUnit::answers;
    // hardware_concurrency() may return 0 when the count is unknown.
    how.threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state)
        benchmark::DoNotOptimize(jnd::intervals(the_study(), options, whole, how));
}
BENCHMARK(Resamples1000)->Arg(1)->Arg(0)->ArgName("by_observers")->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
