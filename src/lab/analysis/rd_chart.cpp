// What the RD charts draw, as data: the SVG plot draws it (plot.cpp), and
// the report's page draws it again from its JSON to fit what it shows.
#include "lab/analysis/plot.hpp"

#include "lab/analysis/markup.hpp"
#include "lab/analysis/summary.hpp"
#include "lab/json/json.hpp"
#include "lab/results/results.hpp"
#include "lab/results/read/results_read.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <variant>

namespace tarvelon::lab {

RdChart rd_chart(const std::vector<PairReport>& rows, const RowJnds& jnd)
{
    // A metric's value of rows[i].
    struct Metric {
        const char* title;
        const char* column; // the results' column, for the mean curves
        std::function<std::optional<double>(const PairReport&, std::size_t)> value;
        bool log2 = false; // a logarithmic axis, which leaves out values of 0
    };
    std::vector<Metric> metrics = {
        {"PSNR (dB)", "psnr",
         [](const PairReport& r, std::size_t) -> std::optional<double> { return psnr(r.full.mse); }},
    };
    // SSIM's panel unless the run left SSIM out (--metrics): a row of a run
    // that asked for it, or a row read back that has it.
    if (rows.empty() || std::any_of(rows.begin(), rows.end(),
                                    [](const auto& r) { return r.full.ssim_asked || r.full.ssim.has_value(); }))
        metrics.push_back({"SSIM", "ssim", [](const PairReport& r, std::size_t) { return r.full.ssim; }});
    if (std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.full.ssimulacra2.has_value(); }))
        metrics.push_back(
            {"SSIMULACRA 2", "ssimulacra2", [](const PairReport& r, std::size_t) { return r.full.ssimulacra2; }});
    const bool with_butteraugli =
        std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.full.butteraugli.has_value(); });
    // Logarithmic: the codecs' distances lie between about 0.5 and 10, the
    // scheme's can pass 100.
    if (with_butteraugli)
        metrics.push_back({"Butteraugli (3-norm), lower is better", "butteraugli_3norm",
                           [](const PairReport& r, std::size_t) {
                               return r.full.butteraugli && r.full.butteraugli->norm3 > 0
                                          ? std::optional<double>(r.full.butteraugli->norm3)
                                          : std::nullopt;
                           },
                           true});
    const auto jnd_of = [&](std::size_t i) { return i < jnd.size() ? jnd[i] : std::nullopt; };
    if (std::any_of(jnd.begin(), jnd.end(), [](const auto& v) { return v.has_value(); }))
        metrics.push_back({"JND (a study's joint scale), lower is better", "jnd",
                           [&](const PairReport&, std::size_t i) {
                               const auto v = jnd_of(i);
                               return v ? std::optional<double>(v->jnd) : std::nullopt;
                           }});
    // Generation 1's rows, coded from the picture: the later ones have a
    // chart of their own (generations.hpp).
    auto usable = [](const PairReport& r) {
        return r.generation == 1 && r.error.empty() && r.rate > 0 && std::isfinite(r.rate);
    };
    // A series a codec and its options, named as the mean curves name it:
    // "jxl", "jxl effort=9".
    auto series_name = [](const PairReport& r) {
        return !r.codec ? std::string("scheme") : r.options.empty() ? r.codec->name : r.codec->name + (" " + r.options);
    };

    RdChart chart;
    std::map<std::string, std::size_t> series_of, picture_of;
    for (const auto& r : rows) {
        const std::string name = series_name(r);
        if (series_of.emplace(name, chart.series.size()).second) {
            chart.series.push_back(name);
            chart.colours.push_back(colour_of(name));
        }
        if (picture_of.emplace(r.picture, chart.pictures.size()).second)
            chart.pictures.push_back(r.picture);
    }
    chart.title = "Rate and distortion over " + std::to_string(chart.pictures.size()) +
                  (chart.pictures.size() == 1 ? " picture" : " pictures");
    // The mean curves, from the rows as their JSON says them, as `sweep
    // --summary` computes them.
    summary::Summary means;
    if (const auto read = results::parse_json(json_of(rows, jnd), "the rows");
        const auto* r = std::get_if<results::Results>(&read))
        means = summary::mean_curves(*r);

    // The scheme's rates and values may lie far from the codecs' (its rates
    // above them at small factors, below at large ones; its PSNR and
    // SSIMULACRA 2 far below); one axis for both would squeeze the codecs
    // into a corner, so the scheme then gets a row of panels of its own
    // whenever any of its figures lies outside the codecs' span.
    const auto outside = [&](const auto& value) {
        Range codec_span, scheme_span;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (const std::optional<double> v = value(rows[i], i); usable(rows[i]) && v && std::isfinite(*v))
                (rows[i].codec ? codec_span : scheme_span).add(*v);
        return !codec_span.empty() && !scheme_span.empty() &&
               (scheme_span.lo < codec_span.lo || scheme_span.hi > codec_span.hi);
    };
    bool apart = outside([](const PairReport& r, std::size_t) { return std::optional<double>(r.rate); });
    for (const Metric& m : metrics)
        apart = apart || outside(m.value);
    const std::size_t scheme = series_of.count("scheme") ? series_of.at("scheme") : chart.series.size();
    const auto group_of = [&](std::size_t series) -> std::size_t { return apart && series == scheme ? 1 : 0; };

    for (std::size_t g = 0; g < (apart ? 2U : 1U); ++g)
        for (const Metric& m : metrics) {
            RdPanel panel{g, m.column, m.title, m.log2, {}, {}, {}};
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const PairReport& r = rows[i];
                const std::size_t series = series_of.at(series_name(r));
                if (const auto v = m.value(r, i); usable(r) && group_of(series) == g && v && std::isfinite(*v)) {
                    panel.points.push_back({i, series, picture_of.at(r.picture), r.rate, *v, std::nullopt});
                    if (const auto s = jnd_of(i); m.column == std::string_view("jnd") && s->low && s->high)
                        panel.points.back().interval = {*s->low, *s->high};
                }
            }
            // The mean curves: the mean rate and value at each setting.
            const auto rate_at = std::find(means.columns.begin(), means.columns.end(), "rate_bpp");
            const auto value_at = std::find(means.columns.begin(), means.columns.end(), m.column);
            std::map<std::size_t, std::vector<std::pair<double, double>>> lines;
            std::map<std::size_t, std::vector<RdPanel::Band>> bands;
            if (rate_at != means.columns.end() && value_at != means.columns.end())
                for (const summary::MeanRow& row : means.rows) {
                    const auto value_column = static_cast<std::size_t>(value_at - means.columns.begin());
                    const auto& rate = row.means[static_cast<std::size_t>(rate_at - means.columns.begin())];
                    const auto& v = row.means[value_column];
                    const auto s = series_of.find(row.curve);
                    if (s == series_of.end() || group_of(s->second) != g || !rate || !(*rate > 0))
                        continue;
                    if (v && (!m.log2 || *v > 0))
                        lines[s->second].emplace_back(*rate, *v);
                    const auto& spread = row.spread[value_column];
                    if (spread.p10 && spread.p90 && (!m.log2 || *spread.p10 > 0))
                        bands[s->second].push_back({*rate, *spread.p10, *spread.p90});
                }
            for (auto& [series, pts] : lines) {
                std::sort(pts.begin(), pts.end());
                panel.means.emplace_back(series, std::move(pts));
            }
            for (auto& [series, band] : bands) {
                std::sort(band.begin(), band.end(), [](const auto& a, const auto& b) { return a.rate < b.rate; });
                panel.bands.emplace_back(series, std::move(band));
            }
            chart.panels.push_back(std::move(panel));
        }
    return chart;
}

