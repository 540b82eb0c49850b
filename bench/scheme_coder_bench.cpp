// What coding the scheme's coded form as a file costs, per megapixel, at the
// efforts worth choosing between, beside the scheme's own run (its forward
// and inverse directions, the reference) on the same picture:
//     build/bench/scheme_coder_bench [--benchmark_repetitions=5]
// The picture is samples/chelsea.bmp; each benchmark is one factor.
#include "imageio/picture.hpp"
#include "lab/scheme/scheme.hpp"
#include "lab/scheme/scheme_coder.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

namespace lab = tarvelon::lab;

const tarvelon::imageio::Picture& sample()
{
    static const tarvelon::imageio::Picture pic = [] {
        tarvelon::imageio::Picture p;
        if (!tarvelon::imageio::read_picture(TARVELON_SAMPLE, p)) {
            std::fprintf(stderr, "scheme_coder_bench: cannot read %s\n", TARVELON_SAMPLE);
            std::exit(1);
        }
        return p;
    }();
    return pic;
}

// Seconds per megapixel (shown as ms when it is milliseconds).
void per_megapixel(benchmark::State& state)
{
    const auto& p = sample();
    state.counters["per_Mpx"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * p.width * p.height / 1e6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

lab::SchemeRun run_at(benchmark::State& state)
{
    const auto& p = sample();
    return lab::run_scheme(p.bytes, p.width, p.height, static_cast<std::uint16_t>(state.range(0)));
}

// The reference: the whole scheme, forward and inverse (and its
// transform-only decoding, as the lab's rows run it).
void Scheme(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run_at(state));
    per_megapixel(state);
}

void WriteFile(benchmark::State& state)
{
    const lab::SchemeRun run = run_at(state);
    const lab::CoderSettings settings{.effort = static_cast<int>(state.range(1))};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const lab::SchemeFile f = lab::write_scheme_file(run.coded, settings);
        if (!f.error.empty())
            state.SkipWithError(f.error.c_str());
        bytes = f.bytes.size();
    }
    per_megapixel(state);
    const auto& p = sample();
    state.counters["bpp"] = 8.0 * static_cast<double>(bytes) / (static_cast<double>(p.width) * p.height);
}

void ReadFile(benchmark::State& state)
{
    const lab::SchemeRun run = run_at(state);
    const lab::SchemeFile f = lab::write_scheme_file(run.coded, {.effort = static_cast<int>(state.range(1))});
    for (auto _ : state) {
        lab::CodedForm form;
        if (lab::read_scheme_file(f.bytes, form) != lab::SchemeFileError::none)
            state.SkipWithError("the file does not read back");
        benchmark::DoNotOptimize(form);
    }
    per_megapixel(state);
}

} // namespace

BENCHMARK(Scheme)->ArgNames({"s"})->Args({2})->Args({64})->Unit(benchmark::kMillisecond);
BENCHMARK(WriteFile)
    ->ArgNames({"s", "effort"})
    ->ArgsProduct({{2, 64}, {3, 7, 9}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFile)->ArgNames({"s", "effort"})->ArgsProduct({{2, 64}, {7}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
