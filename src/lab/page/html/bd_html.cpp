#include "lab/page/html/bd_html.hpp"

#include "lab/analysis/bd/bd_table.hpp"
#include "lab/analysis/markup.hpp"
#include "lab/analysis/summary.hpp"
#include "lab/json/json.hpp"
#include "lab/page/html/html.hpp"

#include <algorithm>

namespace tarvelon::lab::page {
namespace {

// One anchor and metric's rows, [curve, kind (0 a picture's, 1 the mean of
// the pictures', 2 the mean curves'), picture (-1: none), BD-rate, BD-metric,
// note], the mean of the pictures' rows followed by BD-rate's median, the 95 %
// interval of its mean (low, high), its wins and the pictures counted;
// curves and pictures by their place in the lists; or the line that says
// why there are none.
json::Json pair_json(const results::Results& r, const bd::TableOptions& o, const std::vector<std::string>& curves,
                     std::vector<std::string>& pictures)
{
    const auto t = bd::table(r, o);
    if (const auto* why = std::get_if<std::string>(&t))
        return json::Json(*why);
    if (const std::string why = bd::nothing_to_compare(std::get<bd::Table>(t)); !why.empty())
        return json::Json(why);
    const auto place = [](std::vector<std::string>& in, const std::string& v) {
        const auto at = std::find(in.begin(), in.end(), v);
        if (at == in.end())
            in.push_back(v);
        return static_cast<int>(std::find(in.begin(), in.end(), v) - in.begin());
    };
    std::vector<std::string> known = curves;
    json::Json rows = json::Json::array();
    const auto number = [](const bd::Delta& d) { return d.value ? json::Json(*d.value) : json::Json(nullptr); };
    for (const bd::TableRow& row : std::get<bd::Table>(t).rows) {
        const bool picture = row.kind == bd::TableRow::Kind::picture;
        const bool mean = row.kind == bd::TableRow::Kind::mean;
        json::Json r = json::Json::array({place(known, row.curve), picture ? 0 : mean ? 1 : 2,
                                          picture ? place(pictures, row.picture) : -1, number(row.rate),
                                          number(row.metric), bd::row_note(row)});
        if (mean) {
            const auto& i = row.rate_spread.interval;
            r.push_back(number({row.rate_spread.median, ""}));
            r.push_back(i ? json::Json(i->low) : json::Json(nullptr));
            r.push_back(i ? json::Json(i->high) : json::Json(nullptr));
            r.push_back(row.wins);
            r.push_back(row.counted);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

} // namespace

std::string bd_html(const std::string& results_json)
{
    const auto read = results::parse_json(results_json, "results.json");
    const auto* r = std::get_if<results::Results>(&read);
    if (!r)
        return "<p class=\"hint\">No BD table: " + escape_markup(std::get<results::Error>(read).message()) + "</p>\n";
    // Every curve the rows have may be the anchor; jpeg is the usual one,
    // without it the first codec's curve.
    std::vector<std::string> anchors;
    for (const auto& row : r->rows)
        if (const auto k = summary::key_of(row);
            k && std::find(anchors.begin(), anchors.end(), k->curve) == anchors.end())
            anchors.push_back(k->curve);
    bd::TableOptions o;
    const auto codec = std::find_if(anchors.begin(), anchors.end(), [](const std::string& a) { return a != "scheme"; });
    if (std::find(anchors.begin(), anchors.end(), "jpeg") == anchors.end() && codec != anchors.end())
        o.anchor = *codec;
    // Every anchor and metric, computed here, for the page to show the pair
    // chosen; as data, which takes the first screen a fraction of the time
    // of markup.
    json::Json pairs = json::Json::object();
    std::vector<std::string> pictures;
    // A study's JND only in a report made with one.
    std::vector<std::string> metrics = bd::metric_names();
    if (std::find(r->columns.begin(), r->columns.end(), "jnd") == r->columns.end())
        std::erase(metrics, "jnd");
    for (const std::string& name : metrics) {
        bd::TableOptions each = o;
        each.metric = *bd::parse_metric(name);
        for (const std::string& a : anchors) {
            each.anchor = a;
            pairs[a + "\n" + name] = pair_json(*r, each, anchors, pictures);
        }
    }
    json::Json data = {{"anchor", o.anchor}, {"metric", o.metric.name},
                       {"method", std::string(bd::method_name(o.method))}, {"anchors", anchors},
                       {"metrics", metrics}, {"pictures", pictures}, {"pairs", std::move(pairs)}};
    json::Style style;
    style.spaced = false;
    style.digits = 10;
    return "<p class=\"filters bd-choice\"><label>Anchor <select id=\"bd-anchor\"></select></label> "
           "<label>Metric <select id=\"bd-metric\"></select></label></p>\n<div id=\"bd-shown\"></div>\n" +
           json_script("bd-tables", json::write(data, style));
}

} // namespace tarvelon::lab::page
