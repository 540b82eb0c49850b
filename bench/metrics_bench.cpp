// The lab's SSIM, MS-SSIM and SSIMULACRA 2 on the same 2048 x 2048 photograph
// pair, side by side in one run: samples/chelsea.bmp tiled (mirrored, so no
// seams) and a copy coded as JPEG at quality 40 through the lab's codec. SSIM
// runs as a row measures it (with the errors and PSNR in YCbCr, which cost
// little; without the other metrics); MS-SSIM, SSIMULACRA 2 and CIEDE2000
// alone; and a row's SSIM and MS-SSIM, as measure() takes both (the SSIM from
// MS-SSIM's first scale) against the two passes apart, as it did before; and
// every metric a row measures by default, together.
// Argument: the threads. Figures: docs/speed.md.
#include "lab/codecs/registry.hpp"
#include "lab/metrics/colour/ciede2000.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab/metrics/msssim.hpp"
#include "lab/metrics/ssimulacra2/ssimulacra2.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <thread>

namespace {

namespace io = tarvelon::imageio;
namespace codecs = tarvelon::lab::codecs;

constexpr std::uint32_t side = 2048;

struct Pair {
    io::Picture a, b;
};

const Pair& pair()
{
    static const Pair p = [] {
        io::Picture photo;
        if (const auto r = io::read_picture(TARVELON_SAMPLE, photo); !r)
            throw std::runtime_error(r.message(TARVELON_SAMPLE));
        Pair out;
        out.a.width = out.a.height = side;
        out.a.bytes.resize(3 * std::size_t{side} * side);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                // Mirrored tiles: ... 0 1 .. n-1 n-1 .. 1 0 0 1 ...
                auto fold = [](std::uint32_t v, std::uint32_t n) {
                    const std::uint32_t m = v % (2 * n);
                    return m < n ? m : 2 * n - 1 - m;
                };
                const std::size_t from = 3 * (std::size_t{fold(y, photo.height)} * photo.width +
                                              fold(x, photo.width));
                for (std::size_t c = 0; c < 3; ++c)
                    out.a.bytes[3 * (std::size_t{y} * side + x) + c] = photo.bytes[from + c];
            }
        const codecs::Codec* jpeg = codecs::find("jpeg");
        const auto coded = jpeg->encode(codecs::to_rgb(out.a), 40, codecs::Setting{jpeg, {40}, {}}.options());
        const auto decoded = jpeg->decode(coded.bytes);
        if (!coded.error.empty() || !decoded.error.empty())
            throw std::runtime_error("jpeg: " + coded.error + decoded.error);
        out.b = codecs::from_rgb(decoded.image);
        return out;
    }();
    return p;
}

void Ssim(benchmark::State& state)
{
    const Pair& p = pair();
    const tarvelon::lab::MeasureOptions options{.ssim = true,
                                                .msssim = false,
                                                .ssimulacra2 = false,
                                                .ciede2000 = false,
                                                .threads = static_cast<unsigned>(state.range(0))};
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvelon::lab::measure(p.a.bytes, p.b.bytes, side, side, options));
}

// One metric of the pair alone, on the benchmark's argument's threads.
template <class Metric>
void alone(benchmark::State& state, const Metric& metric)
{
    const Pair& p = pair();
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(metric(p.a.bytes, p.b.bytes, side, side, threads));
}

void MsSsim(benchmark::State& state)
{
    alone(state, [](auto a, auto b, auto w, auto h, auto t) { return tarvelon::lab::msssim(a, b, w, h, t); });
}

// Beside MS-SSIM on the same pair, single-threaded and on all cores.
void Ssimulacra2(benchmark::State& state)
{
    alone(state, tarvelon::lab::ssimulacra2);
}

void Ciede2000(benchmark::State& state)
{
    alone(state, tarvelon::lab::ciede2000);
}

// Both, as a row measures them now and as it did with a pass of each.
void SsimAndMsSsim(benchmark::State& state)
{
    const Pair& p = pair();
    const tarvelon::lab::MeasureOptions options{
        .ssimulacra2 = false, .ciede2000 = false, .threads = static_cast<unsigned>(state.range(0))};
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvelon::lab::measure(p.a.bytes, p.b.bytes, side, side, options));
}

void SsimAndMsSsimApart(benchmark::State& state)
{
    const Pair& p = pair();
    const auto threads = static_cast<unsigned>(state.range(0));
    const tarvelon::lab::MeasureOptions options{
        .msssim = false, .ssimulacra2 = false, .ciede2000 = false, .threads = threads};
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvelon::lab::measure(p.a.bytes, p.b.bytes, side, side, options));
        benchmark::DoNotOptimize(tarvelon::lab::msssim(p.a.bytes, p.b.bytes, side, side, threads));
    }
}

// Every metric a row measures by default (measure() as a sweep calls it):
// the figure a row's metrics cost.
void Defaults(benchmark::State& state)
{
    const Pair& p = pair();
    const tarvelon::lab::MeasureOptions options{.threads = static_cast<unsigned>(state.range(0))};
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvelon::lab::measure(p.a.bytes, p.b.bytes, side, side, options));
}

const long cores = std::max(1u, std::thread::hardware_concurrency());
BENCHMARK(Ssim)->ArgName("threads")->Arg(1)->Arg(cores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MsSsim)->ArgName("threads")->Arg(1)->Arg(cores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ssimulacra2)->ArgName("threads")->Arg(1)->Arg(cores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ciede2000)->ArgName("threads")->Arg(1)->Arg(cores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SsimAndMsSsim)->ArgName("threads")->Arg(1)->Arg(cores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SsimAndMsSsimApart)->ArgName("threads")->Arg(1)->Arg(cores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Defaults)->ArgName("threads")->Arg(1)->Arg(cores)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
