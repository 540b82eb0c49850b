// The console end to end: the built program in a fresh folder, its exact
// standard output, exit status and "out.bmp".
#include "reference.hpp"
#include "support/console_driver.hpp"
#include "support/dialogue.hpp"
#include "support/pictures.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using driver::Invocation;
using driver::Result;

using dialogue_text::answers;
using dialogue_text::ask_factor;
using dialogue_text::ask_height;
using dialogue_text::ask_width;
using dialogue_text::banner;
using dialogue_text::lines;
const std::string& dialogue = dialogue_text::prompts;

// A complete run must print what the plain reference prints and write what it writes.
void expect_whole_run(const std::string& file, std::uint32_t w, std::uint32_t h, std::uint32_t s,
                      const std::string& input)
{
    const Result r = driver::run_console({.input = input, .test_bmp = file});
    const ref::WholeRun want = ref::whole_run(file, w, h, s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dialogue + want.printed);
    ASSERT_TRUE(r.out_bmp);
    EXPECT_EQ(*r.out_bmp, want.out_bmp);
}

TEST(ConsoleRuns, EndEarlyWithTheirStatus)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        int error_lines;
    };
    const Case cases[] = {
        {"width 0", {}, "0\n", 0, banner + ask_width, 0},
        {"width not a number", {}, "abc\n", 0, banner + ask_width, 0},
        {"no input at all", {}, "", 0, banner + ask_width, 0},
        {"height 0", {}, "4 0\n", 0, banner + ask_width + ask_height, 0},
        {"one argument", {"a"}, "", 4, banner + "Wrong parameter number", 1},
        {"two arguments", {"a", "b"}, "", 4, banner + "Wrong parameter number", 1},
        {"three arguments", {"a", "b", "c"}, "", 4, banner + "Wrong parameter number", 1},
        {"five arguments", {"a", "b", "c", "d", "e"}, "", 4, banner + "Wrong parameter number", 1},
        {"missing test.bmp", {}, "2 2 0\n", 2, dialogue, 1},
        {"factor 1", {}, "2 2 1\n", 5, dialogue, 1},
        {"factor 65537 keeps its low 16 bits", {}, "2 2 65537\n", 5, dialogue, 1},
        {"buffer beyond 32 bits", {}, "65536\n65536\n0\n", 3, dialogue, 1},
        {"negative width wraps", {}, "-1 2 0\n", 3, dialogue, 1},
        {"width 1431655766", {}, "1431655766 1 0\n", 3, dialogue, 1},
        {"18919 x 18919", {}, "18919 18919 0\n", 3, dialogue, 1},
        {"width 99999999999 wraps", {}, "99999999999 48 0\n", 3, dialogue, 1},
    };
    const std::string file = pictures::random_bmp(2, 2, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool has_picture = std::string(c.name) != "missing test.bmp";
        const Result r = driver::run_console(
            {.args = c.args,
             .input = c.input,
             .test_bmp = has_picture ? std::optional(file) : std::nullopt});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(lines(r.err), c.error_lines) << r.err;
        EXPECT_FALSE(r.out_bmp) << "nothing is written before the checks pass";
    }
}

TEST(ConsoleRuns, FileCheckRunOpensBothFilesOnly)
{
    auto with_files = [](const fs::path& d) {
        std::ofstream(d / "in.bin") << "anything";
        std::ofstream(d / "old.bin") << "to be emptied";
    };
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"x", "in.bin", "old.bin", "12"}, 0},
        {{"x", "in.bin", "new.bin", "-1"}, 0},
        {{"x", "missing.bin", "new.bin", "0"}, 2},
        {{"x", "in.bin", "no/such/folder/out.bin", "0"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const Result r = driver::run_console({.args = c.args, .setup = [&](const fs::path& d) {
                                                  with_files(d);
                                              }});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(lines(r.err), c.status == 0 ? 0 : 1) << r.err;
    }
    // The output exists and is empty afterwards, the input is untouched.
    fs::path kept;
    const Result r = driver::run_console(
        {.args = {"x", "in.bin", "old.bin", "3"}, .setup = [&](const fs::path& d) {
             with_files(d);
             // A link to a file outside the folder lets the test look after the run.
             kept = fs::temp_directory_path() / ("tarvelon-kept-" + std::to_string(getpid()));
             std::ofstream(kept) << "to be emptied";
             fs::remove(d / "old.bin");
             fs::create_symlink(kept, d / "old.bin");
         }});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(fs::file_size(kept), 0u);
    fs::remove(kept);
}

