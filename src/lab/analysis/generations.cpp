/*
 * Averages each setting's metric values over its rows, generation by generation, and writes the
 * means as compact JSON. generations_chart goes over the rows once, adding each usable value into
 * sums[series][column][generation], and then divides the totals into the series' means. The
 * columns are settled before that pass because each series' sums are sized by them.
 * generations_chart_json only serialises the finished chart.
 */
#include "lab/analysis/generations.hpp"

#include "lab/analysis/plot.hpp"
#include "lab/json/json.hpp"
#include "lab/metrics/msssim.hpp"
#include "lab/results/results.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace tarvelon::lab {
namespace {

std::optional<double> value_of(const PairReport& r, const std::string& column)
{
    std::optional<double> v;
    if (column == "psnr")
        v = psnr(r.full.mse);
    else if (column == "ssim")
        v = r.full.ssim;
    else if (column == "msssim_db" && r.full.msssim)
        v = msssim_db(*r.full.msssim);
    else if (column == "butteraugli_3norm" && r.full.butteraugli)
        v = r.full.butteraugli->norm3;
    // An infinity or a NaN counts as no value, since a single one would spoil the whole mean it is
    // added to.
    return v && std::isfinite(*v) ? v : std::nullopt;
}

} // namespace

GenerationsChart generations_chart(const std::vector<PairReport>& rows)
{
    GenerationsChart chart;
    if (std::none_of(rows.begin(), rows.end(), [](const PairReport& r) { return r.generation > 1; }))
        return chart;
    chart.columns = {"psnr", "ssim", "msssim_db"};
    if (std::any_of(rows.begin(), rows.end(), [](const PairReport& r) { return r.full.butteraugli.has_value(); }))
        chart.columns.emplace_back("butteraugli_3norm");
    struct Sum {
        double total = 0;
        std::size_t count = 0;
    };
    // From a setting's name to its index in both chart.series and sums, which grow together.
    std::map<std::string, std::size_t> place;
    std::vector<std::vector<std::map<std::uint32_t, Sum>>> sums; // series, column, generation
    for (const PairReport& r : rows) {
        const std::string name = setting_name(r);
        const auto [at, fresh] = place.emplace(name, chart.series.size());
        if (fresh) {
            // The colour is looked up without the quality, so "jpeg q50" and "jpeg q80" both ask
            // for "jpeg".
            const std::string curve = !r.codec ? "scheme" : r.options.empty() ? r.codec->name
                                                                                : r.codec->name + (" " + r.options);
            chart.series.push_back({name, colour_of(curve), {}});
            sums.emplace_back(chart.columns.size());
        }
        // Comes after the series is made: a setting whose rows all failed still keeps its place,
        // with empty means.
        if (!r.error.empty())
            continue;
        for (std::size_t c = 0; c < chart.columns.size(); ++c)
            if (const auto v = value_of(r, chart.columns[c])) {
                Sum& s = sums[at->second][c][r.generation];
                s.total += *v;
                ++s.count;
            }
    }
    for (std::size_t s = 0; s < chart.series.size(); ++s)
        for (const auto& by_generation : sums[s]) {
            auto& means = chart.series[s].means.emplace_back();
            // The map yields k ascending, and an entry exists only once a value was added, so
            // count is never 0. Values 30 and 34 at k = 2 give (2, 32).
            for (const auto& [k, sum] : by_generation)
                means.emplace_back(k, sum.total / static_cast<double>(sum.count));
        }
    return chart;
}

std::string generations_chart_json(const GenerationsChart& chart)
{
    json::Json series = json::Json::array();
    for (const GenerationSeries& g : chart.series) {
        json::Json means = json::Json::array();
        for (const auto& column : g.means)
            means.push_back(column);
        series.push_back({g.name, g.colour, std::move(means)});
    }
    // As the RD chart's: compact, a series a line, six digits.
    json::Style style;
    style.spaced = false;
    style.digits = 6;
    style.lined_depth = 1;
    style.lined_key = "series";
    style.lined_when_empty = false;
    return json::write({{"columns", chart.columns}, {"series", std::move(series)}}, style);
}

} // namespace tarvelon::lab
