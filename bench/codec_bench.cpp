// Nanoseconds per element of each codec stage. The spreading transform should
// cost the same at every factor; the window walk is there for comparison.
#include "core/codec.hpp"
#include "core/isa.hpp"
#include "reference.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times the codec's stages with Google Benchmark, first on whole square pictures and then on
// single rows. Input comes from fixed-seed generators, so runs see the same data. Where a stage is
// timed on a buffer it changes, the buffer is refilled from a kept copy while the clock is paused.
// The row benchmarks choose an instruction set before they build their row object and select AVX2
// again when they finish. Arguments reach a benchmark by position through state.range, so the
// order in Args, the range indexes and the ArgNames at the end must agree.
std::vector<std::uint32_t> picture(std::uint32_t side)
{
    // Three values a pixel, computed in 32 bits: 12582912 for side 2048. The product wraps for
    // sides above 37837.
    std::vector<std::uint32_t> v(3u * side * side);
    std::uint32_t x = 12345;
    for (auto& e : v) {
        x = x * 1103515245u + 12345u;
        // The low bits of a generator modulo 2^32 repeat after short periods, so the value is
        // taken from bits 16 to 23.
        e = (x >> 16) & 0xFF;
    }
    return v;
}

// Call it after the timing loop, when iterations() holds the final count. Elements are values,
// three to a pixel: 10 iterations over 1000 elements in 20 microseconds show as 2 ns.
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
        // Without this copy the second iteration would transform values that are already
        // transformed. Both vectors have the same size, so the assignment reuses the storage of
        // buf.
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
    // Coded once before the loop, so that the inverse is timed on real output of the forward
    // transform at the same factor.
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
    // Registered with Iterations(1), so the body runs once on a fresh picture and buf needs no
    // refilling.
    for (auto _ : state)
        ref::inverse(buf, side, side, s);
    per_element(state, buf.size());
}

void Quantise(benchmark::State& state)
{
    const std::uint32_t side = 2048;
    auto source = picture(side);
    (void)tarvelon::spread_forward(source, side, side, 2);
    // The bounds are taken once from the coded source. They hold for every iteration because buf
    // is refilled from that source, and quantise gets the minimum and the width of the range, not
    // the maximum.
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
    // Ten cases. 65535 is the largest factor that survives the cast to 16 bits in Forward and
    // Inverse.
    for (const int side : {512, 2048})
        for (const int s : {0, 2, 16, 256, 65535})
            b->Args({side, s});
}


// The row forms the console streams with, one row of a picture `side` pixels
// wide at a time, everything in cache: what a row costs in each pass, with the
// instruction set given as the last argument (0 portable, 1 AVX2). The
// forward row either gathers the bounds only (out 0, the first pass) or
// writes the row through the levels and back (out 1, the second).
bool pick_isa(benchmark::State& state, int arg)
{
    const auto isa = state.range(arg) ? tarvelon::Isa::avx2 : tarvelon::Isa::portable;
    // On false the caller must return before its timing loop, since the state is already marked as
    // skipped.
    if (!tarvelon::use_row_isa(isa)) {
        state.SkipWithError("this processor lacks that instruction set");
        return false;
    }
    return true;
}

std::vector<unsigned char> byte_rows(std::size_t n, std::size_t rows)
{
    std::vector<unsigned char> v(n * rows);
    std::uint32_t x = 777;
    for (auto& e : v) {
        x = x * 1103515245u + 12345u;
        e = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

void ForwardRow(benchmark::State& state)
{
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto s = static_cast<std::uint16_t>(state.range(1));
    const bool out = state.range(2) != 0;
    if (!pick_isa(state, 3))
        return;
    const std::size_t n = 3 * std::size_t{side};
    // One generator runs on through both rows, so they hold different bytes; the second starts at
    // offset n.
    const auto rows = byte_rows(n, 2);
    std::vector<std::uint32_t> coded(n);
    tarvelon::ForwardRows fwd(side, s);
    tarvelon::Bounds b{0, 0xFFFFFFFFu};
    const tarvelon::Levels levels(100, 600000);
    for (auto _ : state) {
        if (out)
            fwd.next(rows.data(), rows.data() + n, coded.data(), nullptr, &levels);
        else
            fwd.next(rows.data(), rows.data() + n, nullptr, &b);
        benchmark::DoNotOptimize(b);
        // Nothing here reads coded back, so this makes the compiler treat the writes to it as
        // needed.
        benchmark::ClobberMemory();
    }
    per_element(state, n);
    // The choice outlives this function, so it is set again for the benchmarks that follow. The
    // result is ignored: a processor without AVX2 just gets false.
    tarvelon::use_row_isa(tarvelon::Isa::avx2);
}

void InverseRow(benchmark::State& state)
{
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto s = static_cast<std::uint16_t>(state.range(1));
    // Index 2 here but 3 in ForwardRow, whose arguments also include out.
    if (!pick_isa(state, 2))
        return;
    const std::size_t n = 3 * std::size_t{side};
    std::vector<std::uint32_t> coded(n), kept(n), leaving(n);
    // The product is cut to 32 bits before the shift, which leaves 20 bits, so values stay below
    // 1048576 and are scattered over that range: i = 1 gives 648055.
    for (std::size_t i = 0; i < n; ++i)
        coded[i] = static_cast<std::uint32_t>(i * 2654435761u) >> 12;
    std::vector<unsigned char> bytes(n);
    tarvelon::InverseRows inv(side, s);
    for (auto _ : state) {
        inv.step(coded.data(), leaving.data(), kept.data(), bytes.data());
        benchmark::ClobberMemory();
    }
    per_element(state, n);
    tarvelon::use_row_isa(tarvelon::Isa::avx2);
}

void RowArgs(benchmark::internal::Benchmark* b)
{
    for (const int s : {0, 8, 1000})
        for (const int isa : {0, 1})
            b->Args({4096, s, isa});
}

void ForwardRowArgs(benchmark::internal::Benchmark* b)
{
    // Twelve cases, three factors by two passes by two instruction sets, in the order ForwardRow
    // reads them.
    for (const int s : {0, 8, 1000})
        for (const int out : {0, 1})
            for (const int isa : {0, 1})
                b->Args({4096, s, out, isa});
}

} // namespace

BENCHMARK(ForwardRow)->Apply(ForwardRowArgs)->ArgNames({"side", "factor", "out", "avx2"});
BENCHMARK(InverseRow)->Apply(RowArgs)->ArgNames({"side", "factor", "avx2"});
// The unit applies to the time columns; the per_element counter keeps its own SI prefix.
BENCHMARK(Forward)->Apply(Factors)->Unit(benchmark::kMillisecond);
BENCHMARK(Inverse)->Apply(Factors)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowWalkForward)->Args({512, 2})->Args({512, 8})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WindowWalkInverse)->Args({512, 2})->Args({512, 8})->Unit(benchmark::kMillisecond)->Iterations(1);
// This and the next two take no arguments, because their side is fixed at 2048 inside.
BENCHMARK(CodedBounds)->Unit(benchmark::kMillisecond);
BENCHMARK(Quantise)->Unit(benchmark::kMillisecond);
BENCHMARK(Dequantise)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