// Row padding from the file's length, the header copied as it is, and the
// answers on one line or several.
TEST(ConsoleRuns, PaddingAndHeaderFollowTheFile)
{
    struct Case {
        const char* name;
        std::string file;
        std::uint32_t w, h, s;
    };
    std::string not_bmp = pictures::random_bmp(2, 2, 3);
    for (int i = 0; i < 54; ++i)
        not_bmp[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + 1);
    const Case cases[] = {
        {"3x2 in 78 bytes: padding 3", pictures::random_bmp(3, 2, 1), 3, 2, 0},
        {"4x4 in 102 bytes: no padding", pictures::random_bmp(4, 4, 2), 4, 4, 0},
        {"2x1 in 62 bytes: padding 2", pictures::random_bmp(2, 1, 3), 2, 1, 0},
        {"1x1 in 58 bytes", pictures::random_bmp(1, 1, 4), 1, 1, 0},
        {"2x2 no padding", pictures::random_bmp(2, 2, 5, 0), 2, 2, 2},
        {"header that is not a BMP", not_bmp, 2, 2, 0},
        {"5x3 factor 2", pictures::random_bmp(5, 3, 6), 5, 3, 2},
        {"7x9 factor 3", pictures::random_bmp(7, 9, 7), 7, 9, 3},
    };
    EXPECT_EQ(cases[0].file.size(), 78u);
    EXPECT_EQ(cases[1].file.size(), 102u);
    EXPECT_EQ(cases[2].file.size(), 62u);
    EXPECT_EQ(cases[3].file.size(), 58u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_whole_run(c.file, c.w, c.h, c.s, answers(c.w, c.h, c.s));
    }
    const std::string file = pictures::random_bmp(3, 2, 9);
    expect_whole_run(file, 3, 2, 2, "3 2 2\n");
    expect_whole_run(file, 3, 2, 2, "  +3\n\n 2 \t 2");
}

