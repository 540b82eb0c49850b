// The tables at matched rate or quality on target rows made up for the
// test, whose answers are worked out by hand, and the command against the
// sweep's own --matched file.
#include "lab/analysis/matched.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <variant>

namespace {

namespace matched = tarvelon::lab::matched;
namespace results = tarvelon::lab::results;

// Two pictures at psnr=34 (equal quality) and bpp=0.5 (equal rate); webp
// misses psnr=34 on b by 0.4 dB, beyond the 0.25 dB tolerance; a sweep row
// without a target is left alone.
const std::string rows =
    "picture,codec,quality,factor,rate_bpp,bytes,psnr,ssim,error,options,target,target_gap\n"
    "a.png,jpeg,50,,1.0,1000,30,0.90,,,,\n"
    "a.png,jpeg,70,,1.2,1200,34.1,0.93,,,psnr=34,0.1\n"
    "b.png,jpeg,75,,1.6,1600,33.9,0.94,,,psnr=34,-0.1\n"
    "a.png,webp,60,,0.6,600,34.0,0.92,,,psnr=34,0\n"
    "b.png,webp,65,,0.8,800,33.6,0.93,,,psnr=34,-0.4\n"
    "a.png,jpeg,20,,0.5,500,29,0.80,,,bpp=0.5,0\n"
    "b.png,jpeg,22,,0.51,510,28,0.78,,,bpp=0.5,0.01\n"
    "a.png,webp,40,,0.49,490,31,0.85,,,bpp=0.5,-0.01\n"
    "b.png,webp,,,,,,,not reached: 0.6\u20132 bpp,,bpp=0.5,\n";

TEST(Matched, MeansReachedAndTheAnchorOnThePicturesBothReached)
{
    const auto made = matched::table(labtest::parse_results(rows), {});
    ASSERT_TRUE(std::holds_alternative<matched::Table>(made)) << std::get<std::string>(made);
    const auto& t = std::get<matched::Table>(made);
    ASSERT_EQ(t.columns, (std::vector<std::string>{"rate_bpp", "bytes", "psnr", "ssim"}));
    ASSERT_EQ(t.rows.size(), 4u);
    const matched::Row& jq = t.rows[0];
    EXPECT_EQ(jq.target, "psnr=34");
    EXPECT_FALSE(jq.equal_rate);
    EXPECT_EQ(jq.curve, "jpeg");
    EXPECT_EQ(jq.reached, 2u);
    EXPECT_DOUBLE_EQ(*jq.means[1], 1400);
    const matched::Row& wq = t.rows[1];
    EXPECT_EQ(wq.pictures, 2u);
    EXPECT_EQ(wq.reached, 1u); // b is 0.4 dB off
    EXPECT_DOUBLE_EQ(*wq.means[1], 600);
    // On a alone: 600 bytes against 1200.
    EXPECT_NEAR(*wq.bytes_vs_anchor, -50, 1e-9);
    EXPECT_EQ(wq.note, "against jpeg on the pictures both reached: 1");

    const matched::Row& wr = t.rows[3];
    EXPECT_TRUE(wr.equal_rate);
    EXPECT_EQ(wr.reached, 1u); // b not reached
    EXPECT_FALSE(wr.bytes_vs_anchor);
    EXPECT_NEAR(*wr.vs_anchor[2], 31 - 29, 1e-9);
    EXPECT_NEAR(*wr.vs_anchor[3], 0.85 - 0.80, 1e-9);
    EXPECT_FALSE(wr.vs_anchor[0]);

    // Chosen targets in the order asked, by value (1 and 1.0 alike); the
    // three forms agree on the row count.
    const auto one = std::get<matched::Table>(matched::table(labtest::parse_results(rows), {"jpeg", {"bpp=0.50"}}));
    ASSERT_EQ(one.rows.size(), 2u);
    EXPECT_EQ(one.rows[0].target, "bpp=0.5");
    const std::string csv = matched::table_csv(t);
    EXPECT_EQ(labtest::read_csv(csv).size(), 4u);
    EXPECT_NE(matched::table_text(t).find("-50.0 % bytes"), std::string::npos) << matched::table_text(t);
    EXPECT_TRUE(std::holds_alternative<results::Results>(results::parse_json(matched::table_json(t), "m.json")));
}

TEST(Matched, RefusedWithOneLine)
{
    const std::pair<matched::Options, std::string> cases[] = {
        {{"avif", {}}, "no row of the anchor 'avif' at psnr=34 (the rows there have: jpeg, webp)"},
        {{"jpeg", {"bpp=0.7"}}, "no row at the target 'bpp=0.7' (the rows have: psnr=34, bpp=0.5)"},
    };
    for (const auto& [options, line] : cases) {
        const auto made = matched::table(labtest::parse_results(rows), options);
        ASSERT_TRUE(std::holds_alternative<std::string>(made)) << line;
        EXPECT_EQ(std::get<std::string>(made), line);
    }
    const auto none =
        matched::table(labtest::parse_results("picture,codec,quality,factor,rate_bpp,error\na,jpeg,50,,1,\n"), {});
    EXPECT_EQ(std::get<std::string>(none),
              "no target's rows: the results have no 'target' column (sweep --target makes them)");
}

// The anchor's rows alone: its means, and one line saying there is nothing
// to compare them with, as `matched` prints it; with webp, no such line.
TEST(Matched, OneCurveSaysThereIsNothingToCompare)
{
    std::string jpeg;
    std::istringstream lines(rows);
    for (std::string line; std::getline(lines, line);)
        if (jpeg.empty() || line.find(",jpeg,") != std::string::npos)
            jpeg += line + "\n";
    const auto t = std::get<matched::Table>(matched::table(labtest::parse_results(jpeg), {}));
    ASSERT_EQ(t.rows.size(), 2u);
    const std::string why = "one curve, the anchor jpeg: nothing to compare";
    EXPECT_EQ(matched::nothing_to_compare(t), why);
    const std::string text = matched::table_text(t);
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), why + "\n") << text;
    const labtest::TempDir dir;
    labtest::spit(dir / "r.csv", jpeg);
    const auto r = labtest::lab({"matched", "r.csv"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(matched::nothing_to_compare(std::get<matched::Table>(matched::table(labtest::parse_results(rows), {}))),
              "");
}

TEST(Matched, TheCommandGivesTheSweepsOwnFile)
{
    labtest::TempDir dir;
    std::filesystem::copy_file(TARVELON_SAMPLE, dir / "c.bmp");
    const auto sweep = labtest::lab({"sweep", "c.bmp", "--codec", "jpeg", "--codec", "webp", "--target",
                                     "bpp=0.5", "--json", "s.json", "--matched", "m.csv"},
                                    dir.path);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    const auto again = labtest::lab({"matched", "s.json", "--csv", "m2.csv"}, dir.path);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(labtest::slurp(dir / "m2.csv"), labtest::slurp(dir / "m.csv"));
    EXPECT_EQ(again.out.substr(0, again.out.find('\n')), "At bpp=0.5 (equal rate), against jpeg");
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"matched", "s.json", "--target", "ssim=1.5"}, "--target: 'ssim=1.5': 1.5 is out of range"},
        {{"matched", "s.json", "--anchor", "avif"}, "s.json: no row of the anchor 'avif' at bpp=0.5"},
        {{"matched", "s.json", "--target", "bpp=0.5", "--target", "bpp=.5"},
         "--target: 'bpp=.5': bpp=.5 is given twice (as bpp=0.5)"},
        {{"sweep", "c.bmp", "--codec", "jpeg:50", "--matched", "x.csv"}, "--matched tabulates the rows of --target"},
        {{"sweep", "c.bmp", "--codec", "webp", "--target", "bpp=1", "--matched", "x.csv"},
         "--matched: the anchor 'jpeg' is not a lossy codec of the sweep"},
        // The anchor by its whole name, known before any row runs.
        {{"sweep", "c.bmp", "--codec", "jpeg::subsampling=444", "--target", "bpp=1", "--matched", "x.csv"},
         "--matched: the anchor 'jpeg' is not a lossy codec of the sweep (its lossy settings: jpeg subsampling=444;"},
    };
    for (const auto& [args, line] : bad) {
        const auto r = labtest::lab(args, dir.path);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("tarvelon-lab: " + line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "x.csv"));
    }
}

} // namespace
