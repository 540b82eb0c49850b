// The mean curves and the BD table on small results whose answers are worked
// out by hand, and the `bd` command and the sweep's --bd and --summary on a
// real sweep.
#include "lab/analysis/bd/bd_table.hpp"
#include "lab/analysis/summary.hpp"
#include "lab/results/results.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <variant>

namespace {

namespace bd = tarvelon::lab::bd;
namespace results = tarvelon::lab::results;
namespace summary = tarvelon::lab::summary;

const std::string header = "picture,codec,quality,factor,rate_bpp,psnr,ssim,error\n";

TEST(MeanCurves, MeanAtEachSettingFailedRowsLeftOutAndCounted)
{
    const auto r = labtest::parse_results(header + "a.png,jpeg,50,,1.0,30,0.9,\n"
                                  "b.png,jpeg,50,,2.0,34,0.8,\n"
                                  "c.png,jpeg,50,,,,,cannot be read\n"
                                  "a.png,jpeg,90,,3.0,inf,0.99,\n"
                                  "b.png,jpeg,90,,5.0,40,0.97,\n"
                                  "a.png,scheme,,2,22.5,9.5,0.01,\n"
                                  "b.png,scheme,,2,23.5,10.5,,\n");
    const summary::Summary s = summary::mean_curves(r);
    ASSERT_EQ(s.columns, (std::vector<std::string>{"rate_bpp", "psnr", "ssim"}));
    ASSERT_EQ(s.rows.size(), 3u);
    const summary::MeanRow& q50 = s.rows[0];
    EXPECT_EQ(q50.curve, "jpeg");
    EXPECT_EQ(q50.setting, 50);
    EXPECT_EQ(q50.pictures, 2u);
    EXPECT_EQ(q50.failed, 1u);
    EXPECT_DOUBLE_EQ(*q50.means[0], 1.5);
    EXPECT_DOUBLE_EQ(*q50.means[1], 32);
    EXPECT_DOUBLE_EQ(*q50.means[2], 0.85);
    // A lossless row's infinite PSNR, a missing SSIM: no mean rather than the
    // mean of the others.
    EXPECT_DOUBLE_EQ(*s.rows[1].means[0], 4);
    EXPECT_FALSE(s.rows[1].means[1]);
    EXPECT_EQ(s.rows[2].curve, "scheme");
    EXPECT_EQ(s.rows[2].setting_column, "factor");
    EXPECT_DOUBLE_EQ(*s.rows[2].means[1], 10);
    EXPECT_FALSE(s.rows[2].means[2]);

    // After the means, each column's median, geometric mean, 10th and 90th
    // percentiles (30 and 34 dB: 32, sqrt(30·34), 30.4, 33.6), under the
    // means' rule.
    EXPECT_EQ(summary::summary_csv(s),
              "curve,setting,pictures,failed,rate_bpp,psnr,ssim,rate_bpp_median,rate_bpp_geomean,rate_bpp_p10,"
              "rate_bpp_p90,psnr_median,psnr_geomean,psnr_p10,psnr_p90,ssim_median,ssim_geomean,ssim_p10,ssim_p90\n"
              "jpeg,q50,2,1,1.5000,32.000,0.85000,1.5000,1.4142,1.1000,1.9000,32.000,31.937,30.400,33.600,0.85000,"
              "0.84853,0.81000,0.89000\n"
              "jpeg,q90,2,0,4.0000,,0.98000,4.0000,3.8730,3.2000,4.8000,,,,,0.98000,0.97995,0.97200,0.98800\n"
              "scheme,s2,2,0,23.0000,10.000,,23.0000,22.9946,22.6000,23.4000,10.000,9.987,9.600,10.400,,,,\n");
    const auto back = results::parse_json(summary::summary_json(s), "summary.json");
    ASSERT_TRUE(std::holds_alternative<results::Results>(back));
    EXPECT_EQ(std::get<results::Results>(back).rows.size(), 3u);
}

// Rates each finite whose sum overflows a double, and PSNRs of ±1e308 whose
// percentiles' interpolation does: those cells are empty, never inf, and
// the aggregates that stay finite are kept.
TEST(MeanCurves, AnAggregateThatOverflowsIsEmpty)
{
    const auto r = labtest::parse_results(header + "a.png,jpeg,50,,1.5e308,1e308,0.9,\n"
                                                   "b.png,jpeg,50,,1.5e308,-1e308,0.8,\n");
    const summary::Summary s = summary::mean_curves(r);
    ASSERT_EQ(s.rows.size(), 1u);
    const summary::MeanRow& m = s.rows[0];
    EXPECT_FALSE(m.means[0]);              // the rates' sum
    EXPECT_TRUE(m.spread[0].median);       // 1.5e308 itself
    EXPECT_TRUE(m.spread[0].geometric);
    ASSERT_TRUE(m.means[1]);               // the PSNRs cancel
    EXPECT_EQ(*m.means[1], 0);
    EXPECT_FALSE(m.spread[1].median);      // -1e308 + 0.5 · 2e308
    EXPECT_DOUBLE_EQ(*m.means[2], 0.85);
    const std::string csv = summary::summary_csv(s), json = summary::summary_json(s);
    for (const std::string* form : {&csv, &json})
        EXPECT_EQ(form->find("inf"), std::string::npos) << *form;
}

// One anchor curve on each picture; webp needs 10^delta times its rate at
// every quality of a picture; the scheme has 3 points per picture.
std::string results_of(const std::vector<std::pair<std::string, double>>& pictures)
{
    std::string csv = header;
    const double rates[] = {0.3, 0.55, 1.0, 1.9, 3.5};
    const double psnrs[] = {29, 32.5, 35, 37.4, 39.1};
    for (const auto& [name, delta] : pictures) {
        const char* pic = name.c_str();
        for (int i = 0; i < 5; ++i) {
            const std::string q = std::to_string(10 + 20 * i), p = std::to_string(psnrs[i]);
            csv += std::string(pic) + ",jpeg," + q + ",," + std::to_string(rates[i]) + "," + p + ",0.9,\n";
            char rate[64];
            std::snprintf(rate, sizeof rate, "%.17g", rates[i] * std::pow(10.0, delta));
            csv += std::string(pic) + ",webp," + q + ",," + rate + "," + p + ",0.9,\n";
        }
        for (int s = 0; s < 3; ++s)
            csv += std::string(pic) + ",scheme,," + std::to_string(s) + ",22," + std::to_string(9 + s) +
                   ",0.1,\n";
    }
    return csv;
}

// webp needs 10^−0.05 times the anchor's rate on a, 10^−0.15 on b.
std::string two_picture_results()
{
    return results_of({{"a.png", -0.05}, {"b.png", -0.15}});
}

TEST(BdTable, PerPictureMeanAndMeanCurve)
{
    const auto t = bd::table(labtest::parse_results(two_picture_results()), {});
    ASSERT_TRUE(std::holds_alternative<bd::Table>(t)) << std::get<std::string>(t);
    const auto& rows = std::get<bd::Table>(t).rows;
    ASSERT_EQ(rows.size(), 8u); // webp: a, b, mean, mean curve; the scheme the same
    const double a = std::pow(10.0, -0.05), b = std::pow(10.0, -0.15);
    EXPECT_EQ(rows[0].curve, "webp");
    EXPECT_EQ(rows[0].picture, "a.png");
    EXPECT_NEAR(*rows[0].rate.value, (a - 1) * 100, 1e-9);
    EXPECT_NEAR(*rows[1].rate.value, (b - 1) * 100, 1e-9);
    EXPECT_EQ(rows[2].kind, bd::TableRow::Kind::mean);
    EXPECT_NEAR(*rows[2].rate.value, ((a - 1) + (b - 1)) * 50, 1e-9);
    // The mean curve's rate at each quality is the mean of the two.
    EXPECT_EQ(rows[3].kind, bd::TableRow::Kind::mean_curve);
    EXPECT_NEAR(*rows[3].rate.value, ((a + b) / 2 - 1) * 100, 1e-9);
    ASSERT_TRUE(rows[3].metric.value);
    EXPECT_GT(*rows[3].metric.value, 0);
    // Of two pictures the median is the mean; no interval, and the note says
    // why.
    EXPECT_NEAR(*rows[2].rate_spread.median, *rows[2].rate.value, 1e-12);
    EXPECT_FALSE(rows[2].rate_spread.interval);
    EXPECT_EQ(bd::row_note(rows[2]), "no interval: 2 pictures, fewer than 3");
    EXPECT_EQ(rows[2].wins, 2u);
    EXPECT_EQ(rows[2].counted, 2u);

    EXPECT_EQ(rows[4].curve, "scheme");
    EXPECT_FALSE(rows[4].rate.value);
    EXPECT_EQ(bd::row_note(rows[4]), "the test curve has 3 points, fewer than 4");
    EXPECT_FALSE(rows[6].rate.value);
    EXPECT_EQ(bd::row_note(rows[6]), "2 of 2 pictures have no value");
    EXPECT_FALSE(rows[7].rate.value);

    // One picture of two without a value: "has", not "have".
    std::string one_short = two_picture_results();
    for (const char* q : {"10", "30"}) {
        const std::string from = "b.png,webp," + std::string(q) + ",", to = "b.png,webp,x" + std::string(q) + ",";
        one_short.replace(one_short.find(from), from.size(), to);
    }
    const auto u = bd::table(labtest::parse_results(one_short), {});
    ASSERT_TRUE(std::holds_alternative<bd::Table>(u));
    EXPECT_EQ(bd::row_note(std::get<bd::Table>(u).rows[2]), "1 of 2 pictures has no value");

    const std::string csv = bd::table_csv(std::get<bd::Table>(t));
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "curve,kind,picture,anchor,metric,method,bd_rate,bd_metric,note,bd_rate_median,bd_metric_median,"
              "bd_rate_ci_low,bd_rate_ci_high,bd_metric_ci_low,bd_metric_ci_high,wins,pictures");
    EXPECT_NE(csv.find("\nscheme,picture,a.png,jpeg,psnr,pchip,,,\"the test curve has 3 points, fewer than "
                       "4\",,,,,,,,\n"),
              std::string::npos)
        << csv;
}

