/*
 * Scores two pictures with libjxl's Butteraugli, optionally spreading the work over a small thread
 * pool. The entry point converts both byte buffers to RGB, hands them to libjxl and copies two
 * distances out of the result. When more than one thread is asked for, libjxl calls back into the
 * pool, which shares out one index range at a time between its workers and the calling thread. A
 * mutex guards the hand-over of a job, and an atomic counter deals out its indices.
 */
#include "lab/metrics/butteraugli.hpp"

#include "lab/codecs/codec.hpp"

#include <jxl/butteraugli.h>
#include <jxl/parallel_runner.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvelon::lab {
namespace {

struct Api {
    JxlButteraugliApi* p = JxlButteraugliApiCreate(nullptr);
    ~Api()
    {
        if (p)
            JxlButteraugliApiDestroy(p);
    }
};

// libjxl's parallel runner over threads the lab starts itself: libjxl's own
// runner ends the process when the system will not start a thread (a
// process limit), where this one does with those it got, none at the least.
class Runner {
public:
    explicit Runner(unsigned threads)
    {
        // Ids start at 1 because the thread calling run() works as id 0: 4 threads means 3
        // workers.
        for (unsigned id = 1; id < threads; ++id) {
            try {
                workers_.emplace_back([this, id] { work(id); });
            } catch (const std::system_error&) {
                // Stopping at the first failure keeps the ids contiguous, so they stay below the
                // count that run() gives to init.
                break;
            }
        }
    }
    ~Runner()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_)
            t.join();
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    static JxlParallelRetCode run(void* self, void* opaque, JxlParallelRunInit init, JxlParallelRunFunction func,
                                  std::uint32_t start, std::uint32_t end)
    {
        auto& r = *static_cast<Runner*>(self);
        if (init(opaque, r.workers_.size() + 1) != 0)
            return JXL_PARALLEL_RET_RUNNER_ERROR;
        {
            const std::lock_guard lock(r.mutex_);
            r.opaque_ = opaque;
            r.func_ = func;
            r.next_ = start;
            r.end_ = end;
            // Every worker must check in for each job, even one that finds no index left, so none
            // can miss a job or still be reading its fields when the next is set.
            r.busy_ = r.workers_.size();
            ++r.job_;
        }
        r.wake_.notify_all();
        r.take(0);
        std::unique_lock lock(r.mutex_);
        r.done_.wait(lock, [&] { return r.busy_ == 0; });
        return 0;
    }

private:
    void take(unsigned id)
    {
        // With start 0, end 3 and two threads, the counter deals out 0, 1 and 2, then each thread
        // draws a value past the end and stops.
        for (std::uint32_t i; (i = next_.fetch_add(1)) < end_;)
            func_(opaque_, i, id);
    }
    void work(unsigned id)
    {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            // Comparing job numbers ignores spurious wake-ups and lets a worker that starts late
            // still find a job already posted.
            wake_.wait(lock, [&] { return stop_ || job_ != seen; });
            if (stop_)
                return;
            seen = job_;
            lock.unlock();
            take(id);
            lock.lock();
            if (--busy_ == 0)
                done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool stop_ = false;
    std::uint64_t job_ = 0;
    std::size_t busy_ = 0;
    // The job, set under the lock before the workers are woken.
    void* opaque_ = nullptr;
    JxlParallelRunFunction func_ = nullptr;
    std::atomic<std::uint32_t> next_{0};
    std::uint32_t end_ = 0;
};

codecs::RgbImage as_rgb(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h)
{
    imageio::Picture p;
    p.width = w;
    p.height = h;
    p.bytes.assign(bytes.begin(), bytes.end());
    return codecs::to_rgb(p);
}

} // namespace

std::optional<Butteraugli> butteraugli(std::span<const std::uint8_t> a,
                                       std::span<const std::uint8_t> b, std::uint32_t w,
                                       std::uint32_t h, unsigned threads, std::string& error)
{
    // Leaves `error` untouched, unlike the failures below.
    if (w < 8 || h < 8)
        return std::nullopt;
    Api api;
    if (!api.p) {
        error = "libjxl: cannot create the Butteraugli API";
        return std::nullopt;
    }
    // Declared after `api`, so the workers are joined before the API handle is destroyed.
    std::optional<Runner> runner;
    if (threads > 1) {
        runner.emplace(threads);
        JxlButteraugliApiSetParallelRunner(api.p, &Runner::run, &*runner);
    }
    // 8-bit samples are taken as sRGB (floats would be linear light).
    constexpr JxlPixelFormat rgb8{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const codecs::RgbImage ra = as_rgb(a, w, h), rb = as_rgb(b, w, h);
    const std::unique_ptr<JxlButteraugliResult, void (*)(JxlButteraugliResult*)> result(
        JxlButteraugliCompute(api.p, w, h, &rgb8, ra.rgb.data(), ra.rgb.size(), &rgb8,
                              rb.rgb.data(), rb.rgb.size()),
        JxlButteraugliResultDestroy);
    if (!result) {
        error = "libjxl: Butteraugli refused the pictures";
        return std::nullopt;
    }
    return Butteraugli{JxlButteraugliResultGetMaxDistance(result.get()),
                       JxlButteraugliResultGetDistance(result.get(), 3)};
}

} // namespace tarvelon::lab
