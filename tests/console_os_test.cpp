// The whole console in this process, with what it asks of the system
// watched: the one open of "test.bmp" (a file renamed over it after that
// open is never read), no thread beyond the main one when the process may run
// on one core only, and memory that cannot be had for the window or for the
// passes' rows (status 3). The program links with --wrap=fopen, fdopen (the
// stream of the new file that becomes "out.bmp"), pread, pread64, fwrite and
// calloc (tests/CMakeLists.txt), and replaces the global
// operator new, to see and steer those calls; the console itself is as built.
#include "console/front.hpp"
#include "console/state.hpp"
#include "reference.hpp"
#include "support/pictures.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace con = tarvelon::console;

// What the wrappers below watch and steer.
std::atomic<int> picture_opens{0};         // fopen("test.bmp") that succeeded
std::atomic<bool> rename_after_open{false}; // "other.bmp" over "test.bmp" after the first
std::atomic<bool> other_thread_io{false};  // a pread or fwrite off the main thread
std::atomic<int> tasks_at_output_open{0};  // threads of the process when out.bmp's stream is made
std::atomic<std::size_t> calloc_fails_from{0}; // 0: never; else calls of this size and more
std::atomic<std::size_t> new_fails_from{0};
const pid_t main_thread = getpid();

int tasks()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

void note_thread()
{
    if (gettid() != main_thread)
        other_thread_io = true;
}

} // namespace

extern "C" {
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fdopen(int fd, const char* mode);
ssize_t __real_pread(int fd, void* dst, std::size_t n, off_t at);
ssize_t __real_pread64(int fd, void* dst, std::size_t n, off_t at);
std::size_t __real_fwrite(const void* src, std::size_t size, std::size_t n, std::FILE* fp);
void* __real_calloc(std::size_t n, std::size_t size);

std::FILE* __wrap_fdopen(int fd, const char* mode)
{
    if (std::strcmp(mode, "wb") == 0)
        tasks_at_output_open = tasks();
    return __real_fdopen(fd, mode);
}

std::FILE* __wrap_fopen(const char* path, const char* mode)
{
    std::FILE* fp = __real_fopen(path, mode);
    if (fp && std::strcmp(path, "test.bmp") == 0 && picture_opens++ == 0 &&
        rename_after_open.exchange(false))
        fs::rename("other.bmp", "test.bmp");
    return fp;
}

ssize_t __wrap_pread(int fd, void* dst, std::size_t n, off_t at)
{
    note_thread();
    return __real_pread(fd, dst, n, at);
}

ssize_t __wrap_pread64(int fd, void* dst, std::size_t n, off_t at)
{
    note_thread();
    return __real_pread64(fd, dst, n, at);
}

std::size_t __wrap_fwrite(const void* src, std::size_t size, std::size_t n, std::FILE* fp)
{
    note_thread();
    return __real_fwrite(src, size, n, fp);
}

void* __wrap_calloc(std::size_t n, std::size_t size)
{
    const std::size_t from = calloc_fails_from;
    if (from != 0 && n * size >= from)
        return nullptr;
    return __real_calloc(n, size);
}
}