// Over four pictures, one of them worse than the anchor: the median, the
// interval (the bootstrap's own, of the pictures' values) and the wins, the
// same on every run; with no resamples, no interval and no note.
TEST(BdTable, MeanRowCarriesTheSpreadOfThePictures)
{
    const auto r =
        labtest::parse_results(results_of({{"a.png", -0.05}, {"b.png", -0.15}, {"c.png", 0.02}, {"d.png", -0.1}}));
    const auto t = bd::table(r, {});
    ASSERT_TRUE(std::holds_alternative<bd::Table>(t)) << std::get<std::string>(t);
    const auto& table = std::get<bd::Table>(t);
    const bd::TableRow& mean = table.rows[4];
    ASSERT_EQ(mean.kind, bd::TableRow::Kind::mean);
    std::vector<double> rates;
    for (int i = 0; i < 4; ++i)
        rates.push_back(*table.rows[i].rate.value);
    const double sorted_mid[] = {(std::pow(10.0, -0.05) - 1) * 100, (std::pow(10.0, -0.1) - 1) * 100};
    EXPECT_NEAR(*mean.rate_spread.median, (sorted_mid[0] + sorted_mid[1]) / 2, 1e-9);
    EXPECT_EQ(mean.wins, 3u);
    EXPECT_EQ(mean.counted, 4u);
    ASSERT_TRUE(mean.rate_spread.interval && mean.metric_spread.interval);
    const auto own = tarvelon::lab::stats::mean_interval(rates, 10000);
    EXPECT_EQ(mean.rate_spread.interval->low, own->low);
    EXPECT_EQ(mean.rate_spread.interval->high, own->high);
    EXPECT_LT(mean.rate_spread.interval->low, *mean.rate.value);
    EXPECT_GT(mean.rate_spread.interval->high, *mean.rate.value);
    EXPECT_EQ(bd::row_note(mean), "");
    EXPECT_EQ(bd::table_text(table), bd::table_text(std::get<bd::Table>(bd::table(r, {}))));
    const std::string text = bd::table_text(table);
    const auto wins = text.find("webp   (wins)");
    ASSERT_NE(wins, std::string::npos) << text;
    EXPECT_NE(text.substr(wins, text.find('\n', wins) - wins).find(" 3 of 4 "), std::string::npos) << text;

    bd::TableOptions none;
    none.resamples = 0;
    const auto off = std::get<bd::Table>(bd::table(r, none));
    EXPECT_FALSE(off.rows[4].rate_spread.interval);
    EXPECT_TRUE(off.rows[4].rate_spread.median);
    EXPECT_EQ(bd::row_note(off.rows[4]), "");
    EXPECT_EQ(bd::table_text(off).find("CI"), std::string::npos);
}

