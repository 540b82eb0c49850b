// Rows at targets: the bisection on curves of every shape that matters
// (a table), the targets' parsing, and the search over a real codec: the
// encodes it costs, shared between targets, and the command line's rows.
#include "lab/run/targets/target_search.hpp"
#include "lab/run/targets/targets.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

namespace lab = tarvelon::lab;

// Runs the search on made-up curves, without a codec, so that each shape and each failure at an
// end can be set exactly.
TEST(TargetSearch, BisectionOnCurvesOfEveryShape)
{
    struct Case {
        const char* what;
        // Stands in for encoding at a quality and measuring the result; NaN or infinity means that
        // the quality gives no value.
        std::function<double(int)> curve;
        double target;
        // The direction the value takes as quality goes up: true for a rate or PSNR, false for a
        // distance, which shrinks.
        bool rises;
        std::optional<int> quality; // kept; none: not reached
        std::string note;           // its start
    };
    // The quality expected is the one whose value lies nearest the target. For 1.005 on the first
    // curve, q30 gives 1.0 and q31 gives 1.03, so 30 is kept; for 4.01 on the falling one, q75
    // gives 4.0 and q74 gives 4.08. In the curve that is not monotone the ends give 0 and 2.2, so
    // 1.6 seems within reach, but the step up from q50 to q75 lowers the value from 1.5 to 1.45.
    const Case cases[] = {
        {"monotone, between two qualities", [](int q) { return 0.1 + 0.03 * q; }, 1.005, true, 30, ""},
        {"monotone, exactly on one", [](int q) { return 0.1 + 0.03 * q; }, 1.3, true, 40, ""},
        {"monotone, the lowest end", [](int q) { return 0.1 + 0.03 * q; }, 0.1, true, 0, ""},
        {"falling (a distance)", [](int q) { return 10 - 0.08 * q; }, 4.01, false, 75, ""},
        // Flat from 20 to 60: the nearest, and of equals the lowest quality.
        {"flat stretch on the target", [](int q) { return q < 20 ? q * 0.05 : q < 60 ? 1.0 : q * 0.05 - 2; },
         1.0, true, 20, ""},
        // Falling from 60 to 70, where the bisection goes: said, never a
        // silent answer.
        {"not monotone",
         [](int q) { return q < 60 ? 0.03 * q : q < 70 ? 1.8 - 0.05 * (q - 60) : 1.3 + 0.03 * (q - 70); }, 1.6,
         true, std::nullopt, "not monotone: q50 gives 1.5 psnr, q75 1.45 psnr"},
        {"unreachable above", [](int q) { return 0.31 + 0.0389 * q; }, 8, true, std::nullopt,
         "not reached: 0.31\u20134.2 psnr"},
        {"unreachable below", [](int q) { return 0.31 + 0.0389 * q; }, 0.1, true, std::nullopt,
         "not reached: 0.31\u20134.2 psnr"},
        {"flat everywhere, off the target", [](int) { return 3.0; }, 2, true, std::nullopt,
         "not reached: 3\u20133 psnr"},
        // Rows that fail at the ends (NaN here: no value) narrow the span.
        {"failing low end", [](int q) { return q < 5 ? NAN : 0.02 * q; }, 0.105, true, 5, ""},
        {"no finite top", [](int q) { return q > 97 ? INFINITY : 20 + 0.2 * q; }, 39.35, true, 97, ""},
        {"unreachable past a failing end", [](int q) { return q < 5 ? NAN : 0.02 * q; }, 0.01, true,
         std::nullopt, "not reached: 0.1\u20132 psnr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled by the search itself, not by the callback below. It starts empty for each case,
        // so a quality already in it when the callback runs would be one encoded twice.
        std::map<int, std::optional<double>> measured;
        int calls = 0;
        const auto r = lab::search_quality({0, 100, c.target, c.rises, "psnr"},
                                           [&](int q) -> std::optional<double> {
                                               ++calls;
                                               EXPECT_FALSE(measured.contains(q)) << "q" << q << " twice";
                                               const double v = c.curve(q);
                                               // An empty optional is how a failed row is told to
                                               // the search.
                                               return std::isfinite(v) ? std::optional(v) : std::nullopt;
                                           },
                                           measured);
        // At most the two ends and a halving of the span each (twice where
        // an end fails: once to find the span's working end).
        const bool narrowed = !std::isfinite(c.curve(0)) || !std::isfinite(c.curve(100));
        // log2 of 100 rounds up to 7, so the limit is 9 calls, or 16 where an end gives no value.
        EXPECT_LE(calls, (narrowed ? 2 : 1) * static_cast<int>(std::ceil(std::log2(100.0))) + 2);
        if (c.quality) {
            ASSERT_TRUE(r.quality) << r.note;
            EXPECT_EQ(*r.quality, *c.quality);
            EXPECT_DOUBLE_EQ(r.value, c.curve(*c.quality));
        }
        // The table has no quality for this case, as for the unreached ones, but the search does
        // return one here, so it is told apart by its name.
        if (std::string(c.what).rfind("not monotone", 0) == 0) {
            // A quality is kept (the nearest measured), the break said.
            EXPECT_TRUE(r.quality);
        } else if (!c.quality) {
            EXPECT_FALSE(r.quality);
        }
        // Only the start of the note is compared, so an empty one in the table leaves the note
        // open.
        EXPECT_EQ(r.note.substr(0, std::string(c.note).size()), c.note) << r.note;
    }
}

// The map outlives a search: passing it to the next one is what lets targets share their encodes.
TEST(TargetSearch, MeasuredQualitiesAreNotMeasuredAgain)
{
    std::map<int, std::optional<double>> measured;
    int calls = 0;
    const auto curve = [&](int q) {
        ++calls;
        // The targets fall exactly on qualities: 0.5 at q25 and 0.6 at q30.
        return std::optional(0.02 * q);
    };
    (void)lab::search_quality({0, 100, 0.5, true, "bpp"}, curve, measured);
    const int first = calls;
    (void)lab::search_quality({0, 100, 0.5, true, "bpp"}, curve, measured);
    EXPECT_EQ(calls, first);
    // A nearby target reuses the ends and the first halvings.
    (void)lab::search_quality({0, 100, 0.6, true, "bpp"}, curve, measured);
    // first - 2 is the first search without its two ends. Staying below it means that halvings
    // were reused as well as the ends.
    EXPECT_LT(calls - first, first - 2);
}

// A list of values gives one target for each, with the kind repeated in its text. The flag says
// whether butteraugli is measured: the same kind passes with true and is refused with false.
TEST(Targets, ParsedOrRefusedInOneLine)
{
    std::string why;
    const auto t = lab::parse_targets("bpp=0.5,1", false, why);
    ASSERT_TRUE(t) << why;
    ASSERT_EQ(t->size(), 2u);
    EXPECT_EQ((*t)[1].text, "bpp=1");
    EXPECT_EQ((*t)[1].value, 1);
    EXPECT_TRUE(lab::parse_targets("butteraugli=1.5", true, why));
    // Each text with the start of its refusal. The empty value after a trailing comma is refused
    // like any other that is not a number.
    const std::pair<const char*, const char*> refused[] = {
        {"vmaf=90", "'vmaf=90': 'vmaf' is not bpp nor a metric the run computes (bpp, psnr,"},
        {"ssim=1.5", "'ssim=1.5': 1.5 is out of range: ssim lies from -1 to 1"},
        {"bpp=0", "'bpp=0': 0 is out of range: bpp is above 0"},
        {"mse=-1", "'mse=-1': -1 is out of range: mse lies from 0 to 65025"},
        {"bpp=0.5,x", "'bpp=0.5,x': 'x' is not a number"},
        {"bpp=0.5,", "'bpp=0.5,': '' is not a number"},
        {"psnr", "'psnr' gives no value: give KIND=V1,V2,..., e.g. bpp=0.5,1"},
        {"butteraugli=2", "'butteraugli=2': butteraugli is measured only with --butteraugli"},
    };
    for (const auto& [text, line] : refused) {
        // Cleared so that the message of the case before cannot pass for this one's.
        why.clear();
        EXPECT_FALSE(lab::parse_targets(text, false, why)) << text;
        EXPECT_EQ(why.substr(0, std::string(line).size()), line) << why;
    }
}

// Checks the cost of a search by its count of encodes, and its answer against every quality from 0
// to 100.
TEST(Targets, ASearchCostsAFewEncodesSharedBetweenTargets)
{
    lab::SweepPlan plan;
    plan.inputs.push_back({"p", labtest::random_picture(48, 40, 3), ""});
    std::string why;
    plan.codecs.push_back(*tarvelon::lab::codecs::parse_setting("jpeg:0", why));
    // The setting is parsed with a quality and then stripped of it, so that the run gives rows for
    // targets alone.
    plan.codecs.back().qualities.clear();
    plan.jobs = 1;
    const auto one = *lab::parse_targets("bpp=3", false, why);
    // The parser lets a repeated value through; it is the command line that refuses it, as the
    // next test shows.
    const auto twice = *lab::parse_targets("bpp=3,3", false, why);
    const lab::TargetRun a = lab::run_targets(plan, one);
    const lab::TargetRun b = lab::run_targets(plan, twice);
    ASSERT_EQ(a.rows.size(), 1u);
    ASSERT_TRUE(a.rows[0].error.empty()) << a.rows[0].error;
    // Two ends and at most seven halvings of the span from 0 to 100.
    EXPECT_LE(a.encodes, 9u);
    // The second target equals the first, so all its measurements are there already and it adds no
    // encode.
    EXPECT_EQ(b.encodes, a.encodes);
    EXPECT_EQ(b.rows[1].quality, a.rows[0].quality);
    EXPECT_EQ(a.rows[0].target, "bpp=3");
    // The gap is signed: positive when the row's rate is above the target.
    EXPECT_DOUBLE_EQ(a.rows[0].target_gap, a.rows[0].rate - 3);
    // Every quality brute force: none lands nearer.
    for (int q = 0; q <= 100; ++q) {
        const auto r = lab::evaluate_codec("p", plan.inputs[0].picture, plan.codecs[0], q);
        // The 1e-12 allows for rounding when two qualities are equally near.
        EXPECT_GE(std::abs(r.rate - 3) + 1e-12, std::abs(a.rows[0].target_gap)) << "q" << q;
    }
}

// Codecs named without qualities are searched for each target, while the scheme and the lossless
// png keep their ordinary rows and are said to take no target. A target out of reach fails its own
// row and not the others.
TEST(Targets, OnlyTargetRowsWhenTheCodecHasNoQualities)
{
    labtest::TempDir dir;
    std::filesystem::copy_file(TARVELON_SAMPLE, dir / "p.bmp");
    const auto r = labtest::lab({"sweep", "p.bmp", "--codec", "jpeg", "--codec", "webp:method=6", "--codec", "png",
                                 "--factors", "0", "--target", "bpp=0.5,1", "--target", "bpp=900", "--csv", "t.csv"},
                                dir.path);
    EXPECT_EQ(r.status, 1) << r.err; // bpp=900 is not reached
    EXPECT_NE(r.err.find("--target: the scheme takes none"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--target: png is lossless and takes none"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("p.bmp with jpeg for bpp=900: not reached: "), std::string::npos) << r.err;
    const auto rows = labtest::read_csv(labtest::slurp(dir / "t.csv"));
    // Rows 0 and 1 are the scheme's and png's, 2 to 4 jpeg's and 5 to 7 webp's, each codec's in
    // the order the targets were given.
    ASSERT_EQ(rows.size(), 2u + 6u); // the scheme's and png's rows, then 2 codecs × 3 targets
    EXPECT_EQ(rows[0].at("target"), "");
    EXPECT_EQ(rows[2].at("codec"), "jpeg");
    EXPECT_EQ(rows[2].at("target"), "bpp=0.5");
    EXPECT_NEAR(std::stod(rows[2].at("rate_bpp")) - 0.5, std::stod(rows[2].at("target_gap")), 1e-3);
    EXPECT_LT(std::abs(std::stod(rows[3].at("target_gap"))), 0.05) << "a quality a step apart is that near";
    EXPECT_EQ(rows[4].at("target"), "bpp=900");
    // An unreached target keeps its row: quality and rate stay empty, and the error gives the
    // reason.
    EXPECT_EQ(rows[4].at("quality"), "");
    EXPECT_EQ(rows[4].at("rate_bpp"), "");
    EXPECT_EQ(rows[4].at("error").rfind("not reached: ", 0), 0u) << rows[4].at("error");
    EXPECT_EQ(rows[5].at("options"), "method=6");

    // Each refused in its one line, before any row.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--codec", "jpeg", "--target", "ssim=1.5"}, "--target: 'ssim=1.5': 1.5 is out of range"},
        {{"--codec", "jpeg", "--target", "vmaf=1"}, "--target: 'vmaf=1': 'vmaf' is not bpp nor a metric"},
        {{"--codec", "png", "--target", "bpp=1"}, "--target: no lossy --codec to search"},
        {{"--codec", "jpeg", "--target", "bpp=1", "--journal", "j.jsonl"}, "--target: not with --shard, --journal"},
        {{"--codec", "jpeg"}, "--codec: 'jpeg' is not jpeg:QUALITIES"},
        // A search asked for twice, as a quality given twice is refused.
        {{"--codec", "jpeg", "--target", "bpp=3,3"}, "--target: 'bpp=3,3': bpp=3 is given twice"},
        {{"--codec", "jpeg", "--target", "bpp=3", "--target", "bpp=3.0"},
         "--target: 'bpp=3.0': bpp=3.0 is given twice (as bpp=3)"},
        {{"--codec", "jpeg", "--target", "bpp=0.5,3", "--target", "psnr=30", "--target", "bpp=3e0"},
         "--target: 'bpp=3e0': bpp=3e0 is given twice (as bpp=3)"},
    };
    // Repeated targets are matched by value and not by spelling, also across separate --target
    // options: 3.0 and 3e0 are both found equal to 3. A codec without qualities is accepted only
    // when there is a target to search for.
    for (const auto& [given, line] : bad) {
        std::vector<std::string> args{"sweep", "p.bmp", "--csv", "bad.csv"};
        args.insert(args.end(), given.begin(), given.end());
        const auto refused = labtest::lab(args, dir.path);
        EXPECT_EQ(refused.status, 2) << given.back();
        EXPECT_EQ(refused.err.rfind("tarvelon-lab: " + line, 0), 0u) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(refused.out, "");
        // Every case asks for this CSV, so its absence shows that the refusal came before any
        // output was written.
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.csv"));
    }
}

// Four settings with different spans, each searched for a rate and for a similarity.
TEST(Targets, TheSearchSpansTheLossyQualitiesAlone)
{
    // JPEG 2000's quality 0 is lossless in either mode (and ratio 1 too),
    // JPEG XL's 100: taken as an end, the lossless row made targets within
    // the lossy curve "not reached" (jp2's "16.4–16.4 bpp").
    const struct {
        const char* setting;
        int lowest, highest;
    } cases[] = {{"jp2:0", 1, 100}, {"jp2:0:mode=ratio", 2, 100}, {"jxl:50", 0, 99}, {"jpeg:0", 0, 100}};
    lab::SweepPlan plan;
    plan.inputs.push_back({"p", tarvelon::lab::codecs::from_rgb(labtest::sample_crop()), ""});
    plan.jobs = 1;
    std::string why;
    for (const auto& c : cases) {
        plan.codecs.push_back(*tarvelon::lab::codecs::parse_setting(c.setting, why));
        plan.codecs.back().qualities.clear();
        // The span depends on the options as well as on the codec: jp2 starts at 1 by default but
        // at 2 with mode=ratio.
        EXPECT_EQ(tarvelon::lab::codecs::lossy_qualities(*plan.codecs.back().codec, plan.codecs.back().options()),
                  std::pair(c.lowest, c.highest))
            << c.setting;
    }
    auto targets = *lab::parse_targets("bpp=1", false, why);
    targets.push_back(lab::parse_targets("ssim=0.8", false, why)->at(0));
    const lab::TargetRun run = lab::run_targets(plan, targets);
    ASSERT_EQ(run.rows.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        // Rows go setting by setting with two targets each, bpp at even places and ssim at odd
        // ones: row 5 is jxl for ssim=0.8.
        const auto& c = cases[i / 2];
        const lab::PairReport& r = run.rows[i];
        SCOPED_TRACE(std::string(c.setting) + " " + r.target);
        ASSERT_EQ(r.error, "");
        EXPECT_GE(r.quality, c.lowest);
        EXPECT_LE(r.quality, c.highest);
        // An error above zero shows that the row kept is a lossy one.
        EXPECT_GT(r.full.max_error, 0);
        // The tolerance follows the unit: 0.05 for ssim and 0.5 for bpp.
        EXPECT_LT(std::abs(r.target_gap), i % 2 ? 0.05 : 0.5) << "q" << r.quality;
    }
}

} // namespace
