// sweep --cache: a second run of the same key takes its rows from the folder,
// the same but for the timings they were measured with and the `cached`
// column; any change to a row's key computes it; a damaged entry is computed
// again; `cache --stats|--clear`; a report from the cache is the report
// computed, its pictures too.
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace io = tarvelon::imageio;
using labtest::TempDir;

using Rows = std::vector<std::map<std::string, std::string>>;

// The rows of a CSV but for their timings and `cached`, and their `cached`s.
std::pair<Rows, std::string> rows_of(const fs::path& file)
{
    Rows rows = labtest::without_timings(labtest::read_csv(labtest::slurp(file)));
    std::string cached;
    for (auto& r : rows) {
        cached += r.at("cached");
        r.erase("cached");
    }
    return {rows, cached};
}

std::vector<fs::path> entries(const fs::path& dir)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SweepCache, ASecondRunTakesItsRowsFromTheCacheAndAChangedKeyOrDamagedEntryComputesThem)
{
    TempDir dir;
    ASSERT_TRUE(io::write_png((dir / "a.png").string(), tarvelon::lab::codecs::from_rgb(labtest::sample_crop())));
    const std::vector<std::string> settings{"a.png", "--factors", "2", "--codec", "jpeg:50,80", "--generations", "2"};
    auto sweep = [&](const std::string& csv, std::vector<std::string> more = {}) {
        std::vector<std::string> a{"sweep"};
        a.insert(a.end(), settings.begin(), settings.end());
        a.insert(a.end(), more.begin(), more.end());
        a.insert(a.end(), {"--csv", csv, "--cache", "c"});
        return labtest::lab(a, dir.path);
    };
    const auto first = sweep("1.csv");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("cache c: reused 0 of 6 rows"), std::string::npos) << first.err;
    const auto second = sweep("2.csv");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("cache c: reused 6 of 6 rows"), std::string::npos) << second.err;
    const auto [rows1, cached1] = rows_of(dir / "1.csv");
    const auto [rows2, cached2] = rows_of(dir / "2.csv");
    EXPECT_EQ(rows1, rows2);
    EXPECT_EQ(cached1, "000000");
    EXPECT_EQ(cached2, "111111");
    // The timings are those the rows were measured with.
    const auto timed1 = labtest::read_csv(labtest::slurp(dir / "1.csv"));
    const auto timed2 = labtest::read_csv(labtest::slurp(dir / "2.csv"));
    EXPECT_EQ(timed1[1].at("encode_ms"), timed2[1].at("encode_ms"));

    // What changes a row's key computes it: another quality, Butteraugli,
    // another set of metrics, more repeats than the entry's, the scheme's
    // coder, the picture's bytes.
    const struct {
        std::vector<std::string> more;
        const char* reused;
    } changes[] = {{{"--codec", "jpeg:50,80:subsampling=444"}, "reused 6 of 10 rows"},
                   {{"--butteraugli"}, "reused 0 of 6 rows"},
                   {{"--metrics", "psnr,ssim"}, "reused 0 of 6 rows"},
                   {{"--repeat", "2"}, "reused 0 of 6 rows"},
                   {{"--scheme-coder", "effort=3"}, "reused 4 of 6 rows"}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.more.front());
        const auto r = sweep("x.csv", c.more);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.reused), std::string::npos) << r.err;
    }
    // The entries --repeat 2 kept serve a run of one repeat as well.
    EXPECT_NE(sweep("x.csv").err.find("reused 6 of 6 rows"), std::string::npos);

    auto crop = labtest::sample_crop();
    crop.rgb.front() ^= 1;
    ASSERT_TRUE(io::write_png((dir / "a.png").string(), tarvelon::lab::codecs::from_rgb(crop)));
    EXPECT_NE(sweep("x.csv").err.find("reused 0 of 6 rows"), std::string::npos);

    // A damaged entry is computed again, and kept whole again.
    for (const auto& e : entries(dir / "c")) {
        std::string text = labtest::slurp(e);
        std::ofstream(e, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
    }
    const auto damaged = sweep("3.csv");
    ASSERT_EQ(damaged.status, 0) << damaged.err;
    EXPECT_NE(damaged.err.find("reused 0 of 6 rows"), std::string::npos) << damaged.err;
    EXPECT_NE(sweep("3.csv").err.find("reused 6 of 6 rows"), std::string::npos);
}

// Every file of a report's pictures/ folder, by name.
std::map<std::string, std::string> pictures_of(const fs::path& report)
{
    std::map<std::string, std::string> files;
    for (const auto& e : entries(report / "pictures"))
        files[e.filename().string()] = labtest::slurp(e);
    return files;
}

