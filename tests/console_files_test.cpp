// What the built console does with its files when they or the machine are
// hostile: an output that is the input itself, "out.bmp" replaced only when
// whole (links, modes, devices and FIFOs), signals and the leftovers of
// killed runs, a standard output nobody reads, and rows with more padding
// than a row is written with at once.
#include "reference.hpp"
#include "support/console_driver.hpp"
#include "support/dialogue.hpp"
#include "support/pictures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dialogue_text::answers;
using dialogue_text::banner;
using dialogue_text::lines;
using driver::Result;
const std::string& dialogue = dialogue_text::prompts;
using Names = std::vector<std::string>;

void put(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool is_new_out_bmp(const std::string& name) { return name.rfind(".out.bmp.tarvelon-", 0) == 0; }

// A new "out.bmp" of a run is in the folder.
bool writing(const fs::path& d)
{
    for (const auto& e : fs::directory_iterator(d))
        if (is_new_out_bmp(e.path().filename().string()))
            return true;
    return false;
}

// Refused before anything is written, whatever links make the two names one
// file; the input keeps its bytes and nothing new is left in the folder.
TEST(ConsoleFiles, OutputThatIsTheInputIsRefused)
{
    const std::string file = pictures::random_bmp(5, 4, 1);
    struct Case {
        const char* name;
        std::vector<std::string> args; // none: the interactive run
        std::function<void(const fs::path&)> setup;
        const char* input; // the name whose bytes must stay
    };
    const Case cases[] = {
        {"out.bmp a link to test.bmp", {},
         [](const fs::path& d) { fs::create_symlink("test.bmp", d / "out.bmp"); }, "test.bmp"},
        {"out.bmp a hard link of test.bmp", {},
         [](const fs::path& d) { fs::create_hard_link(d / "test.bmp", d / "out.bmp"); }, "test.bmp"},
        {"out.bmp a link to a link to test.bmp", {},
         [](const fs::path& d) {
             fs::create_symlink("test.bmp", d / "via");
             fs::create_symlink(d / "via", d / "out.bmp");
         },
         "test.bmp"},
        {"both links to one file", {},
         [](const fs::path& d) {
             fs::rename(d / "test.bmp", d / "real.bmp");
             fs::create_symlink("real.bmp", d / "test.bmp");
             fs::create_symlink("real.bmp", d / "out.bmp");
         },
         "real.bmp"},
        {"file check: one name twice", {"x", "test.bmp", "test.bmp", "2"}, nullptr, "test.bmp"},
        {"file check: the same name spelled otherwise", {"x", "test.bmp", "./test.bmp", "2"}, nullptr,
         "test.bmp"},
        {"file check: a hard link", {"x", "test.bmp", "twin.bmp", "2"},
         [](const fs::path& d) { fs::create_hard_link(d / "test.bmp", d / "twin.bmp"); }, "test.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const driver::TempDir dir;
        Names before;
        const Result r = driver::run_console({.args = c.args,
                                              .input = c.args.empty() ? answers(5, 4, 2) : "",
                                              .test_bmp = file,
                                              .setup =
                                                  [&](const fs::path& d) {
                                                      if (c.setup)
                                                          c.setup(d);
                                                      for (const auto& e : fs::directory_iterator(d))
                                                          before.push_back(e.path().filename().string());
                                                      std::sort(before.begin(), before.end());
                                                  },
                                              .folder = dir.path});
        EXPECT_EQ(r.status, 7) << r.err;
        EXPECT_EQ(r.out, c.args.empty() ? dialogue : banner);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("same file"), std::string::npos) << r.err;
        EXPECT_TRUE(driver::slurp(dir / c.input) == file) << c.input << " changed";
        EXPECT_EQ(r.files, before);
    }
    // A device as both loses nothing and is taken, as before.
    const Result device = driver::run_console({.args = {"x", "/dev/null", "/dev/null", "2"}});
    EXPECT_EQ(device.status, 0) << device.err;
}

// More padding than a row is written with at once (64 KiB): each row gets
// its own padding once, and out.bmp has the input's length.
TEST(ConsoleFiles, RowsWithMoreThan64KiBOfPadding)
{
    struct Case {
        const char* name;
        std::uint32_t w, h, s;
        int pad;
    };
    const Case cases[] = {
        {"1 x 1 in 100,057 bytes", 1, 1, 0, 100'000},
        {"2 x 3 with 65,537 bytes a row", 2, 3, 2, 65'537},
        {"3 x 2 with exactly 65,536 bytes a row", 3, 2, 0, 65'536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = pictures::random_bmp(c.w, c.h, 3, c.pad);
        const Result r = driver::run_console({.input = answers(c.w, c.h, c.s), .test_bmp = file});
        const ref::WholeRun want = ref::whole_run(file, c.w, c.h, c.s);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(r.out_bmp);
        EXPECT_EQ(r.out_bmp->size(), file.size());
        EXPECT_TRUE(*r.out_bmp == want.out_bmp);
    }
    EXPECT_EQ(pictures::random_bmp(1, 1, 3, 100'000).size(), 100'057u);
}

// A run replaces "out.bmp" as a whole: a link stays a link and its target
// gets the picture, the file's mode stays, another name of the old file keeps
// the old bytes; nothing but the named files is left.
TEST(ConsoleFiles, OutBmpIsReplacedAsAWhole)
{
    const std::string file = pictures::random_bmp(6, 5, 4);
    const std::string want = ref::whole_run(file, 6, 5, 2).out_bmp;
    const std::string old = "an earlier out.bmp";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> setup;
        std::function<void(const fs::path&)> check;
        Names files;
    };
    const Case cases[] = {
        {"a file of mode 0640",
         [&](const fs::path& d) {
             put(d / "out.bmp", old);
             fs::permissions(d / "out.bmp", fs::perms(0640));
         },
         [&](const fs::path& d) {
             EXPECT_EQ(driver::slurp(d / "out.bmp"), want);
             EXPECT_EQ(fs::status(d / "out.bmp").permissions(), fs::perms(0640));
         },
         {"out.bmp", "test.bmp"}},
        {"a link to a file",
         [&](const fs::path& d) {
             put(d / "real.bmp", old);
             fs::create_symlink("real.bmp", d / "out.bmp");
         },
         [&](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "out.bmp"));
             EXPECT_EQ(driver::slurp(d / "real.bmp"), want);
         },
         {"out.bmp", "real.bmp", "test.bmp"}},
        {"a dangling link",
         [&](const fs::path& d) { fs::create_symlink("made.bmp", d / "out.bmp"); },
         [&](const fs::path& d) { EXPECT_EQ(driver::slurp(d / "made.bmp"), want); },
         {"made.bmp", "out.bmp", "test.bmp"}},
        {"a file with a second name",
         [&](const fs::path& d) {
             put(d / "out.bmp", old);
             fs::create_hard_link(d / "out.bmp", d / "twin.bmp");
         },
         [&](const fs::path& d) {
             EXPECT_EQ(driver::slurp(d / "out.bmp"), want);
             EXPECT_EQ(driver::slurp(d / "twin.bmp"), old);
         },
         {"out.bmp", "test.bmp", "twin.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const driver::TempDir dir;
        const Result r = driver::run_console(
            {.input = answers(6, 5, 2), .test_bmp = file, .setup = c.setup, .folder = dir.path});
        EXPECT_EQ(r.status, 0) << r.err;
        c.check(dir.path);
        EXPECT_EQ(r.files, c.files);
    }
}

// Devices and FIFOs are written in place, never renamed over.
TEST(ConsoleFiles, DevicesAndFifosAreWrittenInPlace)
{
    const std::string file = pictures::random_bmp(40, 30, 5);
    const std::string want = ref::whole_run(file, 40, 30, 2).out_bmp;
    {
        const Result r = driver::run_console(
            {.input = answers(40, 30, 2), .test_bmp = file, .setup = [](const fs::path& d) {
                 fs::create_symlink("/dev/null", d / "out.bmp");
             }});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
        EXPECT_EQ(r.files, (Names{"out.bmp", "test.bmp"}));
    }
    const driver::TempDir dir;
    const fs::path fifo = dir / "out.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string read;
    std::thread reader([&] { read = driver::slurp(fifo); });
    const Result r = driver::run_console(
        {.input = answers(40, 30, 2), .test_bmp = file, .folder = dir.path});
    // A reader still waiting for a writer (the run failed first) is let go.
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read == want) << "the FIFO's reader got " << read.size() << " bytes";
    EXPECT_EQ(r.files, (Names{"out.bmp", "test.bmp"}));
}

// Large enough that a run pinned to one core takes a while after its new
// out.bmp appears.
constexpr std::uint32_t big = 1200;

const std::string& big_picture()
{
    static const std::string file = pictures::random_bmp(big, big, 6);
    return file;
}

// A run given `inv`, whose signal is to reach it while its new out.bmp
// exists. On a loaded machine this test may look too late, or its signal
// come after the run has ended; the run is made again then, in an emptied
// folder, up to 20 times (a run that ignored the signal would be each time,
// and the last result shows it).
Result interrupted_run(const driver::Invocation& inv)
{
    for (int attempt = 1;; ++attempt) {
        Result r = driver::run_console(inv);
        if ((r.interrupted && r.signal == inv.interrupt->signal) || attempt == 20)
            return r;
        if (inv.folder)
            for (const auto& e : fs::directory_iterator(*inv.folder))
                fs::remove_all(e.path());
    }
}

// Interrupted or ended, a run removes its new file and leaves the previous
// out.bmp as it was; it ends by the signal, as a shell expects.
TEST(ConsoleFiles, InterruptedRunsRemoveTheirNewFile)
{
    const std::string old = "an earlier out.bmp";
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const Result r = interrupted_run({.input = answers(big, big, 2),
                                          .test_bmp = big_picture(),
                                          .setup = [&](const fs::path& d) { put(d / "out.bmp", old); },
                                          .cpus = 1,
                                          .interrupt = driver::Interrupt{sig, writing}});
        ASSERT_TRUE(r.interrupted) << "the run ended before its new out.bmp was seen";
        EXPECT_EQ(r.signal, sig) << "status " << r.status << ": " << r.err;
        EXPECT_EQ(r.out_bmp, old);
        EXPECT_EQ(r.files, (Names{"out.bmp", "test.bmp"}));
    }
}

// A run killed outright leaves its new file, named as such; the next run to
// write out.bmp there removes it, and only what is a leftover: not another
// run's file (locked), nor other names.
TEST(ConsoleFiles, NextRunRemovesTheLeftoversOfAKilledOne)
{
    const driver::TempDir dir;
    const Result killed = interrupted_run({.input = answers(big, big, 2),
                                           .test_bmp = big_picture(),
                                           .cpus = 1,
                                           .interrupt = driver::Interrupt{SIGKILL, writing},
                                           .folder = dir.path});
    ASSERT_TRUE(killed.interrupted) << "the run ended before its new out.bmp was seen";
    EXPECT_EQ(killed.signal, SIGKILL);
    ASSERT_EQ(killed.files.size(), 2u);
    EXPECT_TRUE(is_new_out_bmp(killed.files[0])) << killed.files[0];
    EXPECT_EQ(killed.files[1], "test.bmp");

    const Names others = {".out.bmp.tarvelon-abc", ".out.bmp.tarvelon-abcdef7", ".test.bmp.tarvelon-abcdef"};
    for (const auto& n : others)
        put(dir / n, "not a leftover");
    put(dir / ".out.bmp.tarvelon-Locked", "another run's");
    const int held = open((dir / ".out.bmp.tarvelon-Locked").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const Result next = driver::run_console({.input = answers(5, 4, 2),
                                             .test_bmp = pictures::random_bmp(5, 4, 7),
                                             .folder = dir.path});
    close(held);
    EXPECT_EQ(next.status, 0) << next.err;
    Names want = others;
    want.push_back(".out.bmp.tarvelon-Locked");
    want.push_back("out.bmp");
    want.push_back("test.bmp");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(next.files, want);
}

// Many runs at once in one folder: none takes another's new file, just made
// and not yet locked, for a dead run's and removes it; each ends with status
// 0 and out.bmp is one run's whole picture.
TEST(ConsoleFiles, ConcurrentRunsInOneFolderNeverRemoveEachOthersNewFiles)
{
    const driver::TempDir dir;
    const std::string file = pictures::random_bmp(5, 4, 7);
    put(dir / "test.bmp", file);
    constexpr int runs = 2000, at_once = 32;
    std::atomic<int> next{0}, failed{0};
    std::string first_failure;
    std::mutex m;
    std::vector<std::thread> starters;
    for (int t = 0; t < at_once; ++t)
        starters.emplace_back([&] {
            while (next.fetch_add(1) < runs) {
                const Result r = driver::run_console({.input = answers(5, 4, 2), .folder = dir.path});
                if (r.status != 0) {
                    failed.fetch_add(1);
                    const std::lock_guard lock(m);
                    if (first_failure.empty())
                        first_failure = std::to_string(r.status) + ": " + r.err;
                }
            }
        });
    for (auto& t : starters)
        t.join();
    EXPECT_EQ(failed.load(), 0) << first_failure;
    EXPECT_TRUE(driver::slurp(dir / "out.bmp") == ref::whole_run(file, 5, 4, 2).out_bmp);
    Names left;
    for (const auto& e : fs::directory_iterator(dir.path))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Names{"out.bmp", "test.bmp"}));
}

// Nobody reads standard output: the run still writes out.bmp whole, then
// says so on standard error and ends with status 8.
TEST(ConsoleFiles, StandardOutputNobodyReadsCostsNothingOfOutBmp)
{
    const std::string file = pictures::random_bmp(300, 200, 8);
    const Result r =
        driver::run_console({.input = answers(300, 200, 2), .test_bmp = file, .close_stdout = true});
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    ASSERT_TRUE(r.out_bmp);
    EXPECT_TRUE(*r.out_bmp == ref::whole_run(file, 300, 200, 2).out_bmp);
    EXPECT_EQ(r.files, (Names{"out.bmp", "test.bmp"}));
}


// A machine that gives no more threads (prlimit --nproc): the console does
// with the threads it gets, down to its main thread alone, and prints and
// writes byte for byte what the unlimited run does.
TEST(ConsoleFiles, ThreadsThatCannotStartCostNothingOfTheRun)
{
    constexpr std::uint32_t w = 700, h = 400, s = 3;
    const std::string file = pictures::random_bmp(w, h, 11, 2);
    const ref::WholeRun want = ref::whole_run(file, w, h, s);
    for (const unsigned long long processes : {1ull, 2ull, 3ull}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const Result r = driver::run_console({.input = answers(w, h, s),
                                              .test_bmp = file,
                                              .setup = [](const fs::path& d) {
                                                  fs::permissions(d, fs::perms::all); // for its user
                                              },
                                              .process_limit = processes});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == dialogue + want.printed) << "standard output differs";
        ASSERT_TRUE(r.out_bmp);
        EXPECT_TRUE(*r.out_bmp == want.out_bmp) << "out.bmp differs";
        EXPECT_EQ(r.files, (Names{"out.bmp", "test.bmp"}));
    }
}

} // namespace
