// The RD charts' panels: the scheme gets a row of its own whenever any of its
// figures lies outside the codecs' span, so that the codecs' axes fit them.
#include "lab/analysis/plot.hpp"
#include "lab/codecs/jpeg.hpp"

#include <gtest/gtest.h>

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

} // namespace
