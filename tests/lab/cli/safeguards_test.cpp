// The lab against a hostile user and machine: outputs that name one file, a
// reader that closes standard output, kills, leftovers of killed runs,
// inputs that are not files, full disks and too little memory.
#include "lab/page/folder.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using labtest::TempDir;

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

std::set<std::string> entries(const fs::path& dir)
{
    std::set<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        all.insert(fs::relative(e.path(), dir).string());
    return all;
}

// ".NAME.tarvelon-XXXXXX": a temporary's name (the report's marker,
// ".tarvelon-report", has no NAME).
bool is_temporary(const std::string& name)
{
    const auto at = name.rfind(".tarvelon-");
    if (name.empty() || name[0] != '.' || at == std::string::npos || at < 2 || name.size() != at + 10 + 6)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at) + 10, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool hidden_temporary_in(const fs::path& dir)
{
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (is_temporary(e.path().filename().string()))
            return true;
    return false;
}

// A started lab whose standard output is `out_fd` (closed here once given),
// SIGPIPE as a shell leaves it (default), SIGHUP ignored when `nohup`.
pid_t start_lab(const std::vector<std::string>& args, const fs::path& cwd, int out_fd, bool nohup = false)
{
    std::vector<std::string> argv{TARVELON_LAB_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c;
    for (auto& a : argv)
        c.push_back(a.data());
    c.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (nohup)
            signal(SIGHUP, SIG_IGN);
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out_fd, 1);
        dup2(null, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(c[0], c.data());
        _exit(127);
    }
    ::close(out_fd);
    return pid;
}

int wait_for(pid_t pid)
{
    int ws = 0;
    waitpid(pid, &ws, 0);
    return ws;
}

void pictures(const TempDir& dir, std::uint32_t side = 40)
{
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(side, side, 1)));
    labtest::spit(dir / "b.bmp", labtest::bottom_up_bmp(labtest::random_picture(side, side / 2, 2)));
}