// The anchor's curve alone: a table of no rows, whose text says why in one
// line, as `bd` prints it; a second curve has no such line.
TEST(BdTable, OneCurveSaysThereIsNothingToCompare)
{
    std::string jpeg = header;
    const std::string all = two_picture_results();
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);)
        if (line.find(",jpeg,") != std::string::npos)
            jpeg += line + "\n";
    const auto made = bd::table(labtest::parse_results(jpeg), {});
    ASSERT_TRUE(std::holds_alternative<bd::Table>(made)) << std::get<std::string>(made);
    const auto& t = std::get<bd::Table>(made);
    EXPECT_TRUE(t.rows.empty());
    const std::string why = "one curve, the anchor jpeg: nothing to compare";
    EXPECT_EQ(bd::nothing_to_compare(t), why);
    EXPECT_EQ(bd::table_text(t), "BD against jpeg, psnr, pchip\n" + why + "\n");
    const labtest::TempDir dir;
    labtest::spit(dir / "r.csv", jpeg);
    const auto r = labtest::lab({"bd", "r.csv"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, bd::table_text(t));
    EXPECT_EQ(bd::nothing_to_compare(std::get<bd::Table>(bd::table(labtest::parse_results(all), {}))), "");
}

// Per-picture BD-rates near 1e308 % (webp needing 10^306 times the rate),
// each finite, whose sum or a resample's overflows a double: that aggregate
// is an empty cell with its note in the text, the CSV and the JSON, never
// "inf", and the aggregates that stay finite are kept.
TEST(BdTable, AnAggregateThatOverflowsIsAnEmptyCellWithItsNote)
{
    const struct {
        const char* what;
        std::vector<double> deltas;
        bool mean, median, interval; // which of the mean row's BD-rate aggregates have a value
        std::string note;
    } cases[] = {
        {"every picture huge", {306, 306, 306}, false, true, false,
         "BD-rate: no finite value: the pictures' values are too extreme for the arithmetic; BD-metric: 3 of 3 "
         "pictures have no value; no BD-rate interval: the pictures' values are too extreme for the arithmetic"},
        {"one picture huge", {306, -0.1, -0.1, -0.1}, true, true, false,
         "BD-metric: 1 of 4 pictures has no value; no BD-rate interval: the pictures' values are too extreme "
         "for the arithmetic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, double>> pictures;
        for (std::size_t i = 0; i < c.deltas.size(); ++i)
            pictures.push_back({std::string(1, static_cast<char>('a' + i)) + ".png", c.deltas[i]});
        const auto t = bd::table(labtest::parse_results(results_of(pictures)), {});
        ASSERT_TRUE(std::holds_alternative<bd::Table>(t)) << std::get<std::string>(t);
        const auto& table = std::get<bd::Table>(t);
        const std::size_t n = c.deltas.size();
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(table.rows[i].rate.value) << i;
            EXPECT_TRUE(std::isfinite(*table.rows[i].rate.value)) << i;
        }
        const bd::TableRow& mean = table.rows[n];
        ASSERT_EQ(mean.kind, bd::TableRow::Kind::mean);
        EXPECT_EQ(mean.rate.value.has_value(), c.mean);
        EXPECT_EQ(mean.rate_spread.median.has_value(), c.median);
        EXPECT_EQ(mean.rate_spread.interval.has_value(), c.interval);
        EXPECT_EQ(bd::row_note(mean), c.note);

        const std::string text = bd::table_text(table), csv = bd::table_csv(table), json = bd::table_json(table);
        for (const std::string* form : {&text, &csv, &json}) {
            EXPECT_EQ(form->find("inf"), std::string::npos) << *form;
            EXPECT_EQ(form->find("nan"), std::string::npos) << *form;
        }
        const auto rows = labtest::read_csv(csv);
        const auto& m = rows.at(n);
        EXPECT_EQ(m.at("kind"), "mean");
        EXPECT_EQ(m.at("bd_rate").empty(), !c.mean);
        EXPECT_EQ(m.at("bd_rate_ci_high"), "");
        EXPECT_EQ(m.at("note"), c.note);
        EXPECT_NE(json.find(tarvelon::lab::json_string(c.note)), std::string::npos) << json;
    }
}

