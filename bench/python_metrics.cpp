// tarvelon.metrics from Python against what `tarvelon-lab compare` does in its
// own process once both pictures are read: lab::measure on every core the
// process may use. Same pair, one run; wall time, and the CPU time of all the
// process's threads a call (process_cpu_ms):
//
//     build/bench/python_metrics A B        (bench/photo_pair.py 2048 DIR writes a pair)
//
// The Python side is called through an embedded interpreter exactly as a
// script calls it: two arrays in, a dict out. What it costs beyond measure()
// is the one copy of each array into the lab's layout and the dict.
#include "imageio/picture.hpp"
#include "lab/metrics/metrics.hpp"
#include "platform/cores.hpp"

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

namespace py = pybind11;
namespace io = tarvelon::imageio;

std::string path_a, path_b;

io::Picture load(const std::string& path)
{
    io::Picture p;
    if (const auto r = io::read_picture(path, p); !r) {
        std::fprintf(stderr, "python_metrics: %s\n", r.message(path).c_str());
        std::exit(2);
    }
    return p;
}

// CPU time of the whole process, all its threads: on a busy machine the wall
// time of a call that shares its work out depends on what else runs, the
// work done does not.
double process_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename Call>
void timed(benchmark::State& state, Call&& call)
{
    const double start = process_cpu_ms();
    for (auto _ : state)
        call();
    state.counters["process_cpu_ms"] = benchmark::Counter(
        (process_cpu_ms() - start) / static_cast<double>(state.iterations()));
}

void compare_in_process(benchmark::State& state)
{
    const io::Picture a = load(path_a), b = load(path_b);
    timed(state, [&] {
        benchmark::DoNotOptimize(tarvelon::lab::measure(
            a.bytes, b.bytes, a.width, a.height, {.threads = tarvelon::platform::usable_cores()}));
    });
    state.SetLabel(std::to_string(a.width) + " x " + std::to_string(a.height));
}

void python_metrics(benchmark::State& state)
{
    const py::module_ tarvelon = py::module_::import("tarvelon");
    const py::object metrics = tarvelon.attr("metrics");
    const py::object a = tarvelon.attr("read_picture")(path_a);
    const py::object b = tarvelon.attr("read_picture")(path_b);
    timed(state, [&] { benchmark::DoNotOptimize(metrics(a, b)); });
}

} // namespace

BENCHMARK(compare_in_process)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(python_metrics)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: python_metrics [benchmark options] A B\n");
        return 2;
    }
    path_a = argv[1];
    path_b = argv[2];
    const py::scoped_interpreter python;
    py::module_::import("sys").attr("path").attr("insert")(0, TARVELON_PYTHON_DIR);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
