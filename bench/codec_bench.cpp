// Nanoseconds per element of each codec stage. The spreading transform should
// cost the same at every factor; the window walk is there for comparison.
#include "core/codec.hpp"
#include "reference.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<std::uint32_t> picture(std::uint32_t side)
{
    std::vector<std::uint32_t> v(3u * side * side);
    std::uint32_t x = 12345;
    for (auto& e : v) {
        x = x * 1103515245u + 12345u;
        e = (x >> 16) & 0xFF;
    }
    return v;
}

void per_element(benchmark::State& state, std::size_t elements)
{
    // Seconds per element, shown with its SI prefix (n for nanoseconds).
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(elements),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Forward(benchmark::State& state)
{
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto s = static_cast<std::uint16_t>(state.range(1));
    const auto source = picture(side);
    auto buf = source;
    for (auto _ : state) {
        state.PauseTiming();
        buf = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(tarvelon::spread_forward(buf, side, side, s));
    }
    per_element(state, buf.size());
}

void Inverse(benchmark::State& state)
{
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto s = static_cast<std::uint16_t>(state.range(1));
    auto source = picture(side);
    (void)tarvelon::spread_forward(source, side, side, s);
    auto buf = source;
    for (auto _ : state) {
        state.PauseTiming();
        buf = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(tarvelon::spread_inverse(buf, side, side, s));
    }
    per_element(state, buf.size());
}

void WindowWalkForward(benchmark::State& state)
{
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto s = static_cast<std::uint32_t>(state.range(1));
    const auto source = picture(side);
    for (auto _ : state)
        benchmark::DoNotOptimize(ref::forward(source, side, side, s));
    per_element(state, source.size());
}

void WindowWalkInverse(benchmark::State& state)
{
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto s = static_cast<std::uint32_t>(state.range(1));
    auto buf = picture(side);
    for (auto _ : state)
        ref::inverse(buf, side, side, s);
    per_element(state, buf.size());
}

void Quantise(benchmark::State& state)
{
    const std::uint32_t side = 2048;
    auto source = picture(side);
    (void)tarvelon::spread_forward(source, side, side, 2);
    tarvelon::Bounds b;
    (void)tarvelon::coded_bounds(source, side, side, b);
    auto buf = source;
    for (auto _ : state) {
        state.PauseTiming();
        buf = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(tarvelon::quantise(buf, side, side, b.min, b.max - b.min));
    }
    per_element(state, buf.size());
}

void Dequantise(benchmark::State& state)
{
    const std::uint32_t side = 2048;
    auto buf = picture(side);
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvelon::dequantise(buf, side, side, 3, 6000));
    per_element(state, buf.size());
}

void CodedBounds(benchmark::State& state)
{
    const std::uint32_t side = 2048;
    const auto buf = picture(side);
    tarvelon::Bounds b;
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvelon::coded_bounds(buf, side, side, b));
    per_element(state, buf.size());
}

void Factors(benchmark::internal::Benchmark* b)
{
    for (const int side : {512, 2048})
        for (const int s : {0, 2, 16, 256, 65535})
            b->Args({side, s});
}

} // namespace

BENCHMARK(Forward)->Apply(Factors)->Unit(benchmark::kMillisecond);
BENCHMARK(Inverse)->Apply(Factors)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowWalkForward)->Args({512, 2})->Args({512, 8})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WindowWalkInverse)->Args({512, 2})->Args({512, 8})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CodedBounds)->Unit(benchmark::kMillisecond);
BENCHMARK(Quantise)->Unit(benchmark::kMillisecond);
BENCHMARK(Dequantise)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
