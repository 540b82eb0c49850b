// Every stored input of the fuzz targets -- the seed corpus and each input
// that ever broke a property -- through the targets' logic, one test a file.
#include "harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

struct Stored {
    std::string target; // "core" or "console"
    fs::path path;
};

void PrintTo(const Stored& s, std::ostream* os) { *os << s.path.string(); }

std::vector<Stored> stored_inputs()
{
    std::vector<Stored> all;
    for (const char* target : {"core", "console"})
        for (const char* kind : {"corpus", "crashes"}) {
            const fs::path dir = fs::path(TARVELON_FUZZ_DIR) / kind / target;
            if (!fs::is_directory(dir))
                continue;
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(dir))
                if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                    files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (auto& f : files)
                all.push_back({target, f});
        }
    return all;
}

std::string test_name(const testing::TestParamInfo<Stored>& info)
{
    std::string name = info.param.target + "_" + info.param.path.parent_path().parent_path().filename().string() +
                       "_" + info.param.path.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class Replay : public testing::TestWithParam<Stored> {};

TEST_P(Replay, KeepsEveryProperty)
{
    std::ifstream in(GetParam().path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // A broken property aborts the process, which fails this test.
    const int r = GetParam().target == "core" ? fuzz::core_one_input(bytes.data(), bytes.size())
                                              : fuzz::console_one_input(bytes.data(), bytes.size());
    EXPECT_EQ(r, 0);
}

INSTANTIATE_TEST_SUITE_P(Stored, Replay, testing::ValuesIn(stored_inputs()), test_name);

// Without any stored input the replay would pass by testing nothing.
TEST(Replay, HasInputsForBothTargets)
{
    const auto all = stored_inputs();
    for (const char* target : {"core", "console"})
        EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                                [&](const Stored& s) { return s.target == target; }))
            << target;
}

} // namespace