// The 1x1 run with factor 0 in full: header, the same three bytes, one zero.
TEST(ConsoleRuns, OnePixelCopiesItsBytes)
{
    const std::string file = pictures::bmp(1, 1, [](std::size_t i) { return 10 + i; });
    const Result r = driver::run_console({.input = "1\n1\n0\n", .test_bmp = file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dialogue + "  0\b\b\b        10         10\n  0\b\b\b");
    EXPECT_EQ(*r.out_bmp, file.substr(0, 54) + "\x0A\x0B\x0C" + std::string(1, '\0'));
}

// An all-black picture has a coded range of 0: every level is 0 and every
// value comes back exactly.
TEST(ConsoleRuns, BlackPictureRoundTripsThroughRangeZero)
{
    const std::string file = pictures::bmp(5, 4, [](std::size_t) { return 0; });
    const Result r = driver::run_console({.input = answers(5, 4, 2), .test_bmp = file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dialogue + ref::progress(4) + "         0          0\n" + ref::progress(4));
    std::string zero_padded = file;
    for (std::size_t y = 0; y < 4; ++y)
        zero_padded.replace(54 + y * 16 + 15, 1, 1, '\0');
    EXPECT_EQ(*r.out_bmp, zero_padded);
}

TEST(ConsoleRuns, SampleAtFactorsZeroAndTwo)
{
    const std::string sample = driver::slurp(TARVELON_SAMPLE);
    ASSERT_EQ(sample.size(), 406854u);
    struct Case {
        std::uint32_t s;
        const char* bounds;
        std::uint64_t hash; // of "out.bmp", looked at once as a picture
    };
    const Case cases[] = {
        {0, "       438          0\n", 0x3456d19bde50a059ull},
        {2, "      6694         71\n", 0x15c1d2ba9f3d7ec4ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        const Result r = driver::run_console({.input = "451 300 " + std::to_string(c.s) + "\n",
                                              .test_bmp = sample});
        const ref::WholeRun want = ref::whole_run(sample, 451, 300, c.s);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == dialogue + want.printed) << "differs from the reference";
        EXPECT_TRUE(r.out == dialogue + ref::progress(300) + c.bounds + ref::progress(300))
            << "bounds line differs: " << r.out.substr(r.out.find('\n', dialogue.size()) - 21, 22);
        ASSERT_TRUE(r.out_bmp);
        EXPECT_TRUE(*r.out_bmp == want.out_bmp) << "out.bmp differs from the reference";
        EXPECT_EQ(pictures::fnv1a(*r.out_bmp), c.hash) << std::hex << pictures::fnv1a(*r.out_bmp);
    }
}

TEST(ConsoleRuns, InputThatIsNotARegularFile)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> setup;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& d) { fs::create_directory(d / "test.bmp"); }},
        {"a dangling link", [](const fs::path& d) { fs::create_symlink(d / "gone", d / "test.bmp"); }},
        {"a link to /dev/zero", [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "test.bmp"); }},
        // Opened for reading, a FIFO would wait for a writer that never comes.
        {"a FIFO", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "test.bmp").c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = driver::run_console({.input = answers(2, 2, 0), .setup = c.setup});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, dialogue);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("test.bmp"), std::string::npos) << r.err;
        EXPECT_FALSE(r.out_bmp);
    }
}

TEST(ConsoleRuns, InputShorterThanTheDimensionsNeed)
{
    struct Case {
        const char* name;
        std::string file;
        std::uint32_t w, h;
    };
    const std::string file = pictures::random_bmp(4, 4, 1); // 102 bytes
    const Case cases[] = {
        {"empty", "", 4, 4},
        {"one byte short", file.substr(0, 101), 4, 4},
        {"header only", file.substr(0, 54), 1, 1},
        {"typed larger", file, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = driver::run_console({.input = answers(c.w, c.h, 0), .test_bmp = c.file});
        EXPECT_EQ(r.status, 6);
        EXPECT_EQ(r.out, dialogue);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(std::to_string(c.file.size()) + " bytes"), std::string::npos) << r.err;
        EXPECT_FALSE(r.out_bmp);
    }
}

// Several GiB of holes typed as a one-pixel picture: the length is measured
// in 64 bits, and padding beyond 32 bits a row is refused.
TEST(ConsoleRuns, HugeSparseInputIsMeasuredExactly)
{
    const std::uint64_t length = 5ull << 30;
    const Result r = driver::run_console({.input = answers(1, 1, 0), .setup = [&](const fs::path& d) {
        std::ofstream(d / "test.bmp") << "BM";
        fs::resize_file(d / "test.bmp", length);
    }});
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_EQ(r.out, dialogue);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(std::to_string(length)), std::string::npos) << r.err;
    EXPECT_FALSE(r.out_bmp);
}