TEST(OutputsNamingOneFile, AreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"--csv and --json", {"sweep", "a.bmp", "-f", "0", "--csv", "x", "--json", "x"}},
        {"another spelling", {"sweep", "a.bmp", "-f", "0", "--csv", "x", "--json", "./sub/../x"}},
        {"--plot and --rd-plot", {"sweep", "a.bmp", "-f", "0", "--plot", "y.svg", "--rd-plot", "y.svg"}},
        {"a kept picture", {"sweep", "a.bmp", "-f", "0", "--keep", "D", "--csv", "D/a.scheme-s0.png"}},
        {"a kept codec file", {"sweep", "a.bmp", "-c", "jpeg:50", "--keep", "D", "--json", "D/a.jpeg-q50.jpg"}},
        {"the kept folder", {"sweep", "a.bmp", "-f", "0", "--keep", "D", "--csv", "D"}},
        {"hard links", {"sweep", "a.bmp", "-f", "0", "--csv", "old.csv", "--json", "hard.json"}},
        {"a link to a link", {"sweep", "a.bmp", "-f", "0", "--csv", "old.csv", "--plot", "link.svg"}},
        {"a dangling link", {"sweep", "a.bmp", "-f", "0", "--csv", "new.csv", "--json", "dangling"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        pictures(dir);
        fs::create_directory(dir / "sub");
        labtest::spit(dir / "old.csv", "old");
        fs::create_hard_link(dir / "old.csv", dir / "hard.json");
        fs::create_symlink("old.csv", dir / "link1");
        fs::create_symlink("link1", dir / "link.svg");
        fs::create_symlink("new.csv", dir / "dangling");
        const auto before = entries(dir.path);
        const auto r = labtest::lab(c.args, dir.path);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("name one file"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(entries(dir.path), before);
        EXPECT_EQ(labtest::slurp(dir / "old.csv"), "old");
    }
    // Devices are written in place, never replaced: naming one twice is
    // harmless. A file in the folder --keep makes is no clash.
    TempDir dir;
    pictures(dir);
    auto r = labtest::lab({"sweep", "a.bmp", "-f", "0", "--csv", "/dev/null", "--json", "/dev/null"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    r = labtest::lab({"sweep", "a.bmp", "-f", "0", "--keep", "new/D", "--csv", "new/D/s.csv"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "new/D/a.scheme-s0.png"));
    EXPECT_EQ(labtest::read_csv(labtest::slurp(dir / "new/D/s.csv")).size(), 1u);
}

TEST(ClosedStandardOutput, CostsOnlyThePrintingAndSaysSo)
{
    // The reader is gone before the first line (| head -0): every command
    // that prints a table writes its files first.
    const std::vector<std::string> commands[] = {
        {"sweep", "a.bmp", "b.bmp", "-f", "0,2-9", "--csv", "s.csv", "--json", "s.json"},
        {"merge", "j.jsonl", "--csv", "s.csv", "--json", "s.json"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        TempDir dir;
        pictures(dir);
        ASSERT_EQ(labtest::lab({"sweep", "a.bmp", "b.bmp", "-f", "0,2-9", "--journal", "j.jsonl"}, dir.path).status,
                  0);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ::close(p[0]);
        const pid_t pid = start_lab(args, dir.path, p[1]);
        const int ws = wait_for(pid);
        ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
        EXPECT_EQ(WEXITSTATUS(ws), 4);
        EXPECT_EQ(labtest::read_csv(labtest::slurp(dir / "s.csv")).size(), 18u);
        EXPECT_EQ(labtest::slurp(dir / "s.json").back(), '\n');
    }
    int p[2];

    // A pipe closed by the reader after it took part of the table.
    TempDir dir2;
    pictures(dir2);
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid2 = start_lab({"sweep", "a.bmp", "-f", "0,2-300", "--csv", "s.csv"}, dir2.path, p[1]);
    char line[64];
    ASSERT_GT(::read(p[0], line, sizeof line), 0);
    ::close(p[0]);
    const int ws2 = wait_for(pid2);
    ASSERT_TRUE(WIFEXITED(ws2)) << "ended by signal " << WTERMSIG(ws2);
    EXPECT_TRUE(WEXITSTATUS(ws2) == 4 || WEXITSTATUS(ws2) == 0) << WEXITSTATUS(ws2); // 0: the pipe took it all
    EXPECT_EQ(labtest::read_csv(labtest::slurp(dir2 / "s.csv")).size(), 300u);
}

// Waits (up to 5 min: a sanitizer build on a busy machine takes its time to
// reach its first file) until `ready` holds, polling.
template <class F>
bool eventually(F ready)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < end) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// A run of `start()` in which `seen()` came to hold while it ran. On a loaded
// machine this test may look too late, after the run has ended; `again()`
// then clears what that run left and it is made again, up to 20 times. The
// run's pid, or -1 when none was seen.
pid_t seen_running(const std::function<pid_t()>& start, const std::function<bool()>& seen,
                   const std::function<void()>& again)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const pid_t pid = start();
        bool ended = false;
        const bool held = eventually([&] {
            if (seen())
                return true;
            int ws = 0;
            ended = waitpid(pid, &ws, WNOHANG) == pid;
            return ended;
        });
        if (held && !ended)
            return pid;
        if (!ended) {
            kill(pid, SIGKILL);
            wait_for(pid);
        }
        again();
    }
    return -1;
}

TEST(Kills, SigintAndSigtermRemoveTheRunsTemporariesAndEndByTheSignal)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* watched; // the folder its temporaries appear in
        int sig;
    };
    const Case cases[] = {
        {"a report's staging folder, SIGTERM", {"report", "big.bmp", "-f", "0,2-40", "--out", "rep"}, ".", SIGTERM},
        {"a report's staging folder, SIGINT", {"report", "big.bmp", "-f", "0,2-40", "--out", "rep"}, ".", SIGINT},
        {"a kept file, SIGTERM", {"sweep", "big.bmp", "-f", "0,2-40", "--keep", "kept"}, "kept", SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        labtest::spit(dir / "big.bmp", labtest::bottom_up_bmp(labtest::random_picture(600, 500, 3)));
        fs::create_directory(dir / "kept");
        const pid_t pid = seen_running(
            [&] { return start_lab(c.args, dir.path, ::open("/dev/null", O_WRONLY)); },
            [&] {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(dir / c.watched, ec))
                    if (is_temporary(e.path().filename().string()))
                        return true;
                return false;
            },
            [&] {
                fs::remove_all(dir / "rep");
                fs::remove_all(dir / "kept");
                fs::create_directory(dir / "kept");
            });
        ASSERT_GT(pid, 0) << "no run was seen with a temporary";
        kill(pid, c.sig);
        const int ws = wait_for(pid);
        ASSERT_TRUE(WIFSIGNALED(ws));
        EXPECT_EQ(WTERMSIG(ws), c.sig); // a shell shows 128 + N
        EXPECT_FALSE(hidden_temporary_in(dir.path)) << *entries(dir.path).rbegin();
        EXPECT_FALSE(fs::exists(dir / "rep"));
    }
}

