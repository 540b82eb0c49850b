// A target's search against the brute force it spares, side by side in one
// run: on samples/chelsea.bmp, for each lossy codec, the rows of
// `--target bpp=0.5,1` (bisection, the qualities shared between the two
// targets) and the sweep of every quality 0 to 100 that would find the same
// nearest rows by looking at all of them. Counters: the rows each measures
// (encodes) and, for the search, how far its kept rate is from the brute
// force's best. Figures: docs/speed.md.
#include "lab/codecs/registry.hpp"
#include "lab/run/evaluate.hpp"
#include "lab/run/targets/targets.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

namespace {

namespace lab = tarvelon::lab;
namespace codecs = tarvelon::lab::codecs;

const lab::SweepInput& sample()
{
    static const lab::SweepInput in = [] {
        lab::SweepInput s{TARVELON_SAMPLE, {}, ""};
        if (const auto r = tarvelon::imageio::read_picture(TARVELON_SAMPLE, s.picture); !r)
            throw std::runtime_error(r.message(TARVELON_SAMPLE));
        return s;
    }();
    return in;
}

codecs::Setting setting_of(const char* name)
{
    std::string why;
    auto s = codecs::parse_setting(std::string(name) + ":0", why);
    if (!s)
        throw std::runtime_error(why);
    s->qualities.clear();
    return *s;
}

const double goals[] = {0.5, 1.0};

void Search(benchmark::State& state, const char* codec)
{
    lab::SweepPlan plan;
    plan.inputs = {sample()};
    plan.codecs = {setting_of(codec)};
    plan.jobs = 1;
    std::string why;
    const auto targets = *lab::parse_targets("bpp=0.5,1", false, why);
    lab::TargetRun run;
    for (auto _ : state)
        benchmark::DoNotOptimize(run = lab::run_targets(plan, targets));
    state.counters["encodes"] = static_cast<double>(run.encodes);
    double gap = 0;
    for (const auto& r : run.rows)
        gap = std::max(gap, std::abs(r.target_gap));
    state.counters["worst_gap_bpp"] = gap;
}

void EveryQuality(benchmark::State& state, const char* codec)
{
    const codecs::Setting s = setting_of(codec);
    const lab::MeasureOptions options{.threads = 1};
    double gap = 0;
    for (auto _ : state) {
        double best[2] = {INFINITY, INFINITY};
        for (int q = 0; q <= 100; ++q) {
            const auto r = lab::evaluate_codec(sample().name, sample().picture, s, q, options);
            for (int t = 0; t < 2; ++t)
                best[t] = std::min(best[t], std::abs(r.rate - goals[t]));
        }
        gap = std::max(best[0], best[1]);
    }
    state.counters["encodes"] = 101;
    state.counters["worst_gap_bpp"] = gap;
}

BENCHMARK_CAPTURE(Search, jpeg, "jpeg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EveryQuality, jpeg, "jpeg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, webp, "webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EveryQuality, webp, "webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, jxl, "jxl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EveryQuality, jxl, "jxl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search, avif, "avif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EveryQuality, avif, "avif")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
