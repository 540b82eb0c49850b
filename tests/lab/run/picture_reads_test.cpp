// How many times a sweep reads its pictures, counted in the bytes it reads
// from each file (strace): once for a run that records nothing of the files,
// once more (to hash them, once for all) for one whose journal, JSON or
// cache records them.
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using labtest::TempDir;

// The bytes the lab read from `picture` in a sweep with these arguments.
std::uintmax_t bytes_read(const TempDir& dir, const std::string& picture, const std::vector<std::string>& args)
{
    const std::string strace = labtest::need_program("strace", "strace");
    // A leak check cannot run under a tracer (LeakSanitizer stops the traced
    // program with an error): off for the traced lab, as for counting threads.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string no_leak_check = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0";
    std::vector<std::string> argv{"env", no_leak_check, strace, "-f", "-y", "-e", "trace=read,pread64", "-o",
                                  "trace.log", TARVELON_LAB, "sweep", picture, "--codec", "jpeg:50"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = labtest::run(argv, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // read(3</path/a.bmp>, "...", 4096) = 4096, each call a line (-o): the
    // file between the first < and >, the bytes after the last " = ".
    std::uintmax_t total = 0;
    std::istringstream lines(labtest::slurp(dir / "trace.log"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find('<'), close = line.find('>', open), result = line.rfind(" = ");
        if (line.find("read") == std::string::npos || open == std::string::npos || close == std::string::npos ||
            result == std::string::npos || result < close)
            continue;
        if (fs::path(line.substr(open + 1, close - open - 1)).filename() == picture && line[result + 3] != '-')
            total += std::stoull(line.substr(result + 3));
    }
    return total;
}

TEST(PictureReads, EachPictureIsReadOnceAndHashedOnlyForWhatRecordsIt)
{
    TempDir dir;
    fs::copy_file(TARVELON_SAMPLE, dir / "a.bmp");
    const auto size = fs::file_size(dir / "a.bmp");
    const struct {
        std::vector<std::string> args;
        double reads; // of the file's size, at most
    } cases[] = {
        {{"--csv", "x.csv"}, 1.1},
        {{"--json", "x.json"}, 2.1},
        {{"--journal", "x.jsonl"}, 2.1},
        {{"--cache", "c", "--journal", "y.jsonl", "--json", "y.json"}, 2.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto read = bytes_read(dir, "a.bmp", c.args);
        EXPECT_GE(read, size);
        EXPECT_LE(static_cast<double>(read), c.reads * static_cast<double>(size));
    }
}

} // namespace