TEST(BdTable, RefusedWithOneLine)
{
    const auto r = labtest::parse_results(two_picture_results());
    struct Case {
        std::string csv;
        bd::TableOptions options;
        std::string error;
    };
    bd::TableOptions avif, msssim, jnd;
    avif.anchor = "avif";
    msssim.metric = *bd::parse_metric("msssim");
    jnd.metric = *bd::parse_metric("jnd");
    const Case cases[] = {
        {"picture,psnr\na.png,30\n", {}, "not the lab's results: no column 'codec'"},
        {two_picture_results(), avif, "no row of the anchor 'avif' (the rows have: jpeg, webp, scheme)"},
        {two_picture_results(), msssim, "no row has a value of msssim"},
        {two_picture_results(), jnd,
         "no row has a value of jnd (a report made with --study has it, for the rows its study showed)"},
        {header + "a.png,jpeg,50,,1.0,,,\n", {}, "no row has a value of psnr"},
    };
    for (const Case& c : cases) {
        const auto t = bd::table(labtest::parse_results(c.csv), c.options);
        ASSERT_TRUE(std::holds_alternative<std::string>(t)) << c.error;
        EXPECT_EQ(std::get<std::string>(t), c.error);
    }
    EXPECT_FALSE(bd::parse_metric("vmaf"));
    EXPECT_EQ(bd::parse_metric("butteraugli")->column, "butteraugli_3norm");
    EXPECT_TRUE(bd::parse_metric("butteraugli")->lower_is_better);
    EXPECT_TRUE(bd::parse_metric("ciede2000")->lower_is_better);
    EXPECT_FALSE(bd::parse_metric("ssimulacra2")->lower_is_better);
}

