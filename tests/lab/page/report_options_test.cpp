// report --generations: the rows of sweep --generations, each a picture of
// its own; it and --target refused where sweep refuses them and with
// --merge. The page's charts and tables are tested in a browser
// (tests/browser/generations.test.mjs, matched.test.mjs).
#include "lab/results/results.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using labtest::TempDir;

// The rows without the columns that time them (they differ run to run).
auto untimed(const std::string& csv)
{
    auto rows = labtest::read_csv(csv);
    for (auto& row : rows)
        for (const auto& t : tarvelon::lab::timing_columns())
            row.erase(t);
    return rows;
}

TEST(ReportOptions, GenerationsAreTheSweepsRowsEachWithItsPicture)
{
    const TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(24, 16, 1)));
    const std::vector<std::string> settings{"a.bmp", "--factors", "2", "--codec", "jpeg:50", "--generations", "3"};
    auto report = settings, sweep = settings;
    report.insert(report.begin(), "report");
    report.insert(report.end(), {"--out", "rep"});
    sweep.insert(sweep.begin(), "sweep");
    sweep.insert(sweep.end(), {"--csv", "s.csv"});
    const auto r = labtest::lab(report, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(labtest::lab(sweep, dir.path).status, 0);
    const auto rows = untimed(labtest::slurp(dir / "rep/results.csv"));
    EXPECT_EQ(rows, untimed(labtest::slurp(dir / "s.csv")));
    ASSERT_EQ(rows.size(), 6u);
    // Every generation's reconstruction beside the page, as its viewer names
    // it; a scheme row's made by the page, which checks it against the
    // checksum of the lab's.
    const std::string html = labtest::slurp(dir / "rep/index.html");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string row = std::to_string(i);
        const std::string at = "<option value=\"" + row + "\"";
        if (rows[i].at("codec") == "jpeg") {
            const std::string file = "pictures/r" + std::to_string(i) + ".jpg";
            EXPECT_TRUE(fs::is_regular_file(dir / "rep" / file)) << file;
            EXPECT_NE(html.find(at + " data-curve=\"jpeg\" data-src=\"" + file + "\""), std::string::npos) << file;
            continue;
        }
        const std::string sum = labtest::slurp(dir / "rep/pictures" / ("r" + row + ".sum"));
        ASSERT_EQ(sum.size(), 17u) << i;
        EXPECT_NE(html.find(at + " data-curve=\"scheme\" data-scheme=\"2\" data-generation=\"" +
                            rows[i].at("generation") + "\" data-sum=\"" + sum.substr(0, 16) + "\""),
                  std::string::npos)
            << i;
    }
    EXPECT_NE(html.find(">jpeg q50, generation 3<"), std::string::npos);
    EXPECT_NE(html.find("id=\"generations-data\""), std::string::npos);
}

TEST(ReportOptions, RefusedBeforeAnythingRuns)
{
    const TempDir dir;
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(labtest::random_picture(8, 8, 1)));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"report", "a.bmp", "--factors", "2", "--generations", "0", "--out", "rep"},
             {"report", "a.bmp", "--factors", "2", "--generations", "101", "--out", "rep"},
             {"report", "--merge", "x", "y", "--generations", "2", "--out", "rep"},
             {"report", "--merge", "x", "y", "--target", "bpp=1", "--out", "rep"},
             {"report", "a.bmp", "--codec", "jpeg", "--target", "bpp=1", "--shard", "0/2", "--out", "rep"},
             {"report", "a.bmp", "--codec", "webp", "--target", "bpp=1", "--out", "rep"}, // no jpeg to compare with
             // Its one jpeg setting is "jpeg subsampling=444", not "jpeg".
             {"report", "a.bmp", "--codec", "jpeg::subsampling=444", "--target", "bpp=1", "--out", "rep"},
             {"report", "a.bmp", "--codec", "jpeg", "--target", "bpp=1,1", "--out", "rep"},
             {"report", "a.bmp", "--factors", "2", "--target", "bpp=1", "--out", "rep"},  // nothing to search
             {"report", "a.bmp", "--codec", "jpeg", "--target", "bpp", "--out", "rep"},
             {"report", "a.bmp", "--codec", "jpeg", "--study", "none.db", "--out", "rep"}, // no such study
             {"report", "a.bmp", "--codec", "jpeg", "--study", "a.bmp", "--out", "rep"}}) { // not one
        const auto r = labtest::lab(args, dir.path);
        EXPECT_EQ(r.status, 2) << args[args.size() - 3];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "rep"));
    }
}

} // namespace
