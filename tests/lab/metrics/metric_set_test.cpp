// --metrics LIST: the set's parsing and forms, measure() leaving out what is
// not asked for and giving the rest the bits of a full run, and the commands
// carrying the set into their columns, journal header, provenance, bd and
// the report's page.
#include "lab/metrics/metric_set.hpp"
#include "lab/metrics/metrics.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace io = tarvelon::imageio;
namespace lab = tarvelon::lab;
using labtest::TempDir;

// Each list goes through parse_metric_set(); an accepted one is then checked for its text, its key
// and the way back from text to set, a refused one only for its message.
TEST(MetricSet, ListsIntoSetsTextsAndKeys)
{
    // The text has one fixed order whatever the list's: "ssim, psnr ,ssim" loses its spaces and
    // its duplicate and comes out as "psnr,ssim". PSNR is in every set, so "butteraugli" alone
    // becomes "psnr,butteraugli". An empty list, an empty last item, a shortened name and capitals
    // are refused.
    const struct {
        const char* list;
        const char* text; // nullptr: refused
        // Empty when the set holds all six default metrics, with butteraugli or without; otherwise
        // the same as the text.
        const char* key;
    } cases[] = {
        {"psnr", "psnr", "psnr"},
        {"ssim, psnr ,ssim", "psnr,ssim", "psnr,ssim"},
        {"ciede2000,psnr_yuv,ssimulacra2,msssim,ssim", "psnr,ssim,msssim,ssimulacra2,psnr_yuv,ciede2000", ""},
        // Butteraugli is keyed as --butteraugli already.
        {"psnr,ssim,msssim,ssimulacra2,psnr_yuv,ciede2000,butteraugli",
         "psnr,ssim,msssim,ssimulacra2,psnr_yuv,ciede2000,butteraugli", ""},
        {"butteraugli", "psnr,butteraugli", "psnr,butteraugli"},
        {"", nullptr, nullptr},
        {"psnr,", nullptr, nullptr},
        {"psnr,ssimulacra", nullptr, nullptr},
        {"PSNR", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        std::string why;
        const auto set = lab::parse_metric_set(c.list, why);
        // Has to end the round here: a refused list has no set to dereference below, and its
        // expected key is null too.
        if (!c.text) {
            EXPECT_FALSE(set);
            EXPECT_NE(why.find("(the metrics: psnr, ssim,"), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(set) << why;
        EXPECT_EQ(lab::metric_set_text(*set), c.text);
        EXPECT_EQ(lab::metric_set_key(*set), c.key);
        // The text must parse back to an equal set, so a set written out by one run can be read by
        // another without changing.
        EXPECT_EQ(lab::parse_metric_set(lab::metric_set_text(*set), why), set);
    }
    // A set built with no list is the default one: six metrics, butteraugli left out.
    EXPECT_EQ(lab::metric_set_text({}), "psnr,ssim,msssim,ssimulacra2,psnr_yuv,ciede2000");
    std::string why;
    const lab::MetricSet psnr_only = *lab::parse_metric_set("psnr", why);
    // Derived columns follow the metric they come from: msssim_db goes with msssim, psnr_y and
    // psnr_cr with psnr_yuv, butteraugli_3norm with butteraugli. The second check adds butteraugli
    // to the defaults, which leaves no column of this list unmeasured.
    for (const char* column : {"ssim", "msssim", "msssim_db", "ssimulacra2", "psnr_y", "psnr_cr", "psnr_yuv",
                               "ciede2000", "butteraugli", "butteraugli_3norm"}) {
        EXPECT_FALSE(lab::measured(psnr_only, column)) << column;
        EXPECT_TRUE(lab::measured(lab::MetricSet{.butteraugli = true}, column)) << column;
    }
    EXPECT_TRUE(lab::measured(psnr_only, "psnr"));
    // A column that belongs to no metric counts as measured whatever the set.
    EXPECT_TRUE(lab::measured(psnr_only, "bpp"));
}

// One run with everything on is the reference; each smaller set is then measured on the same two
// pictures and compared with it exactly, without a tolerance.
TEST(MetricSet, MeasureLeavesOutWhatIsNotAskedAndGivesTheRestTheirBits)
{
    // Above MS-SSIM's smallest side, so that every metric has a value.
    constexpr std::uint32_t w = 176, h = 168;
    const io::Picture a = labtest::random_picture(w, h, 5), b = labtest::random_picture(w, h, 6);
    lab::MeasureOptions all{.butteraugli = true};
    const lab::Metrics full = lab::measure(a.bytes, b.bytes, w, h, all);
    // Without this, a metric missing from the full run would compare as empty against empty below
    // and pass unnoticed.
    ASSERT_TRUE(full.ssim && full.msssim && full.ssimulacra2 && full.ycbcr_mse && full.ciede2000 && full.butteraugli);
    for (const char* list : {"psnr", "ssim", "msssim", "ssimulacra2", "psnr_yuv", "ciede2000", "butteraugli",
                             "ssim,msssim", "msssim,ciede2000"}) {
        SCOPED_TRACE(list);
        std::string why;
        const lab::MetricSet set = *lab::parse_metric_set(list, why);
        lab::MeasureOptions options;
        lab::apply(set, options);
        const lab::Metrics m = lab::measure(a.bytes, b.bytes, w, h, options);
        // Compared for every list, even those that don't name psnr, since PSNR's error figures are
        // always measured.
        EXPECT_EQ(m.mse, full.mse);
        EXPECT_EQ(m.max_error, full.max_error);
        // Comparing the optionals settles both questions at once: a metric asked for must be there
        // with the same bits, one not asked for must be empty.
        EXPECT_EQ(m.ssim, set.ssim ? full.ssim : std::nullopt);
        EXPECT_EQ(m.msssim, set.msssim ? full.msssim : std::nullopt);
        EXPECT_EQ(m.ssimulacra2, set.ssimulacra2 ? full.ssimulacra2 : std::nullopt);
        EXPECT_EQ(m.ycbcr_mse, set.psnr_yuv ? full.ycbcr_mse : std::nullopt);
        EXPECT_EQ(m.ciede2000, set.ciede2000 ? full.ciede2000 : std::nullopt);
        EXPECT_EQ(m.butteraugli.has_value(), set.butteraugli);
        // Nothing said of a metric not asked for.
        EXPECT_EQ(m.msssim_none.empty() || set.msssim, true);
        EXPECT_EQ(m.ssimulacra2_none.empty() || set.ssimulacra2, true);
    }
}

// Runs the lab program itself in one temporary folder. The order matters: the resume, bd and file
// checks read what the first two sweeps wrote.
TEST(MetricsOption, CommandsCarryTheSetIntoColumnsHeaderProvenanceBdAndThePage)
{
    TempDir dir;
    ASSERT_TRUE(io::write_png((dir / "a.png").string(), tarvelon::lab::codecs::from_rgb(labtest::sample_crop())));
    const std::vector<std::string> settings{"a.png", "--codec", "jpeg:40,70"};
    // The name sets all three output files, so a second call with the same name meets the first
    // call's journal.
    auto sweep = [&](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> a{"sweep"};
        a.insert(a.end(), settings.begin(), settings.end());
        a.insert(a.end(), more.begin(), more.end());
        a.insert(a.end(), {"--csv", name + ".csv", "--json", name + ".json", "--journal", name + ".jsonl"});
        return labtest::lab(a, dir.path);
    };
    const auto some = sweep("some", {"--metrics", "psnr,ciede2000"});
    ASSERT_EQ(some.status, 0) << some.err;
    const auto all = sweep("all", {});
    ASSERT_EQ(all.status, 0) << all.err;

    const auto rows = labtest::read_csv(labtest::slurp(dir / "some.csv"));
    const auto full = labtest::read_csv(labtest::slurp(dir / "all.csv"));
    // One picture at two JPEG settings, 40 and 70.
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const char* empty : {"ssim", "msssim", "msssim_db", "ssimulacra2", "psnr_y", "psnr_yuv", "butteraugli"})
            EXPECT_EQ(rows[i].at(empty), "") << empty;
        // Compared as the CSV's text, so to the last printed digit; bytes and note show that the
        // choice of metrics leaves the encoding alone.
        for (const char* same : {"psnr", "psnr_red", "mse", "max_error", "ciede2000", "bytes", "note"})
            EXPECT_EQ(rows[i].at(same), full[i].at(same)) << same;
    }
    // The journal's header records a set that is not the default one, the
    // JSON's provenance every set.
    const std::string journal = labtest::slurp(dir / "some.jsonl");
    EXPECT_NE(journal.substr(0, journal.find('\n')).find("\"metrics\": \"psnr,ciede2000\""), std::string::npos)
        << journal.substr(0, journal.find('\n'));
    const std::string default_journal = labtest::slurp(dir / "all.jsonl");
    // In line with the default set's empty key in the first test.
    EXPECT_EQ(default_journal.substr(0, default_journal.find('\n')).find("metrics"), std::string::npos);
    EXPECT_NE(labtest::slurp(dir / "some.json").find("\"metrics\": \"psnr,ciede2000\""), std::string::npos);
    EXPECT_NE(labtest::slurp(dir / "all.json").find("\"metrics\": \"psnr,ssim,msssim,ssimulacra2,psnr_yuv,ciede2000\""),
              std::string::npos);
    // Resuming the journal with another set is another run.
    const auto other = sweep("some", {"--metrics", "psnr", "--resume"});
    // The name is "some" again, so the journal being resumed was begun with psnr,ciede2000 and a
    // set of psnr alone doesn't match it.
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("metrics"), std::string::npos) << other.err;

    // bd of a metric the run left out says so, in one line.
    const auto bd = labtest::lab({"bd", "some.json", "--metric", "ssimulacra2", "--anchor", "jpeg"}, dir.path);
    EXPECT_EQ(bd.status, 2);
    // The set quoted in the message is the one the sweep was given, though bd itself is given only
    // the JSON file.
    EXPECT_EQ(bd.err, "tarvelon-lab: some.json: no row has a value of ssimulacra2: the run did not measure "
                      "ssimulacra2 (its --metrics: psnr,ciede2000)\n");
    const auto bd_sweep = sweep("x", {"--metrics", "psnr", "--bd", "bd.csv", "--bd-metric", "ciede2000"});
    EXPECT_EQ(bd_sweep.status, 2);
    EXPECT_EQ(bd_sweep.err, "tarvelon-lab: --bd: no row will have a value of ciede2000: ciede2000 is not among "
                            "--metrics\n");
    const auto target =
        labtest::lab({"sweep", "a.png", "--codec", "jpeg", "--metrics", "psnr", "--target", "ssimulacra2=70"}, dir.path);
    EXPECT_EQ(target.status, 2);
    EXPECT_EQ(target.err, "tarvelon-lab: --target ssimulacra2=70: ssimulacra2 is not among --metrics\n");
    const auto wrong = sweep("x", {"--metrics", "psnr,ssim2"});
    EXPECT_EQ(wrong.status, 2);
    // One unknown name refuses the whole list, even beside a valid one.
    EXPECT_EQ(wrong.err, "tarvelon-lab: --metrics: unknown metric 'ssim2' (the metrics: psnr, ssim, msssim, "
                         "ssimulacra2, psnr_yuv, ciede2000, butteraugli)\n");

    // compare and run print only what they measured.
    const auto compare = labtest::lab({"compare", "a.png", "a.png", "--metrics", "psnr,ssim"}, dir.path);
    ASSERT_EQ(compare.status, 0) << compare.err;
    // A picture against itself, hence exactly 1.
    EXPECT_NE(compare.out.find("SSIM            1.00000"), std::string::npos) << compare.out;
    for (const char* absent : {"MS-SSIM", "SSIMULACRA", "YCbCr", "CIEDE2000", "Butteraugli"})
        EXPECT_EQ(compare.out.find(absent), std::string::npos) << absent;
    const auto run = labtest::lab({"run", "a.png", "--metrics", "ciede2000,butteraugli"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("CIEDE2000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Butteraugli (3-norm)"), std::string::npos) << run.out;
    // This one search also rules out MS-SSIM and SSIMULACRA, whose names contain it.
    EXPECT_EQ(run.out.find("SSIM"), std::string::npos) << run.out;

    // The report's page says in one line which metrics it lacks, and draws
    // no panel of them.
    const auto report = labtest::lab({"report", "a.png", "--codec", "jpeg:40,70", "--metrics", "psnr,ssimulacra2",
                                      "-o", "rep"},
                                     dir.path);
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string page = labtest::slurp(dir / "rep" / "index.html");
    // Butteraugli was not measured either but isn't listed: the line names only the default
    // metrics that were left out.
    EXPECT_NE(page.find("<p class=\"unmeasured\">Not measured in this run (--metrics psnr,ssimulacra2): SSIM, "
                        "MS-SSIM, PSNR in YCbCr, CIEDE2000.</p>"),
              std::string::npos);
    // The closing quote keeps this from matching the ssimulacra2 column, which the next check
    // expects to find in the same form.
    EXPECT_EQ(page.find("\"column\":\"ssim\""), std::string::npos);
    EXPECT_NE(page.find("\"column\":\"ssimulacra2\""), std::string::npos);
}

} // namespace