// A study's JND (report --study's column) is lower-is-better, its axis
// negated as Butteraugli's: with it 40 less the PSNR, every BD-rate and
// BD-metric is PSNR's (a positive BD-jnd the JND the test curve is below).
TEST(BdTable, JndIsLowerIsBetter)
{
    const std::string plain = two_picture_results();
    std::string with_jnd = header.substr(0, header.size() - 1) + ",jnd\n";
    for (std::size_t at = header.size(); at < plain.size();) {
        const std::size_t end = plain.find('\n', at);
        const std::string line = plain.substr(at, end - at);
        std::size_t field = 0;
        for (int k = 0; k < 5; ++k)
            field = line.find(',', field) + 1;
        with_jnd += line + "," + std::to_string(40 - std::stod(line.substr(field))) + "\n";
        at = end + 1;
    }
    bd::TableOptions jnd;
    jnd.metric = *bd::parse_metric("jnd");
    const auto by_psnr = bd::table(labtest::parse_results(plain), {});
    const auto by_jnd = bd::table(labtest::parse_results(with_jnd), jnd);
    ASSERT_TRUE(std::holds_alternative<bd::Table>(by_jnd)) << std::get<std::string>(by_jnd);
    const auto& p = std::get<bd::Table>(by_psnr).rows;
    const auto& j = std::get<bd::Table>(by_jnd).rows;
    ASSERT_EQ(p.size(), j.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        ASSERT_EQ(p[i].rate.value.has_value(), j[i].rate.value.has_value()) << i;
        if (p[i].rate.value) {
            EXPECT_NEAR(*j[i].rate.value, *p[i].rate.value, 1e-9) << i;
            EXPECT_NEAR(*j[i].metric.value, *p[i].metric.value, 1e-9) << i;
        }
    }
    EXPECT_LT(*j[0].rate.value, 0); // webp saves bits at equal JND
}

} // namespace

