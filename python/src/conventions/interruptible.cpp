#include "conventions/interruptible.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <thread>

namespace tarvelon::python {

namespace py = pybind11;

// The threads the tasks run on, each kept for the next task once its own is
// done: a thread of its own a call would cost more than a small call's work
// (and a new thread's first allocations more again). A task its caller
// stopped waiting for runs to its end on its thread, which then serves again.
//
// The process may end while a task runs: its work may use any static of the
// process (the codecs' libraries' among them), which exit() would destroy
// under it, so an exit then ends the process at once instead (_Exit, with
// exit()'s status, C's streams flushed), as a signal would have. By then the
// interpreter has ended (Py_AtExit); a process that Ctrl-C ends (SIGINT, as
// Python ends on an uncaught KeyboardInterrupt) does not get there.
class Workers {
public:
    static Workers& all()
    {
        static auto* const workers = new Workers; // never destroyed: the exit and idle threads use it
        return *workers;
    }

    // With the GIL held.
    void start(std::shared_ptr<Task> task)
    {
        const std::lock_guard lock(m_);
        if (!forks_hooked_)
            forks_hooked_ = pthread_atfork(nullptr, nullptr, &after_fork) == 0;
        if (!exit_hooked_) // again in an interpreter started after one ended
            exit_hooked_ = Py_AtExit(&at_python_exit) == 0;
        if (queue_.size() + 1 > waiting_)
            std::thread([this] { serve(); }).detach(); // throws before the task is queued
        else
            more_.notify_one();
        queue_.push_back(std::move(task));
    }

private:
    static constexpr auto idle_time = std::chrono::seconds(10); // then a waiting thread ends

    void serve()
    {
        std::unique_lock lock(m_);
        for (;;) {
            ++waiting_;
            const bool some = more_.wait_for(lock, idle_time, [&] { return !queue_.empty(); });
            --waiting_;
            if (!some)
                return;
            std::shared_ptr<Task> task = std::move(queue_.front());
            queue_.pop_front();
            running_.push_back(task.get());
            lock.unlock();
            task->execute();
            lock.lock();
            std::erase(running_, task.get());
            ended_.notify_all();
            lock.unlock();
            task.reset(); // an abandoned task's values go with it, here
            lock.lock();
        }
    }

    // A forked child has none of the threads: it starts again without them.
    static void after_fork()
    {
        const bool exit_hooked = all().exit_hooked_;
        ::new (static_cast<void*>(&all())) Workers; // the parent's state, locks and all, left behind
        all().exit_hooked_ = exit_hooked;
        all().forks_hooked_ = true;
    }

    // After the interpreter's end, before exit()'s work: what exit() does first.
    static void at_python_exit()
    {
        {
            const std::lock_guard lock(all().m_);
            all().exit_hooked_ = false;
        }
#ifdef __GLIBC__
        if (on_exit(&at_exit, nullptr) == 0)
            return;
#endif
        // Without on_exit's status: the tasks are told to stop and waited for.
        std::unique_lock lock(all().m_);
        for (Task* t : all().running_)
            t->stop = true;
        all().ended_.wait(lock, [] { return all().running_.empty(); });
    }

    static void at_exit(int status, void*)
    {
        const std::lock_guard lock(all().m_);
        if (all().running_.empty() && all().queue_.empty())
            return;
        std::fflush(nullptr);
        std::_Exit(status);
    }

