// The sweep's threads: as many as --jobs asks, else as many as the cores the
// process may use, so that a run pinned to one core starts no second worker
// (beside the idle one that waits for SIGINT and SIGTERM to remove the run's
// temporary files); the rows taken costliest first, also while their
// pictures are read as they run, and all that is said the same.
#include "imageio/picture.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/results/results.hpp"
#include "lab/run/sweep/sweep.hpp"
#include "lab/run/sweep/feed.hpp"
#include "lab_support.hpp"
#include "platform/cores.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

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

// The same plan of pictures on disk, in three formats, read by the sweep as
// its rows run: their headers rank the rows as the pictures would, `read`
// comes once, when every picture is read, and the rows are those of the
// pictures read first.
TEST(SweepOrder, PicturesReadAsTheRowsRunAreRankedByTheirHeaders)
{
    namespace io = tarvelon::imageio;
    labtest::TempDir dir;
    lab::SweepPlan plan;
    plan.factors = {0, 2};
    std::string why;
    plan.codecs.push_back(*lab::codecs::parse_setting("jpeg:50", why));
    const std::uint32_t sides[] = {10, 30, 30};
    const std::string names[] = {(dir / "p0.bmp").string(), (dir / "p1.png").string(), (dir / "p2.ppm").string()};
    labtest::spit(names[0], labtest::bottom_up_bmp(labtest::random_picture(10, 10, 0)));
    ASSERT_TRUE(io::write_png(names[1], labtest::random_picture(30, 30, 1)));
    ASSERT_TRUE(io::write_ppm(names[2], labtest::random_picture(30, 30, 2)));
    for (std::uint32_t i = 0; i < 3; ++i) {
        plan.inputs.push_back({names[i], {}, ""});
        ASSERT_TRUE(io::read_picture(names[i], plan.inputs.back().picture));
        ASSERT_EQ(plan.inputs.back().picture.width, sides[i]);
    }
    const auto [taken, rows] = run(plan);

    lab::SweepPlan unread = plan;
    unread.jobs = 1;
    std::vector<std::size_t> fed;
    int reads = 0;
    const auto got = lab::read_and_sweep(
        unread,
        [&] {
            ++reads;
            for (const auto& in : unread.inputs)
                EXPECT_TRUE(in.picture.width) << in.name << " not read before `read`";
        },
        [&](const lab::RowOutput& out) { fed.push_back(out.index); });
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(fed, taken);
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(labtest::without_timings(lab::csv_header() + lab::csv_row(got[i])),
                  labtest::without_timings(lab::csv_header() + lab::csv_row(rows[i])))
            << i;
}

} // namespace order

namespace said {

// A sweep whose pictures are read as its rows run says what a report (which
// reads them all first) says, in the pictures' order, whatever the thread
// that reads each: an unreadable picture's line among the others', each
// once, then no other line; its CSV is the report's.
TEST(SweepReads, WhatIsSaidOfThePicturesAndTheRowsAreThoseOfPicturesReadFirst)
{
    namespace io = tarvelon::imageio;
    labtest::TempDir dir;
    std::filesystem::create_directory(dir / "pics");
    // The last is the largest: its rows first, so it is read first.
    const std::string grey = "P5 20 16 255\n" + std::string(20 * 16, '\x50');
    labtest::spit(dir / "pics/a.pgm", grey);
    labtest::spit(dir / "pics/b.png", "\x89PNG\r\n\x1a\nnot really");
    labtest::spit(dir / "pics/c.bmp", labtest::bottom_up_bmp(labtest::random_picture(24, 20, 3)));
    labtest::spit(dir / "pics/d.pgm", "P5 180 150 255\n" + std::string(180 * 150, '\x30'));
    const std::vector<std::string> settings{"pics", "--factors", "2,3", "--codec", "jpeg:40,70", "--jobs", "6"};
    std::vector<std::string> report{"report", "--out", "r"};
    report.insert(report.end(), settings.begin(), settings.end());
    const auto reported = labtest::lab(report, dir.path);
    ASSERT_EQ(reported.status, 1) << reported.err;
    const std::string expected = "tarvelon-lab: pics/a.pgm: read with changes: grey expanded to RGB\n"
                                 "tarvelon-lab: pics/b.png: truncated: a chunk of 1852797984 bytes at offset 8 runs past the end "
                                 "(18 bytes)\n"
                                 "tarvelon-lab: pics/d.pgm: read with changes: grey expanded to RGB\n";
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::vector<std::string> sweep{"sweep", "--csv", "s.csv"};
        sweep.insert(sweep.end(), settings.begin(), settings.end());
        const auto swept = labtest::lab(sweep, dir.path);
        ASSERT_EQ(swept.status, 1) << swept.err;
        EXPECT_EQ(swept.err, expected);
        EXPECT_EQ(swept.err, reported.err);
        EXPECT_EQ(labtest::without_timings(labtest::slurp(dir / "s.csv")),
                  labtest::without_timings(labtest::slurp(dir / "r/results.csv")));
    }
}

// A picture is read only when the budget has room for it beside what is
// taken, or when nothing else is under way: with room for less than one,
// each picture is read alone and its chains run before the next is read,
// and the sweep still ends; with room for all, they are read side by side.
TEST(SweepReads, APictureIsReadOnlyWhenTheMemoryBudgetHasRoomForIt)
{
    labtest::TempDir dir;
    std::vector<tarvelon::lab::SweepInput> pictures;
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::string file = "p0.bmp";
        file[1] = static_cast<char>('0' + i);
        const std::string name = (dir / file).string();
        labtest::spit(name, labtest::bottom_up_bmp(labtest::random_picture(40, 30, i)));
        pictures.push_back({name, {}, ""});
    }
    // The chains in the order they are taken, by picture.
    const std::vector<std::size_t> of_chain{0, 1, 0, 1, 2, 3, 2, 3};
    const std::vector<std::uint64_t> pixels(4, 40 * 30);
    for (const std::uint64_t budget : {std::uint64_t{100}, std::uint64_t{1} << 30}) {
        SCOPED_TRACE(budget);
        std::vector<tarvelon::lab::SweepInput> inputs = pictures;
        tarvelon::lab::MemoryBudget memory(budget, budget);
        int all_read = 0;
        tarvelon::lab::PictureFeed feed(&inputs, std::vector<bool>(4, true), of_chain, pixels, memory, nullptr,
                                        [&] { ++all_read; });
        std::mutex m;
        std::vector<std::size_t> ran; // the picture of each chain, as it starts
        const auto run = [&](std::size_t k) {
            EXPECT_EQ(inputs[of_chain[k]].picture.width, 40u);
            {
                std::lock_guard lock(m);
                ran.push_back(of_chain[k]);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < 3; ++t)
            pool.emplace_back([&] { feed.work(run); });
        for (auto& t : pool)
            t.join();
        EXPECT_EQ(all_read, 1);
        std::vector<std::size_t> sorted = ran;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2, 3, 3}));
        if (budget == 100) {
            EXPECT_EQ(ran, sorted);
        }
    }
}

} // namespace said