TEST(ConsoleRuns, WarningsDoNotStopTheRun)
{
    struct Case {
        const char* name;
        std::string file;
        std::uint32_t w, h;
    };
    std::string uneven = pictures::random_bmp(2, 2, 4, 0) + "xyz"; // 3 bytes over 2 rows
    const Case cases[] = {
        {"surplus not even over the rows", uneven, 2, 2},
        {"header gives other dimensions", pictures::random_bmp(4, 2, 5, 0), 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = driver::run_console({.input = answers(c.w, c.h, 0), .test_bmp = c.file});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
        const ref::WholeRun want = ref::whole_run(c.file, c.w, c.h, 0);
        EXPECT_EQ(r.out, dialogue + want.printed);
        ASSERT_TRUE(r.out_bmp);
        EXPECT_EQ(*r.out_bmp, want.out_bmp);
    }
}

// A run whose output was not written in full never ends with status 0.
TEST(ConsoleRuns, FailedWritesEndWithStatusOne)
{
    // Larger than the output stream's buffer, so that a write fails before the flush.
    const std::string file = pictures::random_bmp(100, 60, 2);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> setup;
        std::optional<unsigned long long> limit;
    };
    // Each names its cause; the file size limit is one (EFBIG), not the end
    // of the process by SIGXFSZ.
    struct Named {
        Case c;
        int error;
    };
    const Named named[] = {
        {{"out.bmp links to /dev/full",
          [](const fs::path& d) { fs::create_symlink("/dev/full", d / "out.bmp"); }, std::nullopt},
         ENOSPC},
        {{"out.bmp is a folder", [](const fs::path& d) { fs::create_directory(d / "out.bmp"); },
          std::nullopt},
         EISDIR},
        {{"file size limit below the output", nullptr, 1000}, EFBIG},
    };
    struct stat full {};
    const bool have_full = stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode);
    for (const auto& [c, error] : named) {
        SCOPED_TRACE(c.name);
        if (!have_full && std::string(c.name).find("/dev/full") != std::string::npos) {
            continue; // reported below, once the other cases have run
        }
        const Result r = driver::run_console({.input = answers(100, 60, 2),
                                              .test_bmp = file,
                                              .setup = c.setup,
                                              .file_size_limit = c.limit});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("out.bmp"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::strerror(error)), std::string::npos) << r.err;
    }
    if (!have_full)
        GTEST_SKIP() << "/dev/full is not a character device here; its case did not run";
}

} // namespace

namespace {

// A regular file outside the run's folder, linked into it as "test.bmp", so
// that the test can look at it after the run.
struct KeptInput {
    fs::path path;
    explicit KeptInput(const std::string& bytes)
        : path(fs::temp_directory_path() /
               ("tarvelon-kept-input-" + std::to_string(getpid()) + "-" + std::to_string(++count)))
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    ~KeptInput() { fs::remove(path); }
    void link_into(const fs::path& d) const { fs::create_hard_link(path, d / "test.bmp"); }
    static inline int count = 0;
};

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Every way the disk can fail, at every stage of writing "out.bmp": the run
// never ends with status 0 unless all of it was written, leaves the input and
// the previous "out.bmp" as they were and no other file behind, and prints
// nothing it would not print on success.
TEST(ConsoleRuns, HostileDiskNeverEndsWithStatusZero)
{
    const std::uint32_t w = 100, h = 60, s = 2;
    const std::string file = pictures::random_bmp(w, h, 11);
    const ref::WholeRun want = ref::whole_run(file, w, h, s);
    const unsigned long long length = want.out_bmp.size();
    const std::string coded = dialogue + ref::progress(h); // all before the first write
    const std::string previous = "the out.bmp of an earlier run";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> setup;
        std::optional<unsigned long long> limit;
        int status;
        bool created = true; // out.bmp can be opened, so the run codes before it fails
    };
    const bool have_dev_full = fs::is_character_file("/dev/full");
    bool skipped = false;
    const Case cases[] = {
        {"out.bmp links to /dev/full",
         [](const fs::path& d) { fs::create_symlink("/dev/full", d / "out.bmp"); }, std::nullopt, 1},
        {"out.bmp is a folder", [](const fs::path& d) { fs::create_directory(d / "out.bmp"); },
         std::nullopt, 1, false},
        {"out.bmp links into a missing folder",
         [](const fs::path& d) { fs::create_symlink(d / "gone" / "out.bmp", d / "out.bmp"); },
         std::nullopt, 1, false},
        {"no room at all", nullptr, 0, 1},
        {"room for the header only", nullptr, 54, 1},
        {"room for all but the last byte (the final flush fails)", nullptr, length - 1, 1},
        {"room for exactly the output", nullptr, length, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name).find("/dev/full") != std::string::npos && !have_dev_full) {
            skipped = true;
            continue;
        }
        const KeptInput input(file);
        const Result r = driver::run_console({.input = answers(w, h, s),
                                              .setup =
                                                  [&](const fs::path& d) {
                                                      input.link_into(d);
                                                      if (c.setup)
                                                          c.setup(d);
                                                      else
                                                          std::ofstream(d / "out.bmp") << previous;
                                                  },
                                              .file_size_limit = c.limit});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.signal, 0);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(driver::slurp(input.path), file) << "test.bmp changed";
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, dialogue + want.printed);
            ASSERT_TRUE(r.out_bmp);
            EXPECT_EQ(*r.out_bmp, want.out_bmp);
            continue;
        }
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("out.bmp"), std::string::npos) << r.err;
        if (!c.created) {
            EXPECT_EQ(r.out, dialogue);
            EXPECT_FALSE(r.out_bmp);
            continue;
        }
        EXPECT_TRUE(starts_with(dialogue + want.printed, r.out) && r.out.size() > coded.size())
            << "standard output is not the start of a complete run's";
        if (!c.setup) {
            EXPECT_EQ(r.out_bmp, previous) << "the previous out.bmp changed";
        }
        EXPECT_EQ(r.files, (std::vector<std::string>{"out.bmp", "test.bmp"}));
    }
    if (skipped)
        GTEST_SKIP() << "/dev/full is not a character device here: that case did not run";
}

