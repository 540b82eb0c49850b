// Corpus scale in the library: shards that split a sweep exactly and in
// balance, rows that come back whole from their JSON form, and a journal that
// refuses another run's and drops a cut-short line.
#include "lab/codecs/registry.hpp"
#include "lab/corpus/journal.hpp"
#include "lab/corpus/shards.hpp"
#include "lab/results/read/row_record.hpp"
#include "lab/run/sweep/sweep.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

namespace {

namespace lab = tarvelon::lab;
namespace rr = tarvelon::lab::results;

// Checks the cost model behind shard planning, the JSON form of sweep rows and the life of a
// journal file. Row r stands for picture r / weights.size() and weight r % weights.size(), so a
// shard is just a list of row numbers. Rows go out through row_json and come back through
// record_of and row_from_json, and are compared as written text, not field by field. The journal
// test works on one path from start to end, so its steps depend on their order: write, cut short,
// refuse, resume, then start again from a cut header.
TEST(Shards, BadPartsAreRefused)
{
    // Parts count from 0, so 3/3 is already one past the end, while 2/3 below is the last part of
    // three.
    for (const char* text : {"", "1", "/3", "1/", "3/3", "4/3", "0/0", "-1/3", "1/-3", "a/3", "1/3x", " 1/3", "1//3"}) {
        std::string why;
        EXPECT_FALSE(lab::parse_shard(text, why)) << text;
        EXPECT_NE(why.find(text), std::string::npos) << why;
    }
    std::string why;
    const auto s = lab::parse_shard("2/3", why);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->index, 2u);
    EXPECT_EQ(s->count, 3u);
}

TEST(Shards, ThePartsHoldEveryRowOnceAndInBalance)
{
    // The seed is fixed and the raw generator output is used without a distribution, so the same
    // 50 rounds are drawn with every standard library.
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint64_t> pixels(1 + rng() % 30), weights(1 + rng() % 12);
        // About one picture in five has 0 pixels, which is what header_pixels gives for a file it
        // can't read, so such rows must be planned too.
        for (auto& p : pixels)
            p = rng() % 5 ? 1000 + rng() % 4000000 : 0;
        for (auto& w : weights)
            w = 1 + rng() % 30;
        // There can be more parts than rows here as well: one picture with one weight is a single
        // row, and n goes up to 7.
        const unsigned n = 1 + rng() % 7;
        std::vector<std::size_t> all;
        std::uint64_t total = 0, largest = 0, heaviest = 0;
        // With 3 weights, row 7 is picture 2 with weight 1. The 1 added to the pixels keeps the
        // cost above zero, so a picture of 0 pixels still counts by its weights.
        for (std::size_t r = 0; r < pixels.size() * weights.size(); ++r) {
            const auto c = (pixels[r / weights.size()] + 1) * weights[r % weights.size()];
            total += c;
            largest = std::max(largest, c);
        }
        for (unsigned k = 0; k < n; ++k) {
            const auto part = lab::shard_rows(pixels, weights, {k, n});
            // A part comes back in ascending row order, whatever order the planner handed the rows
            // out in.
            EXPECT_TRUE(std::is_sorted(part.begin(), part.end()));
            EXPECT_EQ(part, lab::shard_rows(pixels, weights, {k, n})); // the same every time
            std::uint64_t load = 0;
            for (const auto r : part)
                load += (pixels[r / weights.size()] + 1) * weights[r % weights.size()];
            heaviest = std::max(heaviest, load);
            all.insert(all.end(), part.begin(), part.end());
        }
        // Once sorted, a row given to two parts would sit next to its double. The right count
        // without doubles then means that no row is left out either.
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all.size(), pixels.size() * weights.size());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
        // The greedy split's bound: no part above the mean by more than one row.
        EXPECT_LE(heaviest, total / n + largest);
    }
    // More parts than rows: one row each, in cost order, the rest empty,
    // planned in memory that grows with the rows, not with N.
    const std::vector<std::uint64_t> pixels{10, 2000}, weights{1, 3};
    const unsigned most = 4294967295u;
    // Rows 0 to 3 cost 11 * 1 = 11, 11 * 3 = 33, 2001 * 1 = 2001 and 2001 * 3 = 6003. The dearest
    // is dealt first, so part 0 gets row 3 and part 3 gets row 0.
    const std::vector<std::vector<std::size_t>> parts{{3}, {2}, {1}, {0}, {}};
    for (unsigned k = 0; k < 5; ++k)
        EXPECT_EQ(lab::shard_rows(pixels, weights, {k, most}), parts[k]) << k;
    EXPECT_EQ(lab::shard_rows(pixels, weights, {most - 1, most}), std::vector<std::size_t>{});
}

