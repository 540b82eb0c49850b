#include "conventions/interruptible.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvelon::python {

namespace py = pybind11;

std::vector<lab::PairReport> run_interruptibly(lab::SweepPlan& plan, std::size_t total,
                                               const py::object& progress, const lab::RowSink& each)
{
    std::atomic<bool> stop{false};
    plan.cancel = &stop;
    std::mutex m;
    std::condition_variable wake;
    std::size_t done = 0; // rows through the sink, under m
    bool finished = false;
    std::vector<lab::PairReport> rows;
    std::exception_ptr failed;
    const lab::RowSink sink = [&](const lab::RowOutput& out) {
        if (each)
            each(out);
        {
            const std::lock_guard lock(m);
            ++done;
        }
        wake.notify_one();
    };

    std::optional<py::error_already_set> raised;
    std::size_t said = 0;
    {
        py::gil_scoped_release unlocked;
        std::thread runner([&] {
            try {
                rows = lab::run_sweep(plan, sink);
            } catch (...) {
                failed = std::current_exception();
            }
            {
                const std::lock_guard lock(m);
                finished = true;
            }
            wake.notify_one();
        });
        std::unique_lock lock(m);
        for (bool over = false; !over;) {
            wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished || (!raised && done > said); });
            over = finished; // then every row's sink call is counted in `done`
            const std::size_t now = done;
            if (raised)
                continue; // stopping: only the end is waited for
            lock.unlock();
            {
                py::gil_scoped_acquire locked;
                try {
                    while (said < now) {
                        ++said;
                        if (!progress.is_none())
                            progress(said, total);
                    }
                    if (PyErr_CheckSignals() != 0)
                        throw py::error_already_set();
                } catch (py::error_already_set& e) {
                    raised.emplace(std::move(e));
                    stop = true;
                }
            }
            lock.lock();
        }
        lock.unlock();
        runner.join();
    }
    plan.cancel = nullptr;
    if (raised)
        throw std::move(*raised);
    if (failed)
        std::rethrow_exception(failed);
    return rows;
}

} // namespace tarvelon::python