// The safeguards in the order the README gives: the factor before test.bmp is
// opened, the length measured before the buffer size is checked, the buffer
// size before the length is compared. Each ends the run at its own step.
TEST(ConsoleRuns, SafeguardsActInTheirOrder)
{
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> test_bmp;
        int status;
    };
    const std::string short_file = pictures::random_bmp(2, 2, 3).substr(0, 60);
    const Case cases[] = {
        {"factor 1 without test.bmp", "2 2 1\n", std::nullopt, 5},
        {"factor 65537 with a short test.bmp", "2 2 65537\n", short_file, 5},
        {"65536 x 65536 without test.bmp", "65536 65536 0\n", std::nullopt, 2},
        {"65536 x 65536 with an empty test.bmp", "65536 65536 0\n", "", 3},
        {"18919 x 18919 with a short test.bmp", "18919 18919 2\n", short_file, 3},
        {"2 x 2 with a short test.bmp", "2 2 2\n", short_file, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = driver::run_console({.input = c.input, .test_bmp = c.test_bmp});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, dialogue);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_FALSE(r.out_bmp);
    }
}

// Several GiB of holes typed as a picture of two rows leave padding of more
// than 2 GiB a row, which fits in 32 bits: the run goes on and writes it, and
// a file size limit ends it with status 1, not 0, long before the end, with
// nothing left of what it wrote.
TEST(ConsoleRuns, HugeSparseInputMeetsAFileSizeLimit)
{
    const std::uint64_t length = 5ull << 30;
    const unsigned long long limit = 1 << 20;
    const Result r = driver::run_console(
        {.input = answers(1, 2, 0),
         .setup =
             [&](const fs::path& d) {
                 std::ofstream{d / "test.bmp"}; // not "BM": no header warning
                 fs::resize_file(d / "test.bmp", length);
             },
         .file_size_limit = limit});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("out.bmp"), std::string::npos) << r.err;
    EXPECT_FALSE(r.out_bmp);
    EXPECT_EQ(r.files, std::vector<std::string>{"test.bmp"});
}

} // namespace