// The replaced operator new takes its memory from malloc, so the matching
// deletes give it back with free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n)
{
    const std::size_t from = new_fails_from;
    if (from != 0 && n >= from)
        throw std::bad_alloc();
    if (void* p = std::malloc(n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Ran {
    int status;
    std::string out;
};

// The console as a user starts it, in the current folder, answering `typed`;
// from its start on, operator new fails for `fail_new_from` bytes and more.
Ran run_console(const std::string& typed, std::size_t fail_new_from = 0)
{
    std::ofstream("typed") << typed;
    std::FILE* const saved = stdin;
    stdin = __real_fopen("typed", "rb");
    con::reset_state();
    char name[] = "tarvelon";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    new_fails_from = fail_new_from;
    const int status = con::run(1, argv);
    new_fails_from = 0;
    std::fflush(stdout);
    Ran r{status, testing::internal::GetCapturedStdout()};
    std::fclose(stdin);
    stdin = saved;
    return r;
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::string dialogue =
    "Tarvelon 0.0.8.425\nTest bench of the spreading image-coding scheme\n\n"
    "Input file must be a 24-bit uncompressed Windows BMP file!\nSource image width       > "
    "Source image height      > Spreading factor         > ";

class ConsoleOs : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tarvelon-os-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        picture_opens = 0;
        other_thread_io = false;
        sched_getaffinity(0, sizeof cores_, &cores_);
    }
    void TearDown() override
    {
        sched_setaffinity(0, sizeof cores_, &cores_);
        calloc_fails_from = 0;
        new_fails_from = 0;
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // Large enough for the passes to want threads (2^16 values and more).
    static constexpr std::uint32_t w = 200, h = 200, s = 2;
    const std::string picture = pictures::random_bmp(w, h, 7);
    const std::string answers = "200 200 2\n";
    fs::path dir_, old_;
    cpu_set_t cores_{};
};

TEST_F(ConsoleOs, OpensThePictureOnceAndReadsOnlyThatOpenFile)
{
    const std::string other = pictures::random_bmp(w, h, 8);
    std::ofstream("test.bmp", std::ios::binary) << picture;
    std::ofstream("other.bmp", std::ios::binary) << other;
    rename_after_open = true;
    const Ran r = run_console(answers);
    const ref::WholeRun want = ref::whole_run(picture, w, h, s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(picture_opens, 1) << "test.bmp opened by name more than once";
    EXPECT_TRUE(slurp("test.bmp") == other) << "the file was not replaced during the run";
    EXPECT_TRUE(r.out == dialogue + want.printed) << "the run did not read the original";
    EXPECT_TRUE(slurp("out.bmp") == want.out_bmp) << "out.bmp is not the original's";
}

TEST_F(ConsoleOs, PinnedToOneCoreStartsNoSecondThread)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &cores_)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0) << std::strerror(errno);
    std::ofstream("test.bmp", std::ios::binary) << picture;
    const Ran r = run_console(answers);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tasks_at_output_open, 1) << "threads running while out.bmp was opened";
    EXPECT_FALSE(other_thread_io) << "a thread other than the main one read or wrote";
    const ref::WholeRun want = ref::whole_run(picture, w, h, s);
    EXPECT_TRUE(r.out == dialogue + want.printed);
    EXPECT_TRUE(slurp("out.bmp") == want.out_bmp);
}

// The check above can see threads: with the cores the machine gives, the
// same run reads and writes on others than the main one. Needs two cores.
TEST_F(ConsoleOs, WithSeveralCoresTheThreadsAreSeen)
{
    ASSERT_GE(CPU_COUNT(&cores_), 2) << "this machine lets the test run on one core only";
    std::ofstream("test.bmp", std::ios::binary) << picture;
    const Ran r = run_console(answers);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(other_thread_io) << "no thread other than the main one read or wrote";
    EXPECT_TRUE(slurp("out.bmp") == ref::whole_run(picture, w, h, s).out_bmp);
}

// Memory that cannot be had ends the run with status 3 and one line: the
// value buffer (the window's rows, calloc) before anything is written, the
// rows the passes hold (operator new) before the first row counter.
TEST_F(ConsoleOs, MemoryThatCannotBeHadEndsWithStatus3)
{
    std::ofstream("test.bmp", std::ios::binary) << picture;
    const std::size_t row = 3 * std::size_t{w} * sizeof(std::uint32_t);
    EXPECT_EXIT(
        {
            calloc_fails_from = row;
            run_console(answers);
        },
        testing::ExitedWithCode(3), "^tarvelon: cannot allocate the value buffer for 200 x 200 pixels");
    EXPECT_EXIT(run_console(answers, row),
        testing::ExitedWithCode(3), "^tarvelon: cannot allocate the rows the passes hold");
    EXPECT_FALSE(fs::exists("out.bmp"));
}

} // namespace