std::string rd_chart_json(const RdChart& chart)
{
    json::Json series = json::Json::array();
    for (std::size_t s = 0; s < chart.series.size(); ++s)
        series.push_back({chart.series[s], chart.colours[s]});
    json::Json panels = json::Json::array();
    for (const RdPanel& p : chart.panels) {
        json::Json points = json::Json::array();
        for (const RdPoint& q : p.points) {
            points.push_back({q.row, q.series, q.picture, q.rate, q.value});
            if (q.interval) {
                points.back().push_back(q.interval->first);
                points.back().push_back(q.interval->second);
            }
        }
        json::Json bands = json::Json::array();
        for (const auto& [line, band] : p.bands) {
            json::Json corners = json::Json::array();
            for (const RdPanel::Band& b : band)
                corners.push_back({b.rate, b.low, b.high});
            bands.push_back({line, std::move(corners)});
        }
        panels.push_back({{"group", p.group},   {"column", p.column}, {"title", p.title},
                          {"log2", p.log2},     {"points", std::move(points)}, {"means", p.means},
                          {"bands", std::move(bands)}});
    }
    // Compact for the page, a panel a line; six digits place a point to a
    // thousandth of a pixel.
    json::Style style;
    style.spaced = false;
    style.digits = 6;
    style.lined_depth = 1;
    style.lined_key = "panels";
    return json::write({{"title", chart.title}, {"series", std::move(series)}, {"panels", std::move(panels)}},
                       style);
}

} // namespace tarvelon::lab
