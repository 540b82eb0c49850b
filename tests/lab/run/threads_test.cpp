// The sweep's threads: as many as --jobs asks, else as many as the cores the
// process may use, so that a run pinned to one core starts no second worker
// (beside the idle one that waits for SIGINT and SIGTERM to remove the run's
// temporary files).
#include "lab_support.hpp"
#include "platform/cores.hpp"

#include <gtest/gtest.h>

namespace {

using labtest::TempDir;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's runtime starts a thread of its own with a program's first.
constexpr int runtime_threads = 1;
#else
constexpr int runtime_threads = 0;
#endif

TEST(SweepThreads, PinnedToOneCoreNoSecondWorkerAndJobsAsGiven)
{
    TempDir dir;
    std::uint32_t seed = 10;
    for (const char* name : {"p0.bmp", "p1.bmp", "p2.bmp"})
        labtest::spit(dir / name, labtest::bottom_up_bmp(labtest::random_picture(40, 30, seed++)));
    // More pairs than any machine has cores, so that every thread has work.
    const std::vector<std::string> sweep = {"sweep", "p0.bmp", "p1.bmp", "p2.bmp", "--factors", "0,2-60"};
    const unsigned pairs = 3 * 60;

    labtest::Limits pinned;
    pinned.one_core = true;
    pinned.count_threads = true;
    labtest::Limits free = pinned;
    free.one_core = false;

    struct Case {
        const char* name;
        std::vector<std::string> jobs;
        const labtest::Limits& limits;
        unsigned threads; // the program's main thread and the workers it starts
    };
    const unsigned cores = std::min(tarvelon::platform::usable_cores(), pairs);
    const Case cases[] = {
        {"pinned, by the affinity", {}, pinned, 1},
        {"pinned, --jobs 3", {"--jobs", "3"}, pinned, 3},
        {"--jobs 1", {"--jobs", "1"}, free, 1},
        {"--jobs 4", {"--jobs", "4"}, free, 4},
        {"by the affinity", {}, free, cores},
    };
    std::string rows;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = sweep;
        args.insert(args.end(), c.jobs.begin(), c.jobs.end());
        const auto r = labtest::lab(args, dir.path, c.limits);
        ASSERT_EQ(r.status, 0) << r.err;
        // The signal watcher is always the first thread started.
        const int extra = 1 + runtime_threads;
        EXPECT_EQ(r.threads_started + 1, static_cast<int>(c.threads) + extra);
        if (rows.empty())
            rows = labtest::without_timings(r.out);
        EXPECT_EQ(labtest::without_timings(r.out), rows); // the same rows whatever the threads
    }
}

} // namespace
