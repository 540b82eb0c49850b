// Every stored input of the fuzz targets -- the corpus, and each input that
// ever broke a property -- through the targets' logic, with any compiler and
// no libFuzzer: one test a target's corpus, one test an input that failed.
#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef TARVELON_FUZZ_DIR
#error "TARVELON_FUZZ_DIR must name the fuzz folder"
#endif

namespace {

namespace fs = std::filesystem;

// One test for each target's corpus, one for each input that ever failed.
struct Stored {
    std::string target; // "core" or "console"
    std::string name;
    std::vector<fs::path> files;
};

void PrintTo(const Stored& s, std::ostream* os) { *os << s.target << " " << s.name; }

std::vector<fs::path> files_in(const fs::path& dir)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Stored> stored_inputs()
{
    std::vector<Stored> all;
    for (const char* target : {"core", "console"}) {
        const fs::path top(TARVELON_FUZZ_DIR);
        all.push_back({target, "corpus", files_in(top / "corpus" / target)});
        for (const fs::path& f : files_in(top / "crashes" / target))
            all.push_back({target, f.filename().string(), {f}});
    }
    return all;
}

std::string test_name(const testing::TestParamInfo<Stored>& info)
{
    std::string name = info.param.target + "_" + info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class Replay : public testing::TestWithParam<Stored> {};

TEST_P(Replay, KeepsEveryProperty)
{
    const Stored& s = GetParam();
    EXPECT_FALSE(s.files.empty()) << "no stored inputs for " << s.target;
    for (const fs::path& f : s.files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        // A broken property aborts the process, so say first which input it is.
        std::fprintf(stderr, "replay: %s\n", f.string().c_str());
        const int r = s.target == "core" ? fuzz::core_one_input(bytes.data(), bytes.size())
                                         : fuzz::console_one_input(bytes.data(), bytes.size());
        EXPECT_EQ(r, 0) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Stored, Replay, testing::ValuesIn(stored_inputs()), test_name);

} // namespace
