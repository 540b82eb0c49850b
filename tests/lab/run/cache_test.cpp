// sweep --cache: a second run of the same key takes its rows from the folder,
// the same but for the timings they were measured with and the `cached`
// column; any change to a row's key computes it; a damaged entry is computed
// again; an entry that is not its key's row, or not a file, is ignored and
// named; rows the folder cannot keep are said with the system's reason;
// `cache --stats|--clear` see only the lab's entries; a report from the
// cache is the report computed, its pictures too.
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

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

// The entry of the cache folder whose key names `what` ("quality 50 ").
fs::path entry_of(const fs::path& dir, const std::string& what)
{
    for (const auto& e : entries(dir)) {
        const std::string text = labtest::slurp(e);
        if (text.substr(0, text.find('\n')).find(what) != std::string::npos)
            return e;
    }
    return {};
}

// The text with every `"key": value` field's value made `by`; with `by`
// empty, the field and its ", " gone.
std::string with_field(std::string text, const std::string& key, const std::string& by)
{
    const std::string name = "\"" + key + "\": ";
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        const std::size_t value = at + name.size();
        const std::size_t end = text.find_first_of(",}", value);
        if (by.empty() && end != std::string::npos && text.compare(end, 2, ", ") == 0) {
            text.erase(at, end + 2 - at);
        } else {
            text.replace(value, end - value, by);
            at = value + by.size();
        }
    }
    return text;
}

