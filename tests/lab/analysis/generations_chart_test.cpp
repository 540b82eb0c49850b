// The generations chart's data: per setting, each metric's mean over the
// pictures at each generation, failed rows and missing values left out.
#include "lab/analysis/generations.hpp"
#include "lab/analysis/plot.hpp"
#include "lab/codecs/jpeg.hpp"

#include <gtest/gtest.h>

namespace {

namespace lab = tarvelon::lab;

// Sets both a quality and a factor on the row, so one helper serves the two kinds of series: with
// a null codec the chart names it "scheme s2", from the factor, and with jpeg "jpeg q50", from the
// quality.
lab::PairReport row(const char* picture, const tarvelon::lab::codecs::Codec* codec, std::uint32_t generation,
                    double mse, std::optional<double> ssim)
{
    lab::PairReport r;
    r.picture = picture;
    r.codec = codec;
    r.quality = 50;
    r.factor = 2;
    r.generation = generation;
    r.full.mse = mse;
    r.full.ssim = ssim;
    return r;
}

TEST(GenerationsChart, MeansOverThePicturesAtEachGeneration)
{
    const auto* jpeg = &tarvelon::lab::codecs::jpeg;
    // Picture a has no SSIM for jpeg at generation 2, so that mean must come from b alone, 0.6,
    // while generation 1 averages 0.9 and 0.8 to 0.85.
    std::vector<lab::PairReport> rows{
        row("a", nullptr, 1, 100, 0.5), row("a", nullptr, 2, 200, 0.4), row("a", jpeg, 1, 10, 0.9),
        row("a", jpeg, 2, 20, std::nullopt), row("b", nullptr, 1, 100, 0.7), row("b", nullptr, 2, 200, 0.6),
        row("b", jpeg, 1, 10, 0.8), row("b", jpeg, 2, 20, 0.6)};
    // Were this row counted, jpeg's SSIM at generation 2 would drop from 0.6 to (0.6 + 0.1) / 2 =
    // 0.35.
    rows.push_back(row("c", jpeg, 2, 0, 0.1));
    rows.back().error = "failed"; // left out
    const lab::GenerationsChart chart = lab::generations_chart(rows);
    ASSERT_EQ(chart.columns, (std::vector<std::string>{"psnr", "ssim", "msssim_db"}));
    ASSERT_EQ(chart.series.size(), 2u);
    EXPECT_EQ(chart.series[0].name, "scheme s2");
    EXPECT_EQ(chart.series[1].name, "jpeg q50");
    EXPECT_EQ(chart.series[1].colour, lab::colour_of("jpeg"));
    using Means = std::vector<std::pair<std::uint32_t, double>>;
    const double psnr10 = lab::psnr(10), psnr20 = lab::psnr(20);
    // The doubles can be compared exactly because both pictures have the same mse at each
    // generation: two equal values summed and halved give the same value.
    EXPECT_EQ(chart.series[1].means[0], (Means{{1, psnr10}, {2, psnr20}}));
    // Generation 2's SSIM from the one picture that has it.
    ASSERT_EQ(chart.series[1].means[1].size(), 2u);
    EXPECT_DOUBLE_EQ(chart.series[1].means[1][0].second, 0.85);
    EXPECT_DOUBLE_EQ(chart.series[1].means[1][1].second, 0.6);
    EXPECT_DOUBLE_EQ(chart.series[0].means[1][1].second, 0.5);
    EXPECT_TRUE(chart.series[0].means[2].empty()); // no MS-SSIM measured
    const std::string json = lab::generations_chart_json(chart);
    EXPECT_EQ(json.substr(0, 45), "{\"columns\":[\"psnr\",\"ssim\",\"msssim_db\"],\"serie");
    const std::string jpeg_series = "[\"jpeg q50\",\"" + lab::colour_of("jpeg");
    EXPECT_NE(json.find(jpeg_series + "\",[[[1,"), std::string::npos) << json;

    // Without later generations there is no chart.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto& r) { return r.generation > 1; }), rows.end());
    // Only generation 1 is left here, the failed row having gone with generation 2.
    EXPECT_TRUE(lab::generations_chart(rows).series.empty());
    EXPECT_EQ(lab::generations_chart_json(lab::generations_chart(rows)), "{\"columns\":[],\"series\":[]}");
}

} // namespace