namespace {

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One sweep of the sample through JPEG and WebP at four qualities and the
// scheme at two factors, with its BD table, mean curves and RD plot.
class BdCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir = new labtest::TempDir;
        std::filesystem::copy_file(TARVELON_SAMPLE, dir->path / "c.bmp");
        sweep = new labtest::Ran(
            labtest::lab({"sweep", "c.bmp", "--factors", "0,2", "--codec", "jpeg:20,40,60,80", "--codec",
                          "webp:20,40,60,80", "--csv", "s.csv", "--json", "s.json", "--bd", "b.json",
                          "--summary", "m.csv", "--rd-plot", "r.svg"},
                         dir->path));
    }
    static void TearDownTestSuite()
    {
        delete sweep;
        delete dir;
    }
    static labtest::TempDir* dir;
    static labtest::Ran* sweep;
};
labtest::TempDir* BdCommand::dir = nullptr;
labtest::Ran* BdCommand::sweep = nullptr;

TEST_F(BdCommand, TheSweepsTablesAreTheFilesOwn)
{
    ASSERT_EQ(sweep->status, 0) << sweep->err;
    // `bd` on the sweep's JSON gives the sweep's own BD table, byte for byte.
    const auto again = labtest::lab({"bd", "s.json", "--json", "b2.json", "--csv", "b2.csv"}, dir->path);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(labtest::slurp(dir->path / "b2.json"), labtest::slurp(dir->path / "b.json"));
    EXPECT_EQ(again.err, "");
    // The text: the heading, then webp per picture, its mean and its mean
    // curve, with numbers; the scheme's two points are too few.
    EXPECT_EQ(again.out.substr(0, again.out.find('\n')), "BD against jpeg, psnr, pchip");
    const auto rows = labtest::read_csv(labtest::slurp(dir->path / "b2.csv"));
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(rows[i].at("curve"), "webp");
        EXPECT_LT(std::stod(rows[i].at("bd_rate")), 0) << "WebP needs fewer bits than JPEG";
        EXPECT_GT(std::stod(rows[i].at("bd_metric")), 0);
        EXPECT_EQ(rows[i].at("note"), i == 4 ? "no interval: 1 picture, fewer than 3" : "");
    }
    EXPECT_EQ(rows[0].at("curve"), "scheme");
    EXPECT_EQ(rows[0].at("bd_rate"), "");
    EXPECT_EQ(rows[0].at("note"), "the test curve has 2 points, fewer than 4");
    // One picture: its BD is the mean's and the mean curve's.
    EXPECT_EQ(rows[3].at("bd_rate"), rows[4].at("bd_rate"));
    EXPECT_EQ(rows[3].at("bd_rate"), rows[5].at("bd_rate"));
    // The CSV's rounded values give nearly the same.
    const auto from_csv = labtest::lab({"bd", "s.csv", "--csv", "b3.csv"}, dir->path);
    ASSERT_EQ(from_csv.status, 0) << from_csv.err;
    const auto rounded = labtest::read_csv(labtest::slurp(dir->path / "b3.csv"));
    EXPECT_NEAR(std::stod(rounded[3].at("bd_rate")), std::stod(rows[3].at("bd_rate")), 0.05);

    // The mean curves of one picture are its rows.
    const auto means = labtest::read_csv(labtest::slurp(dir->path / "m.csv"));
    const auto csv = labtest::read_csv(labtest::slurp(dir->path / "s.csv"));
    ASSERT_EQ(means.size(), csv.size());
    for (std::size_t i = 0; i < csv.size(); ++i) {
        EXPECT_EQ(means[i].at("pictures"), "1");
        EXPECT_EQ(means[i].at("rate_bpp"), csv[i].at("rate_bpp"));
        EXPECT_EQ(means[i].at("ssim"), csv[i].at("ssim"));
    }
    // The RD plot: a mean curve per curve and panel, no picture lines
    // unless asked for.
    const std::string svg = labtest::slurp(dir->path / "r.svg");
    EXPECT_EQ(count(svg, "<polyline class=\"mean\""), 3 * 3); // PSNR, SSIM, SSIMULACRA 2
    EXPECT_EQ(count(svg, "<polyline class=\"series\""), 0);
    EXPECT_EQ(count(svg, "<polygon class=\"band\""), 0);
    const auto lines = labtest::lab({"sweep", "c.bmp", "--codec", "jpeg:20,40", "--rd-plot", "p.svg",
                                     "--rd-plot-pictures", "--rd-plot-bands"},
                                    dir->path);
    ASSERT_EQ(lines.status, 0) << lines.err;
    const std::string banded = labtest::slurp(dir->path / "p.svg");
    EXPECT_EQ(count(banded, "<polyline class=\"series\""), 3);
    // A band per mean curve and panel (PSNR, SSIM, SSIMULACRA 2), under its line.
    EXPECT_EQ(count(banded, "<polygon class=\"band\" data-series=\"jpeg\""), 3);
    EXPECT_LT(banded.find("class=\"band\""), banded.find("class=\"mean\""));
}