TEST(Shards, PixelsFromTheHeaderAlone)
{
    const labtest::TempDir dir;
    const auto pic = labtest::random_picture(13, 11, 5);
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(pic));
    labtest::spit(dir / "t.bmp", labtest::top_down_bmp(pic));
    labtest::write_rgb_png(dir / "b.png", pic);
    labtest::spit(dir / "x.bmp", "BM");
    // A top-down BMP stores its height as a negative number, so the count has to use its
    // magnitude: 13 * 11 = 143 in all three files.
    for (const char* n : {"a.bmp", "t.bmp", "b.png"})
        EXPECT_EQ(lab::header_pixels((dir / n).string()), 143u) << n;
    // A header cut after its two magic bytes and a file that isn't there both give 0 instead of an
    // exception.
    EXPECT_EQ(lab::header_pixels((dir / "x.bmp").string()), 0u);
    EXPECT_EQ(lab::header_pixels((dir / "none.png").string()), 0u);
}

// Reads one JSON line as a whole results text and returns a copy of its first row, since the
// parsed text dies with the call. std::get throws if the text wasn't read as results, and at(0)
// throws if it held no row, so a bad line fails the calling test at once.
rr::Record record_of(const std::string& json_line)
{
    const auto read = rr::parse_json_lines(json_line + "\n", "row");
    const auto& res = std::get<rr::Results>(read);
    return res.rows.at(0);
}

// Every kind of row (each codec, the scheme, a failed factor, pictures too
// small for SSIM and Butteraugli, identical channels) written from its JSON
// form again is the row, in every form the lab writes.
TEST(RowRecord, EveryRowComesBackWholeFromItsJson)
{
    lab::SweepPlan plan;
    plan.inputs.resize(3);
    // The comma and the quotes in the name need escaping in CSV, and the quotes in JSON too.
    plan.inputs[0].name = "photo,\"1\".png";
    plan.inputs[0].picture = labtest::random_picture(40, 24, 9);
    plan.inputs[1].name = "tiny.bmp";
    plan.inputs[1].picture = labtest::random_picture(6, 5, 2);
    plan.inputs[2].name = "flat.bmp";
    plan.inputs[2].picture = labtest::random_picture(16, 16, 3);
    std::fill(plan.inputs[2].picture.bytes.begin(), plan.inputs[2].picture.bytes.end(), 128);
    plan.factors = {0, 1, 2, 7};
    // Every codec, at qualities or without (the lossless ones), and one with
    // keys of its own.
    for (const auto* c : lab::codecs::all())
        plan.codecs.push_back({c, c->takes_qualities ? std::vector<int>{5, 60, 100} : std::vector<int>{-1}, {}});
    std::string bad;
    plan.codecs.push_back(*lab::codecs::parse_setting("jxl:40:effort=3", bad));
    plan.butteraugli = true;
    // The picture's note: a grey picture read as RGB.
    plan.inputs[1].picture.notes.push_back("grey expanded to RGB");
    const auto rows = lab::run_sweep(plan);
    // A row that doesn't come back is replaced by an empty PairReport, so the tables differ but
    // the test goes on to the loop below, which names the row and the reason.
    EXPECT_EQ(lab::table(rows, true), lab::table([&] {
                  std::vector<lab::PairReport> back;
                  std::string why;
                  for (const auto& r : rows)
                      back.push_back(lab::row_from_json(record_of(lab::row_json(r)), why).value_or(lab::PairReport{}));
                  return back;
              }(), true));
    for (const auto& r : rows) {
        std::string why;
        const auto back = lab::row_from_json(record_of(lab::row_json(r)), why);
        ASSERT_TRUE(back) << lab::pair_name(r) << ": " << why;
        EXPECT_EQ(lab::row_json(*back), lab::row_json(r));
        EXPECT_EQ(lab::csv_row(*back), lab::csv_row(r));
        EXPECT_EQ(lab::shown_fields(*back), lab::shown_fields(r));
        // pair_name also takes the raw record, and must give the same name without the row being
        // rebuilt first.
        EXPECT_EQ(lab::pair_name(record_of(lab::row_json(r))), lab::pair_name(r));
    }
}

TEST(RowRecord, RowsThatAreNotTheLabsAreNamed)
{
    // Each line is well-formed JSON, so record_of gets through and the refusal comes from
    // row_from_json. 70000 is a whole number yet gets the same message as 2.5, so that message
    // also covers values out of range.
    const struct {
        std::string line, what;
    } cases[] = {
        {R"({"picture": "a", "width": 1, "height": 1, "codec": "gif", "quality": 5, "error": null})", "no codec 'gif'"},
        {R"({"picture": "a", "width": 1, "height": 1, "codec": "scheme", "factor": 2.5, "weight": 1, "error": "x"})", "\"factor\" is not a whole"},
        {R"({"picture": "a", "width": 1, "height": 1, "codec": "scheme", "factor": 70000, "weight": 1, "error": "x"})", "\"factor\" is not a whole"},
        {R"({"picture": 3, "width": 1, "height": 1, "codec": "scheme", "factor": 2, "weight": 1, "error": "x"})", "\"picture\" is not a string"},
        {R"({"picture": "a", "width": 1, "height": 1, "codec": "scheme", "factor": 2, "error": "x"})", "no column \"weight\""},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(lab::row_from_json(record_of(c.line), why)) << c.line;
        EXPECT_NE(why.find(c.what), std::string::npos) << why;
    }
}

