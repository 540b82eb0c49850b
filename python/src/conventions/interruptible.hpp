// Long calls that Ctrl-C stops within a tenth of a second or so. The work runs
// on a worker thread (one kept for the next call) while the thread that called
// from Python waits with the GIL released, waking ten times a second (and
// whenever the work calls wake()) to look for a signal. What Python raises
// there (KeyboardInterrupt, or what a tick raised) abandons the work: its stop
// flag is set, so that work the flag reaches ends at its next step (a sweep's
// next row), the waiting thread raises at once, and the worker runs on alone
// to its end, its result dropped. So the work owns all it touches: values
// moved or copied into it, never the caller's locals, and no Python object (a
// worker may outlive the interpreter). A process that exits while work runs
// ends at once, before exit() destroys the statics the work may use
// (interruptible.cpp).
#pragma once

#include "imageio/picture.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvelon::python {

class Workers;

namespace detail {
// What work() or work(stop) gives.
template <class Work>
struct WorkValue {
    using type = std::invoke_result_t<Work&>;
};
template <class Work>
    requires std::is_invocable_v<Work&, const std::atomic<bool>&>
struct WorkValue<Work> {
    using type = std::invoke_result_t<Work&, const std::atomic<bool>&>;
};
} // namespace detail

// What a worker runs: run() on its thread, once.
class Task {
public:
    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task() = default;

    // Set when the caller stops waiting (or the interpreter exits): work that
    // reads it ends early.
    std::atomic<bool> stop{false};

    // From the worker: the waiting thread's tick runs now rather than at the
    // next tenth of a second.
    void wake();

private:
    friend void run_task(const std::shared_ptr<Task>& task, const std::function<void()>& tick);
    friend class Workers; // the threads that run tasks
    virtual void run() = 0; // its exception reaches the caller (none of Python's)
    void execute() noexcept;

    std::mutex m_;
    std::condition_variable changed_;
    bool finished_ = false, woken_ = false;
    std::exception_ptr failed_;
};

// With the GIL held, which it releases while it waits: task->run() on a
// worker thread. `tick`, when given, is called with the GIL on the calling thread
// after each wake() and ten times a second, and once more when the work is
// done. What a tick or a signal raises abandons the task and is thrown;
// what run() threw is rethrown.
void run_task(const std::shared_ptr<Task>& task, const std::function<void()>& tick = {});

// run_task of one function, work() or work(stop), and its value. The function
// is moved into the task, which keeps it (and all it captured) until the
// worker ends: capture by value.
template <class Work>
auto interruptibly(Work work)
{
    struct Call final : Task {
        explicit Call(Work&& w) : work(std::move(w)) {}
        void run() override
        {
            if constexpr (std::is_invocable_v<Work&, const std::atomic<bool>&>)
                value.emplace(work(stop));
            else
                value.emplace(work());
        }
        Work work;
        std::optional<typename detail::WorkValue<Work>::type> value;
    };
    const auto call = std::make_shared<Call>(std::move(work));
    run_task(call);
    return std::move(*call->value);
}

// A sweep's plan as a task holds it: whole, what it points at included (its
// cache, copied: the caller's may be gone while the worker runs).
class OwnedPlan {
public:
    explicit OwnedPlan(lab::SweepPlan&& plan);
    OwnedPlan(const OwnedPlan&) = delete;
    OwnedPlan& operator=(const OwnedPlan&) = delete;

    lab::SweepPlan plan;
    // The plan back as the caller gave it, pointing at the caller's cache.
    [[nodiscard]] lab::SweepPlan give_back();

private:
    std::optional<lab::RowCache> cache_;
    const lab::RowCache* callers_cache_;
};

// imageio::read_picture on a worker: a large file's decoding stops too.
[[nodiscard]] imageio::IoResult read_interruptibly(const std::string& path, imageio::Picture& out);

// A sweep that Ctrl-C stops: run_task of lab::run_sweep with the plan (moved
// into the task, and back when it ends), its cancel flag the task's stop.
// `progress` (None, or a callable) is called as progress(done, total) on the
// calling thread, once a row, `done` rising by one; `each` is called from the
// sweep's threads for every row as it is done, never after this returns (the
// rows a stopped sweep finishes later are dropped), so that it may write to
// what the caller holds, a journal.
[[nodiscard]] std::vector<lab::PairReport> run_interruptibly(lab::SweepPlan& plan, std::size_t total,
                                                             const pybind11::object& progress,
                                                             const lab::RowSink& each);

} // namespace tarvelon::python