// Today's metrics on the sweep's rows: each a table of both codecs against
// jpeg, where the better codec has the lower BD-rate whichever way its
// metric runs (webp beats jpeg at these qualities on every one).
TEST_F(BdCommand, TodaysMetricsEachGiveATable)
{
    ASSERT_EQ(sweep->status, 0) << sweep->err;
    for (const char* metric : {"ssimulacra2", "psnr_y", "psnr_yuv", "ciede2000"}) {
        SCOPED_TRACE(metric);
        const auto r = labtest::lab({"bd", "s.csv", "--metric", metric, "--csv", "t.csv"}, dir->path);
        ASSERT_EQ(r.status, 0) << r.err;
        bool seen = false;
        for (const auto& row : labtest::read_csv(labtest::slurp(dir->path / "t.csv")))
            if (row.at("curve") == "webp" && row.at("kind") == "mean") {
                seen = true;
                EXPECT_LT(std::stod(row.at("bd_rate")), 0) << row.at("bd_rate");
            }
        EXPECT_TRUE(seen);
        // The summary's mean curves have it too.
        for (const auto& row : labtest::read_csv(labtest::slurp(dir->path / "m.csv")))
            EXPECT_NE(row.at(metric), "") << row.at("curve") << " " << row.at("setting");
    }
}

// A table that only the rows can refuse (a part of a sharded run without
// the anchor's rows) costs only its own file: the rows, the mean curves and
// the table are written, then the status says it. So in merge.
TEST_F(BdCommand, ATableTheRowsCannotGiveCostsOnlyItsFile)
{
    std::size_t without = 0;
    std::string part_without;
    for (const char* k : {"0", "1", "2"}) {
        const std::string p = k;
        const auto r = labtest::lab({"sweep", "c.bmp", "--factors", "0,2", "--codec", "jpeg:50:subsampling=444",
                                     "--bd-anchor", "jpeg subsampling=444", "--shard", p + "/3", "--csv",
                                     "p" + p + ".csv", "--json", "p" + p + ".json", "--bd", "p" + p + "-bd.csv",
                                     "--summary", "p" + p + "-m.csv"},
                                    dir->path);
        SCOPED_TRACE(p);
        const auto rows = labtest::read_csv(labtest::slurp(dir->path / ("p" + p + ".csv")));
        ASSERT_EQ(rows.size(), 1u) << r.err; // three rows, one a part
        EXPECT_TRUE(std::filesystem::exists(dir->path / ("p" + p + ".json")));
        EXPECT_TRUE(std::filesystem::exists(dir->path / ("p" + p + "-m.csv")));
        EXPECT_NE(r.out, "");
        if (rows[0].at("codec") == "jpeg") {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(std::filesystem::exists(dir->path / ("p" + p + "-bd.csv")));
            continue;
        }
        ++without;
        part_without = "p" + p + ".json";
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "tarvelon-lab: --bd: no row of the anchor 'jpeg subsampling=444' (the rows have: scheme)\n");
        EXPECT_FALSE(std::filesystem::exists(dir->path / ("p" + p + "-bd.csv")));
    }
    EXPECT_EQ(without, 2u);
    const auto merged = labtest::lab({"merge", part_without, "--allow-missing", "--csv", "merged.csv", "--bd",
                                      "merged-bd.csv", "--summary", "merged-m.csv"},
                                     dir->path);
    EXPECT_EQ(merged.status, 2);
    EXPECT_NE(merged.err.find("tarvelon-lab: --bd: no row of the anchor 'jpeg' (the rows have: scheme)\n"),
              std::string::npos)
        << merged.err;
    EXPECT_EQ(labtest::read_csv(labtest::slurp(dir->path / "merged.csv")).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir->path / "merged-m.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir->path / "merged-bd.csv"));
}

