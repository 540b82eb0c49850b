// The sweep's threads: as many as --jobs asks, else as many as the cores the
// process may use, so that a run pinned to one core starts no second worker
// (beside the idle one that waits for SIGINT and SIGTERM to remove the run's
// temporary files).
#include "lab/codecs/registry.hpp"
#include "lab/run/sweep.hpp"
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

namespace order {

namespace lab = tarvelon::lab;

// The order one worker takes the rows in (what the sink sees), and the rows
// as run_sweep gives them back.
std::pair<std::vector<std::size_t>, std::vector<lab::PairReport>> run(lab::SweepPlan plan)
{
    plan.jobs = 1;
    std::vector<std::size_t> taken;
    auto rows = lab::run_sweep(plan, [&](const lab::RowOutput& out) { taken.push_back(out.index); });
    return {taken, rows};
}

// Three pictures (10², 30², 30²) at factors 0 and 2 and JPEG 50: rows 0 - 2,
// 3 - 5 and 6 - 8. The scheme weighs 45 a pixel at its default effort, JPEG
// 2, so the scheme's rows of the larger pictures come first, in row order,
// then those of the small one (101 x 45) before the larger ones' JPEG rows
// (901 x 2), and the small one's JPEG row last; the rows themselves come
// back in the plan's order. A plan of some rows orders just those.
TEST(SweepOrder, CostliestRowsFirstTiesInRowOrderRowsBackInPlanOrder)
{
    lab::SweepPlan plan;
    const std::uint32_t sides[] = {10, 30, 30};
    const char* const names[] = {"p0.bmp", "p1.bmp", "p2.bmp"};
    for (std::uint32_t i = 0; i < 3; ++i)
        plan.inputs.push_back({names[i], labtest::random_picture(sides[i], sides[i], i), ""});
    plan.factors = {0, 2};
    std::string why;
    plan.codecs.push_back(*lab::codecs::parse_setting("jpeg:50", why));
    const auto [taken, rows] = run(plan);
    EXPECT_EQ(taken, (std::vector<std::size_t>{3, 4, 6, 7, 0, 1, 5, 8, 2}));
    ASSERT_EQ(rows.size(), 9u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].picture, plan.inputs[i / 3].name) << i;
        EXPECT_EQ(rows[i].codec != nullptr, i % 3 == 2) << i;
    }

    plan.rows = std::vector<std::size_t>{0, 2, 5, 7};
    EXPECT_EQ(run(plan).first, (std::vector<std::size_t>{7, 0, 5, 2}));
}

} // namespace order