// Blocked for the lab's signal thread, an ignored signal would still reach it.
TEST(Kills, ASignalIgnoredAtTheStartStaysIgnored)
{
    TempDir dir;
    labtest::spit(dir / "big.bmp", labtest::bottom_up_bmp(labtest::random_picture(1200, 1000, 3)));
    fs::create_directory(dir / "kept");
    // Four rows of a picture this size: the run is still at work when the
    // signal comes, even with the scheme's fastest coder.
    const pid_t pid = seen_running(
        [&] {
            return start_lab({"sweep", "big.bmp", "-f", "0,2-4", "--keep", "kept", "--scheme-coder", "effort=1"},
                             dir.path, ::open("/dev/null", O_WRONLY), true);
        },
        [&] { return hidden_temporary_in(dir / "kept"); }, [] {});
    ASSERT_GT(pid, 0) << "no run was seen with a temporary";
    kill(pid, SIGHUP);
    const int ws = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
    EXPECT_EQ(WEXITSTATUS(ws), 0);
    EXPECT_FALSE(hidden_temporary_in(dir.path));
    EXPECT_TRUE(fs::exists(dir / "kept/big.scheme-s4.png"));
}

TEST(Kills, TheNextRunRemovesTheTemporariesOfDeadRunsOnly)
{
    TempDir dir;
    pictures(dir);
    fs::create_directory(dir / "kept");
    // A dead run's temporaries are those no one holds a lock on.
    const std::vector<std::string> stale = {".s.csv.tarvelon-abc123", "kept/.a.scheme-s0.png.tarvelon-XYZ789",
                                            ".rep.tarvelon-q1w2e3"};
    const std::vector<std::string> kept = {".s.csv.tarvelon-Live12", // a live run's
                                           ".s.csv.tarvelon-toolongsuffix", // not ours
                                           ".s.csv.abc123"};
    for (const auto& f : stale)
        if (f.find("rep") != std::string::npos) {
            fs::create_directories(dir / f / "pictures");
            labtest::spit(dir / f / "pictures/r0.png", "partial");
        } else {
            labtest::spit(dir / f, "partial");
        }
    for (const auto& f : kept)
        labtest::spit(dir / f, "someone else's");
    const int live = ::open((dir / kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    auto r = labtest::lab({"sweep", "a.bmp", "-f", "0", "--csv", "s.csv", "--keep", "kept"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    r = labtest::lab({"report", "a.bmp", "-f", "0", "--out", "rep"}, dir.path);
    ::close(live);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& f : stale)
        EXPECT_FALSE(fs::exists(dir / f)) << f;
    for (const auto& f : kept)
        EXPECT_TRUE(fs::exists(dir / f)) << f;
}

TEST(ReportFolder, TheEarlierReportGoesWithItsOwnFilesOnly)
{
    TempDir dir;
    fs::create_directories(dir / "out/pictures");
    labtest::spit(dir / "out/index.html", "old page");
    labtest::spit(dir / "out/pictures/p0.png", "old picture");
    labtest::spit(dir / "out/.tarvelon-report", "tarvelon-lab report\nindex.html\npictures/p0.png\n");
    tarvelon::lab::page::Staging staging(dir / "out");
    ASSERT_FALSE(staging.path().empty()) << staging.problem();
    labtest::spit(staging.path() / "index.html", "new page");
    ASSERT_TRUE(staging.put_in_place({"index.html"})) << staging.problem();
    // What a user put into the earlier report after the last look, before the swap.
    fs::path earlier;
    for (const auto& e : fs::directory_iterator(dir.path))
        if (e.path().filename().string().rfind(".out.tarvelon-", 0) == 0)
            earlier = e.path();
    ASSERT_FALSE(earlier.empty());
    labtest::spit(earlier / "pictures/notes.txt", "mine");

    const auto left = staging.finish();
    ASSERT_TRUE(left);
    EXPECT_NE(left->find("pictures/notes.txt"), std::string::npos) << *left;
    EXPECT_EQ(labtest::slurp(earlier / "pictures/notes.txt"), "mine");
    EXPECT_EQ(entries(earlier), (std::set<std::string>{"pictures", "pictures/notes.txt"}));
    EXPECT_EQ(labtest::slurp(dir / "out/index.html"), "new page");
}

TEST(InputsNotFiles, AreRefusedWithoutBlocking)
{
    TempDir dir;
    pictures(dir);
    ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0644), 0);
    fs::create_directory(dir / "folder");
    fs::copy_file(dir / "a.bmp", dir / "folder/a.bmp");
    ASSERT_EQ(mkfifo((dir / "folder/z.png").c_str(), 0644), 0);
    labtest::Limits limits;
    limits.timeout_seconds = 60; // a bound for a run that blocks, far beyond a loaded machine's refusal
    const std::vector<std::vector<std::string>> runs = {
        {"sweep", "fifo.bmp", "-f", "0"},
        {"sweep", "folder", "-f", "0"},
        {"sweep", "a.bmp", "/dev/zero", "-f", "0"},
        {"report", "folder", "-f", "0", "--out", "rep"},
        {"run", "fifo.bmp"},
        {"compare", "a.bmp", "fifo.bmp"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto r = labtest::lab(args, dir.path, limits);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
}

TEST(WriteFailures, NameTheirCauseAndAreFoundBeforeTheWork)
{
    TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(300, 200, 4)));
    // A PNG cut by a full disk (a file size limit) mid-stream: libpng's own
    // writer would say only "Write Error".
    labtest::Limits limits;
    limits.file_size = 20000;
    for (const char* out : {"rec.png", "rec.bmp"}) {
        const auto r = labtest::lab({"run", "a.bmp", "-s", "0", "--out", out}, dir.path, limits);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find(std::string(out) + ": write failed: File too large"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / out));
    }
    EXPECT_FALSE(hidden_temporary_in(dir.path));

    // A kept file that may not be replaced is found before any row runs:
    // nothing else is kept.
    fs::create_directory(dir / "kept");
    labtest::spit(dir / "kept/a.scheme-s2.png", "read-only");
    fs::permissions(dir / "kept/a.scheme-s2.png", fs::perms(0444));
    labtest::Limits bound;
    bound.bound_by_permissions = true;
    const auto r = labtest::lab({"sweep", "a.bmp", "-f", "0,2", "--keep", "kept", "--csv", "s.csv"}, dir.path, bound);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("kept/a.scheme-s2.png: cannot create: Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(entries(dir / "kept"), std::set<std::string>{"a.scheme-s2.png"});
    EXPECT_FALSE(fs::exists(dir / "s.csv"));
}

TEST(Memory, ASweepUnderASmallAddressSpaceEndsWithRowsNotAnAbort)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit this test sets";
#else
    TempDir dir;
    std::vector<std::string> args = {"sweep"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        std::string name = "p.bmp";
        name.insert(1, 1, static_cast<char>('0' + i));
        labtest::spit(dir / name, labtest::bottom_up_bmp(labtest::random_picture(900, 700, 10 + i)));
        args.push_back(name);
    }
    for (const char* a : {"-f", "0,2,3", "-c", "jpeg:50", "-c", "jxl:50", "--butteraugli", "--jobs", "64", "--csv", "s.csv"})
        args.push_back(a);
    for (const unsigned long long mib : {450ull, 700ull, 1200ull}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
        labtest::Limits limits;
        limits.address_space = mib << 20;
        const auto r = labtest::lab(args, dir.path, limits);
        ASSERT_EQ(r.signal, 0) << r.err;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
        const auto rows = labtest::read_csv(labtest::slurp(dir / "s.csv"));
        EXPECT_EQ(rows.size(), 15u);
        for (const auto& row : rows) {
            if (!row.at("error").empty()) {
                EXPECT_NE(row.at("error").find("memory"), std::string::npos) << row.at("error");
            }
        }
    }
#endif
}