TEST_F(BdCommand, BadInputIsOneLineStatusTwoAndNothingWritten)
{
    ASSERT_EQ(sweep->status, 0) << sweep->err;
    labtest::spit(dir->path / "no-msssim.csv", header + "a.png,jpeg,50,,1.0,30,0.9,\n");
    labtest::spit(dir->path / "other.csv", "a,b\n1,2\n");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"bd", "c.bmp"}, "c.bmp: not the lab's results: "},
        {{"bd", "other.csv"}, "other.csv: not the lab's results: no column 'picture'"},
        {{"bd", "missing.csv"}, "missing.csv: cannot open: "},
        {{"bd", "s.csv", "--anchor", "avif"},
         "s.csv: no row of the anchor 'avif' (the rows have: scheme, jpeg, webp)"},
        {{"bd", "s.json", "--metric", "butteraugli"}, "s.json: no row has a value of butteraugli_3norm"},
        {{"bd", "no-msssim.csv", "--metric", "msssim"}, "no-msssim.csv: no row has a value of msssim"},
        // A file from before today's metrics.
        {{"bd", "no-msssim.csv", "--metric", "ssimulacra2"}, "no-msssim.csv: no row has a value of ssimulacra2"},
        {{"bd", "s.csv", "--method", "linear"}, "--method: linear not in {pchip,akima,cubic}"},
        {{"bd", "s.csv", "--resamples", "-1"}, "--resamples: Value -1 not in range 0 to 1000000"},
        {{"sweep", "c.bmp", "--codec", "jpeg:50", "--bd", "out.csv", "--bd-resamples", "10000000"},
         "--bd-resamples: Value 10000000 not in range 0 to 1000000"},
        {{"sweep", "c.bmp", "--codec", "jpeg:50", "--bd", "out.txt"},
         "--bd out.txt: the name must end in .csv or .json"},
        {{"sweep", "c.bmp", "--codec", "jpeg:50", "--summary", "out"},
         "--summary out: the name must end in .csv or .json"},
        {{"sweep", "c.bmp", "--codec", "webp:50", "--bd", "out.csv"},
         "--bd: the anchor 'jpeg' is not in the sweep"},
        // Its one jpeg setting is the curve "jpeg subsampling=444", and a
        // setting without qualities (its targets' rows alone) is on none.
        {{"sweep", "c.bmp", "--codec", "jpeg:10-90/40:subsampling=444", "--bd", "out.csv"},
         "--bd: the anchor 'jpeg' is not in the sweep (its curves: jpeg subsampling=444; --bd-anchor names one)"},
        {{"sweep", "c.bmp", "--codec", "jpeg", "--codec", "webp:50", "--target", "bpp=1", "--bd", "out.csv"},
         "--bd: the anchor 'jpeg' is not in the sweep (its curves: webp;"},
        {{"sweep", "c.bmp", "--codec", "jpeg:50", "--bd", "out.csv", "--bd-metric", "butteraugli"},
         "--bd: no row will have a value of butteraugli_3norm without --butteraugli"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (const char* o : {"--csv", "--json"}) {
            args.push_back(o);
            args.push_back(std::string("out") + o + ".txt");
        }
        const auto r = labtest::lab(args, dir->path);
        SCOPED_TRACE(args[1]);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("tarvelon-lab: " + c.line, 0), 0u) << r.err;
        EXPECT_EQ(count(r.err, "\n"), 1) << r.err;
        EXPECT_EQ(r.out, "");
        for (const char* f : {"out--csv.txt", "out--json.txt", "out.txt", "out", "out.csv"})
            EXPECT_FALSE(std::filesystem::exists(dir->path / f)) << f;
    }
}

} // namespace