TEST(SweepCache, AReportFromTheCacheIsTheComputedOneWithItsPicturesAndSharesTheSweepsEntries)
{
    TempDir dir;
    ASSERT_TRUE(io::write_png((dir / "a.png").string(), tarvelon::lab::codecs::from_rgb(labtest::sample_crop())));
    // A codec the page shows in its own file, one it shows decoded, the
    // scheme, and generations coded from each other's reconstructions.
    const std::vector<std::string> settings{"a.png", "--factors", "2", "--codec", "jpeg:50", "--codec", "jxl:40",
                                            "--generations", "2"};
    auto report = [&](const std::string& out) {
        std::vector<std::string> a{"env", "TARVELON_LAB_CACHE=c", TARVELON_LAB, "report"};
        a.insert(a.end(), settings.begin(), settings.end());
        a.insert(a.end(), {"--out", out});
        return labtest::run(a, dir.path);
    };
    const auto first = report("r1");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("cache c: reused 0 of 6 rows"), std::string::npos) << first.err;
    const auto second = report("r2");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("cache c: reused 6 of 6 rows"), std::string::npos) << second.err;
    const auto [rows1, cached1] = rows_of(dir / "r1" / "results.csv");
    const auto [rows2, cached2] = rows_of(dir / "r2" / "results.csv");
    EXPECT_EQ(rows1, rows2);
    EXPECT_EQ(cached1, "000000");
    EXPECT_EQ(cached2, "111111");
    const auto pictures = pictures_of(dir / "r1"), again = pictures_of(dir / "r2");
    EXPECT_FALSE(pictures.empty());
    ASSERT_EQ(pictures.size(), again.size());
    for (const auto& [name, bytes] : pictures)
        EXPECT_TRUE(again.count(name) && again.at(name) == bytes) << name << " differs";

    // The sweep takes the report's rows, and a report with --cache given
    // the sweep's.
    std::vector<std::string> sweep{"sweep"};
    sweep.insert(sweep.end(), settings.begin(), settings.end());
    sweep.insert(sweep.end(), {"--cache", "c"});
    const auto swept = labtest::lab(sweep, dir.path);
    ASSERT_EQ(swept.status, 0) << swept.err;
    EXPECT_NE(swept.err.find("reused 6 of 6 rows"), std::string::npos) << swept.err;
    std::vector<std::string> given{"report"};
    given.insert(given.end(), settings.begin(), settings.end());
    given.insert(given.end(), {"--out", "r3", "--cache", "c", "--codec", "webp:60"});
    const auto more = labtest::lab(given, dir.path);
    ASSERT_EQ(more.status, 0) << more.err;
    EXPECT_NE(more.err.find("cache c: reused 6 of 8 rows"), std::string::npos) << more.err;

    EXPECT_EQ(labtest::lab({"report", "--merge", "r1", "r2", "--out", "m", "--cache", "c"}, dir.path).status, 2);
}

TEST(SweepCache, TheEnvironmentNamesTheDefaultFolderAndCacheCommandShowsAndEmptiesIt)
{
    TempDir dir;
    ASSERT_TRUE(io::write_png((dir / "a.png").string(), tarvelon::lab::codecs::from_rgb(labtest::sample_crop())));
    const std::vector<std::string> run{"env", "TARVELON_LAB_CACHE=c", TARVELON_LAB, "sweep", "a.png",
                                       "--codec", "jpeg:40,60,90"};
    const auto swept = labtest::run(run, dir.path);
    ASSERT_EQ(swept.status, 0) << swept.err;
    EXPECT_NE(swept.err.find("cache c: reused 0 of 3 rows"), std::string::npos) << swept.err;
    // A file that is not an entry is left alone.
    std::ofstream(dir / "c" / "notes.txt") << "mine";

    std::uintmax_t bytes = 0;
    for (const auto& e : entries(dir / "c"))
        if (e.filename() != "notes.txt")
            bytes += fs::file_size(e);
    const auto stats = labtest::lab({"cache", "--stats", "c"}, dir.path);
    ASSERT_EQ(stats.status, 0) << stats.err;
    EXPECT_EQ(stats.out, "entries 3\nbytes " + std::to_string(bytes) + "\n");
    const auto cleared = labtest::lab({"cache", "--clear", "c"}, dir.path);
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(entries(dir / "c"), std::vector<fs::path>{dir / "c" / "notes.txt"});
    EXPECT_EQ(labtest::lab({"cache", "--stats", "c"}, dir.path).out, "entries 0\nbytes 0\n");
    EXPECT_EQ(labtest::lab({"cache", "--stats", "nowhere"}, dir.path).status, 2);
    EXPECT_EQ(labtest::lab({"cache"}, dir.path).status, 2);

    // A run that keeps files computes its rows (a cached row has no picture).
    const auto kept = labtest::run({"env", "TARVELON_LAB_CACHE=c", TARVELON_LAB, "sweep", "a.png", "--codec",
                                    "jpeg:40", "--keep", "k"},
                                   dir.path);
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err.find("cache"), std::string::npos) << kept.err;
    EXPECT_FALSE(fs::is_empty(dir / "k"));
}

} // namespace