    std::mutex m_;
    std::condition_variable more_, ended_;
    std::deque<std::shared_ptr<Task>> queue_;
    std::vector<Task*> running_; // each held by its thread until it leaves the list
    std::size_t waiting_ = 0;    // threads waiting for a task
    bool exit_hooked_ = false, forks_hooked_ = false;
};

void Task::wake()
{
    {
        const std::lock_guard lock(m_);
        woken_ = true;
    }
    changed_.notify_one();
}

void Task::execute() noexcept
{
    try {
        run();
    } catch (...) {
        failed_ = std::current_exception();
    }
    {
        const std::lock_guard lock(m_);
        finished_ = true;
    }
    changed_.notify_one();
}

void run_task(const std::shared_ptr<Task>& task, const std::function<void()>& tick)
{
    Workers::all().start(task);
    std::exception_ptr raised;
    bool over = false;
    {
        py::gil_scoped_release unlocked;
        std::unique_lock lock(task->m_);
        while (!over && !raised) {
            task->changed_.wait_for(lock, std::chrono::milliseconds(100),
                                    [&] { return task->finished_ || task->woken_; });
            task->woken_ = false;
            over = task->finished_;
            if (over && !tick)
                break;
            lock.unlock();
            {
                py::gil_scoped_acquire locked;
                try {
                    if (tick)
                        tick();
                    // Work that is over is not abandoned: Python raises the
                    // signal at its next look.
                    if (!over && PyErr_CheckSignals() != 0)
                        throw py::error_already_set();
                } catch (...) {
                    raised = std::current_exception();
                }
            }
            lock.lock();
        }
    }
    if (raised) {
        task->stop = true; // left to its thread, which ends it
        std::rethrow_exception(raised);
    }
    if (task->failed_)
        std::rethrow_exception(task->failed_);
}

imageio::IoResult read_interruptibly(const std::string& path, imageio::Picture& out)
{
    auto [read, picture] = interruptibly([path] {
        std::pair<imageio::IoResult, imageio::Picture> r;
        r.first = imageio::read_picture(path, r.second);
        return r;
    });
    out = std::move(picture);
    return read;
}

OwnedPlan::OwnedPlan(lab::SweepPlan&& p) : plan(std::move(p)), callers_cache_(plan.cache)
{
    if (plan.cache)
        plan.cache = &cache_.emplace(*plan.cache);
}

lab::SweepPlan OwnedPlan::give_back()
{
    lab::SweepPlan out = std::move(plan);
    out.cache = callers_cache_;
    return out;
}

namespace {

// The sweep's rows go through a gate: once the caller has gone, the rows
// finished after are dropped, not handed to what it held.
class SweepTask final : public Task {
public:
    SweepTask(lab::SweepPlan&& p, const lab::RowSink& each) : owned(std::move(p)), each_(&each) {}

    OwnedPlan owned;
    std::vector<lab::PairReport> rows;

    [[nodiscard]] std::size_t done()
    {
        const std::lock_guard lock(gate_);
        return done_;
    }
    // No sink call after this returns.
    void close()
    {
        const std::lock_guard lock(gate_);
        each_ = nullptr;
    }

private:
    void run() override
    {
        lab::SweepPlan& plan = owned.plan;
        plan.cancel = &stop;
        rows = lab::run_sweep(plan, [this](const lab::RowOutput& out) {
            {
                const std::lock_guard lock(gate_);
                if (!each_)
                    return;
                if (*each_)
                    (*each_)(out);
                ++done_;
            }
            wake();
        });
        plan.cancel = nullptr;
    }

    std::mutex gate_;
    const lab::RowSink* each_; // the caller's, until close()
    std::size_t done_ = 0;      // rows through the sink
};

} // namespace

std::vector<lab::PairReport> run_interruptibly(lab::SweepPlan& plan, std::size_t total,
                                               const py::object& progress, const lab::RowSink& each)
{
    const auto task = std::make_shared<SweepTask>(std::move(plan), each);
    std::size_t said = 0;
    const auto tick = [&] {
        for (const std::size_t now = task->done(); said < now;) {
            ++said;
            if (!progress.is_none())
                progress(said, total);
        }
    };
    try {
        run_task(task, tick);
    } catch (...) {
        task->close();
        throw;
    }
    plan = task->owned.give_back();
    return std::move(task->rows);
}

} // namespace tarvelon::python
