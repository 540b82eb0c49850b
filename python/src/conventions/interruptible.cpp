#include "conventions/interruptible.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tarvelon::python {

namespace py = pybind11;

namespace {

// The threads of the tasks their callers stopped waiting for, each joined
// once its work is over (at the next abandonment). The process may end while
// one runs: its work may use any static of the process (the codecs'
// libraries' among them), which exit() would destroy under it, so an exit
// with work still running ends the process at once instead (_Exit, with
// exit()'s status, C's streams flushed), the way a signal would have; the
// interpreter has ended by then (Py_AtExit), and a process stopped by Ctrl-C
// ends by SIGINT before it gets there.
class Abandoned {
public:
    static Abandoned& all()
    {
        static auto* const threads = new Abandoned; // never destroyed: the exit uses it
        return *threads;
    }

    // With the GIL held.
    void adopt(std::thread worker, const std::shared_ptr<Task>& task)
    {
        std::vector<std::thread> over;
        {
            const std::lock_guard lock(m_);
            if (!hooked_)
                hooked_ = Py_AtExit(&at_python_exit) == 0;
            std::erase_if(list_, [&](Entry& e) {
                if (!e.task.expired()) // the worker holds it to its end
                    return false;
                over.push_back(std::move(e.thread));
                return true;
            });
            list_.push_back({std::move(worker), task});
        }
        for (std::thread& t : over)
            t.join();
    }

private:
    struct Entry {
        std::thread thread;
        std::weak_ptr<Task> task;
    };

    [[nodiscard]] bool running()
    {
        const std::lock_guard lock(m_);
        return std::any_of(list_.begin(), list_.end(), [](const Entry& e) { return !e.task.expired(); });
    }

    // After the interpreter's end, before exit()'s: what exit() does first.
    static void at_python_exit()
    {
#ifdef __GLIBC__
        if (on_exit(&at_exit, nullptr) == 0)
            return;
#endif
        // Without on_exit's status, the work is told to stop and waited for.
        std::vector<Entry> left;
        {
            const std::lock_guard lock(all().m_);
            left = std::move(all().list_);
        }
        for (Entry& e : left)
            if (const auto task = e.task.lock())
                task->stop = true;
        for (Entry& e : left)
            e.thread.join();
    }

    static void at_exit(int status, void*)
    {
        if (!all().running())
            return;
        std::fflush(nullptr);
        std::_Exit(status);
    }

    std::mutex m_;
    std::vector<Entry> list_;
    bool hooked_ = false;
};

} // namespace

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
    std::thread worker;
    std::exception_ptr raised;
    bool over = false;
    {
        py::gil_scoped_release unlocked;
        // The worker's own share of the task, dropped as its last act: an
        // abandoned task's values go with it.
        worker = std::thread([held = task]() mutable {
            held->execute();
            held.reset();
        });
        std::unique_lock lock(task->m_);
        while (!over && !raised) {
            task->changed_.wait_for(lock, std::chrono::milliseconds(100),
                                    [&] { return task->finished_ || task->woken_; });
            task->woken_ = false;
            over = task->finished_;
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
    if (raised && !over) {
        task->stop = true;
        Abandoned::all().adopt(std::move(worker), task);
        std::rethrow_exception(raised);
    }
    worker.join();
    if (raised)
        std::rethrow_exception(raised);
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

namespace {

// The sweep's rows go through a gate: once the caller has gone, the rows
// finished after are dropped, not handed to what it held.
class SweepTask final : public Task {
public:
    SweepTask(lab::SweepPlan&& p, const lab::RowSink& each) : plan(std::move(p)), each_(&each) {}

    lab::SweepPlan plan;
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
    plan = std::move(task->plan);
    return std::move(task->rows);
}

} // namespace tarvelon::python