// A grey PNG of one bit a sample, all black: 16000 x 16000 pixels in some
// 30 KB, which the reader must hold as 768 MB of RGB.
[[maybe_unused]] void write_black_png(const fs::path& path, std::uint32_t side) // not in sanitizer builds
{
    labtest::write_png(path, side, side, {.colour = PNG_COLOR_TYPE_GRAY, .depth = 1},
                       [&](std::uint32_t) { return std::vector<std::uint8_t>((side + 7) / 8, 0); });
}

// Every command checks memory as a sweep checks a row's: a picture the
// memory cannot hold, or work it cannot do, is one line and status 2, never
// std::bad_alloc and SIGABRT (libjxl, which codes the scheme's file and
// measures Butteraugli, ends the process when an allocation fails).
TEST(Memory, EveryCommandUnderASmallAddressSpaceFailsCleanly)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit this test sets";
#else
    TempDir dir;
    write_black_png(dir / "declares.png", 16000);
    EXPECT_LT(fs::file_size(dir / "declares.png"), 100000u);
    std::vector<unsigned char> grey(std::size_t{6000} * 6000, 128);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, grey.data(), 6000, 0, 6000, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 90, 0), 0);
    labtest::spit(dir / "big.jpg", std::string(reinterpret_cast<const char*>(jpeg), size));
    tjFree(jpeg);
    tjDestroy(tj);
    labtest::spit(dir / "small.bmp", labtest::bottom_up_bmp(labtest::random_picture(64, 64, 3)));
    struct Case {
        std::vector<std::string> args;
        const char* says; // in the one line; nothing for status 0
    } cases[] = {
        {{"run", "declares.png"}, "declares.png: out of memory to read it"},
        {{"compare", "declares.png", "declares.png"}, "declares.png: out of memory to read it"},
        {{"run", "big.jpg", "--butteraugli"}, "big.jpg: not enough memory: it needs about"},
        {{"compare", "big.jpg", "big.jpg", "--butteraugli"}, "big.jpg: not enough memory: it needs about"},
        {{"run", "small.bmp", "--butteraugli"}, nullptr},
        {{"compare", "small.bmp", "small.bmp", "--butteraugli"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        labtest::Limits limits;
        limits.address_space = 600ull << 20;
        const auto r = labtest::lab(c.args, dir.path, limits);
        ASSERT_EQ(r.signal, 0) << r.err;
        if (!c.says) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
#endif
}

// A machine that gives no more threads (prlimit --nproc, for a user of its
// own): every command does with the threads it gets, the main one alone at
// the least, and gives what it gives with them all.
TEST(Threads, ThreadsThatCannotStartAreFewerThreadsNeverAnAbort)
{
    const std::vector<std::vector<std::string>> cases = {
        {"sweep", "a.bmp", "b.bmp", "-f", "0,2", "-c", "jpeg:50", "--butteraugli", "--jobs", "4", "--journal",
         "j.jsonl", "--csv", "s.csv"},
        {"report", "a.bmp", "b.bmp", "-f", "0,2", "--jobs", "4", "--out", "rep"},
        {"compare", "a.bmp", "b.bmp"},
        {"run", "a.bmp", "-f", "2", "--out", "r.png", "--butteraugli"},
    };
    // Large enough for Butteraugli's threads.
    const auto folder = [](const TempDir& dir) {
        pictures(dir, 200);
        labtest::spit(dir / "b.bmp", labtest::bottom_up_bmp(labtest::random_picture(200, 200, 2)));
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        TempDir free;
        folder(free);
        const auto want = labtest::lab(args, free.path);
        for (const unsigned long long processes : {1ull, 2ull}) {
            SCOPED_TRACE(std::to_string(processes) + " processes");
            TempDir held;
            folder(held);
            fs::permissions(held.path, fs::perms::all); // for its user
            labtest::Limits limits;
            limits.processes = processes;
            const auto r = labtest::lab(args, held.path, limits);
            ASSERT_EQ(r.signal, 0) << r.err;
            EXPECT_EQ(r.status, want.status) << r.err;
            EXPECT_EQ(r.err, want.err);
            if (args[0] == "compare") {
                EXPECT_EQ(r.out, want.out);
            }
            if (args[0] == "sweep") {
                EXPECT_EQ(labtest::without_timings(labtest::slurp(held / "s.csv")),
                          labtest::without_timings(labtest::slurp(free / "s.csv")));
            }
        }
    }
}

} // namespace