// Argument values are raw JSON text, which is why the factors carry their own quotes and the null
// shard has none.
lab::RunHeader header(const std::string& factors)
{
    return {"sweep", {{"pictures", "[\"a.png\"]"}, {"factors", "\"" + factors + "\""}, {"shard", "null"}}};
}

TEST(Journal, RowsGoOnAfterAResumeAndAnotherRunsJournalIsRefused)
{
    const labtest::TempDir dir;
    const std::string path = (dir / "j.jsonl").string();
    std::string why;
    bool refused = false;
    {
        auto j = lab::Journal::open(path, header("0,2"), false, why, refused);
        ASSERT_TRUE(j) << why;
        // Four threads append with no lock of their own, so append has to keep lines whole by
        // itself. The numbers t * 100 + i run from 0 to 349 without a repeat, which lets the set
        // further down count lost or mixed rows.
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i)
                    j->append("{\"row\": " + std::to_string(t * 100 + i) + "}");
            });
        // All writers must be done before finish, which closes the run's account of what was
        // written.
        for (auto& w : writers)
            w.join();
        ASSERT_TRUE(j->finish(why)) << why;
    }
    const std::string whole = labtest::slurp(path);
    EXPECT_EQ(whole.substr(0, whole.find('\n')), header("0,2").line());
    // A kill in the middle of a line.
    labtest::spit(path, whole + "{\"row\": 9");

    EXPECT_FALSE(lab::Journal::open(path, header("0,2"), false, why, refused));
    EXPECT_TRUE(refused);
    EXPECT_NE(why.find("--resume"), std::string::npos) << why;
    EXPECT_FALSE(lab::Journal::open(path, header("0,2,4"), true, why, refused));
    EXPECT_TRUE(refused);
    EXPECT_EQ(why, path + ": a journal of another run: the factors differ (0,2 there, 0,2,4 here)");
    // An argument that the journal lacks is as much a mismatch as one whose value differs.
    lab::RunHeader more = header("0,2");
    more.args.emplace_back("butteraugli", "true");
    EXPECT_FALSE(lab::Journal::open(path, more, true, why, refused));
    EXPECT_NE(why.find("records no butteraugli"), std::string::npos) << why;
    EXPECT_EQ(labtest::slurp(path), whole + "{\"row\": 9"); // refusals write nothing

    {
        auto j = lab::Journal::open(path, header("0,2"), true, why, refused);
        ASSERT_TRUE(j) << why;
        EXPECT_EQ(j->earlier().size(), 200u);
        EXPECT_EQ(j->torn_line(), 202u);
        // The cut-short text has to be gone before this row is written, or the two would join into
        // one unreadable line.
        j->append("{\"row\": 1000}");
        ASSERT_TRUE(j->finish(why)) << why;
    }
    const auto read = rr::read_file(path);
    const auto& res = std::get<rr::Results>(read);
    // The 200 earlier rows and the new one; the header isn't counted as a row. 1000 lies outside
    // the first run's numbers, so the set must also reach 201.
    EXPECT_EQ(res.rows.size(), 201u);
    EXPECT_FALSE(res.torn_line);
    std::set<std::string> seen;
    for (const auto& r : res.rows)
        seen.insert(r.find("row")->text);
    EXPECT_EQ(seen.size(), 201u);

    labtest::spit(path, "{\"picture\": \"a\"}\n");
    EXPECT_FALSE(lab::Journal::open(path, header("0,2"), true, why, refused));
    EXPECT_EQ(why, path + ": not a journal (no header line)");
    // A run stopped while it wrote its header starts again; the start of
    // another run's header is not this run's.
    const std::string line = header("0,2").line();
    // Five characters short and without a newline, this is a header whose writing was stopped.
    labtest::spit(path, line.substr(0, line.size() - 5));
    EXPECT_FALSE(lab::Journal::open(path, header("0,3,4"), true, why, refused));
    {
        auto j = lab::Journal::open(path, header("0,2"), true, why, refused);
        ASSERT_TRUE(j) << why;
        EXPECT_TRUE(j->earlier().empty());
        ASSERT_TRUE(j->finish(why)) << why;
    }
    EXPECT_EQ(labtest::slurp(path), line + "\n");
}

} // namespace