TEST(SweepCache, AnEntryThatIsNotItsKeysRowOrNotAFileOfAnEntrysSizeIsNamedAndItsRowComputed)
{
    TempDir dir;
    ASSERT_TRUE(io::write_png((dir / "a.png").string(), tarvelon::lab::codecs::from_rgb(labtest::sample_crop())));
    // Under an address-space limit that a 3 GiB entry read whole would break,
    // and a time limit that a FIFO waited on would. The sanitizers' shadow
    // memory needs more address space than that limit: their builds hold the
    // time limit alone (the plain build holds both).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const labtest::Limits limits{.timeout_seconds = 60};
#else
    const labtest::Limits limits{.address_space = 2ull << 30, .timeout_seconds = 60};
#endif
    auto sweep = [&] {
        return labtest::lab({"sweep", "a.png", "--codec", "jpeg:50,60", "--csv", "r.csv", "--cache", "c"}, dir.path,
                            limits);
    };
    const auto first = sweep();
    ASSERT_EQ(first.status, 0) << first.err;
    const Rows computed = rows_of(dir / "r.csv").first;
    const fs::path q50 = entry_of(dir / "c", "quality 50 "), q60 = entry_of(dir / "c", "quality 60 ");
    ASSERT_FALSE(q50.empty() || q60.empty());
    const std::string good = labtest::slurp(q50), other = labtest::slurp(q60);
    const std::string key_line = good.substr(0, good.find('\n') + 1);
    const std::string shown = "cache entry " + (fs::path("c") / q50.filename()).string() + " ignored";

    const auto rewrite = [&](std::function<std::string(const std::string&)> edit) {
        return [=](const fs::path& e) { std::ofstream(e, std::ios::binary | std::ios::trunc) << edit(good); };
    };
    const struct {
        const char* damage;
        std::function<void(const fs::path&)> make;
        const char* why;
        bool a_file; // else it is left as it is, its row not kept
    } cases[] = {
        {"another quality's row under the key",
         rewrite([&](const std::string&) { return key_line + other.substr(other.find('\n') + 1); }), "jpeg q60",
         true},
        {"width 0", rewrite([](const std::string& t) { return with_field(t, "width", "0"); }),
         "its picture is 0x", true},
        {"generation 7",
         rewrite([](const std::string& t) { return with_field(t, "generation", "7"); }),
         "generation 7", true},
        {"no ciede2000",
         rewrite([](const std::string& t) { return with_field(t, "ciede2000", ""); }),
         "no column \"ciede2000\"", true},
        {"3 GiB, sparse",
         [](const fs::path& e) {
             std::ofstream(e, std::ios::binary | std::ios::trunc) << "{}";
             fs::resize_file(e, 3ull << 30);
         },
         "more than an entry holds", true},
        {"a FIFO", [](const fs::path& e) { ASSERT_EQ(::mkfifo(e.c_str(), 0644), 0); }, "a FIFO", false},
        {"a link to /dev/zero", [](const fs::path& e) { fs::create_symlink("/dev/zero", e); }, "a symbolic link",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        fs::remove(q50);
        c.make(q50);
        const auto r = sweep();
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("reused 1 of 2 rows"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(rows_of(dir / "r.csv").first, computed);
        if (c.a_file) { // kept whole again
            EXPECT_EQ(labtest::slurp(q50).substr(0, key_line.size()), key_line);
            EXPECT_NE(sweep().err.find("reused 2 of 2 rows"), std::string::npos);
        } else {
            EXPECT_NE(r.err.find("1 of 2 rows not kept"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(q50)));
        }
    }
}

TEST(SweepCache, RowsAFolderCannotKeepAreSaidWithTheSystemsReasonAndTheRunGoesOn)
{
    ASSERT_EQ(::geteuid(), 0u) << "this test mounts file systems and owns folders as another user: run it as root";
    TempDir dir;
    ASSERT_TRUE(io::write_png((dir / "a.png").string(), tarvelon::lab::codecs::from_rgb(labtest::sample_crop())));
    const std::vector<std::string> sweep{TARVELON_LAB, "sweep", "a.png", "--codec", "jpeg:10,20,30,40,50,60",
                                         "--csv", "r.csv", "--cache", "c"};
    // The mounts are the run's own, gone with its namespace.
    const auto mounted = [&](const std::string& mount) {
        std::vector<std::string> a{"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                   mount + " && exec \"$@\"", "sh"};
        a.insert(a.end(), sweep.begin(), sweep.end());
        return labtest::run(a, dir.path);
    };
    const struct {
        const char* folder;
        std::function<labtest::Ran()> run;
        const char* reason;
    } cases[] = {
        {"full", [&] { return mounted("mount -t tmpfs -o size=12k tmpfs c"); }, "No space left on device"},
        {"read-only", [&] { return mounted("mount -t tmpfs tmpfs c && mount -o remount,ro c"); },
         "Read-only file system"},
        {"another user's, 0700",
         [&] {
             EXPECT_EQ(::chown((dir / "c").c_str(), 65534, 65534), 0);
             fs::permissions(dir / "c", fs::perms::owner_all);
             return labtest::run(sweep, dir.path, {.bound_by_permissions = true});
         },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove_all(dir / "c");
        fs::remove(dir / "r.csv");
        fs::create_directory(dir / "c");
        const auto r = c.run();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(labtest::read_csv(labtest::slurp(dir / "r.csv")).size(), 6u);
        EXPECT_TRUE(labtest::search_match(r.err, "cache c: [1-6] of 6 rows not kept \\(c/[0-9a-f]{16}"
                                                 "\\.row\\.jsonl: .*" + std::string(c.reason) + ".*\\)"))
            << r.err;
    }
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
    std::uintmax_t bytes = 0;
    for (const auto& e : entries(dir / "c"))
        bytes += fs::file_size(e);
    // What is not an entry of the lab's is neither counted nor removed: a
    // file of another name, a text under an entry's suffix or its very name
    // form, a link named as an entry (to an entry's copy elsewhere).
    std::ofstream(dir / "c" / "notes.txt") << "mine";
    std::ofstream(dir / "c" / "notes.row.jsonl") << "mine too";
    std::ofstream(dir / "c" / "0123456789abcdef.row.jsonl") << "mine as well";
    fs::copy_file(entries(dir / "c").front(), dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", dir / "c" / "fedcba9876543210.row.jsonl");
    std::vector<fs::path> others;
    for (const char* name : {"0123456789abcdef.row.jsonl", "fedcba9876543210.row.jsonl", "notes.row.jsonl", "notes.txt"})
        others.push_back(dir / "c" / name);

    const auto stats = labtest::lab({"cache", "--stats", "c"}, dir.path);
    ASSERT_EQ(stats.status, 0) << stats.err;
    EXPECT_EQ(stats.out, "entries 3\nbytes " + std::to_string(bytes) + "\nothers 4\n");
    const auto cleared = labtest::lab({"cache", "--clear", "c"}, dir.path);
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "removed 3 entries\nothers 4\n");
    EXPECT_EQ(entries(dir / "c"), others);
    EXPECT_TRUE(fs::exists(dir / "elsewhere"));
    EXPECT_EQ(labtest::lab({"cache", "--stats", "c"}, dir.path).out, "entries 0\nbytes 0\nothers 4\n");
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
