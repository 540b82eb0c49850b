// The RD charts' panels: the scheme gets a row of its own whenever any of its
// figures lies outside the codecs' span, so that the codecs' axes fit them.
#include "lab/analysis/plot.hpp"
#include "lab/codecs/jpeg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using tarvelon::lab::PairReport;

PairReport row(bool scheme, double rate, double psnr_db)
{
    PairReport r;
    r.picture = "p.png";
    r.width = r.height = 64;
    r.codec = scheme ? nullptr : &tarvelon::lab::codecs::jpeg;
    r.quality = scheme ? 0 : 50;
    r.rate = rate;
    r.bytes = static_cast<std::uint64_t>(rate * 64 * 64 / 8);
    r.full.mse = 255.0 * 255.0 / std::pow(10.0, psnr_db / 10);
    r.full.ssim = 0.9;
    return r;
}

TEST(RdChart, TheSchemeHasPanelsOfItsOwnWhenAnyOfItsFiguresLiesOutsideTheCodecs)
{
    const struct {
        const char* what;
        double scheme_rate, scheme_psnr;
        bool apart;
    } cases[] = {
        {"within the codecs' rates and PSNRs", 1.0, 35, false},
        {"its PSNR below theirs at a rate among theirs", 1.0, 12, true},
        {"its rate above theirs", 9.0, 35, true},
    };
    for (const auto& c : cases) {
        const auto chart = tarvelon::lab::rd_chart(
            {row(false, 0.5, 30), row(false, 2.0, 40), row(true, c.scheme_rate, c.scheme_psnr)});
        std::set<std::size_t> scheme_groups, codec_groups;
        for (const auto& p : chart.panels)
            for (const auto& q : p.points)
                (chart.series[q.series] == "scheme" ? scheme_groups : codec_groups).insert(p.group);
        EXPECT_EQ(codec_groups, std::set<std::size_t>{0}) << c.what;
        EXPECT_EQ(scheme_groups, std::set<std::size_t>{c.apart ? 1U : 0U}) << c.what;
    }
}

// A study's values of the rows (report --study): a panel of their own, each
// point with its interval, the mean curve at each setting the pictures have;
// without them no such panel.
TEST(RdChart, AStudysJndIsAPanelWithItsIntervals)
{
    std::vector<PairReport> rows{row(false, 0.5, 30), row(false, 2.0, 40), row(false, 0.7, 31), row(false, 2.2, 41)};
    rows[1].quality = rows[3].quality = 90;
    rows[2].picture = rows[3].picture = "q.png";
    const tarvelon::lab::RowJnds jnd{tarvelon::lab::RowJnd{2.0, 1.5, 2.5}, tarvelon::lab::RowJnd{0.5, 0.25, 1.0},
                                     tarvelon::lab::RowJnd{3.0, std::nullopt, std::nullopt}, std::nullopt};
    const auto panel_of = [](const tarvelon::lab::RdChart& c) {
        return std::find_if(c.panels.begin(), c.panels.end(), [](const auto& p) { return p.column == "jnd"; });
    };
    const auto plain = tarvelon::lab::rd_chart(rows);
    EXPECT_EQ(panel_of(plain), plain.panels.end());
    const auto chart = tarvelon::lab::rd_chart(rows, jnd);
    const auto panel = panel_of(chart);
    ASSERT_NE(panel, chart.panels.end());
    EXPECT_FALSE(panel->log2);
    ASSERT_EQ(panel->points.size(), 3u);
    EXPECT_EQ(panel->points[0].value, 2.0);
    EXPECT_EQ(panel->points[0].interval, std::make_pair(1.5, 2.5));
    EXPECT_EQ(panel->points[1].interval, std::make_pair(0.25, 1.0));
    EXPECT_FALSE(panel->points[2].interval);
    // q50 of both pictures: a mean of 2.5 at the mean rate; q90 of one only.
    ASSERT_EQ(panel->means.size(), 1u);
    EXPECT_EQ(panel->means[0].second, (std::vector<std::pair<double, double>>{{0.6, 2.5}}));
    const std::string json = tarvelon::lab::rd_chart_json(chart);
    EXPECT_NE(json.find("[0,0,0,0.5,2,1.5,2.5]"), std::string::npos) << json;
    EXPECT_NE(json.find("[2,0,1,0.7,3]"), std::string::npos) << json;
}

} // namespace
