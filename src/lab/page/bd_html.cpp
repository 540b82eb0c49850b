#include "lab/page/bd_html.hpp"

#include "lab/analysis/bd_table.hpp"
#include "lab/analysis/markup.hpp"
#include "lab/analysis/summary.hpp"
#include "lab/json/json.hpp"
#include "lab/page/html.hpp"

#include <algorithm>
#include <cstdio>

namespace tarvelon::lab::page {
namespace {

std::string cell(const bd::Delta& d, int decimals)
{
    if (!d.value)
        return "<td class=\"number\"></td>";
    char b[32];
    std::snprintf(b, sizeof b, "%+.*f", decimals, *d.value);
    return std::string("<td class=\"number\">") + b + "</td>";
}

std::string rows_of(const bd::Table& t, bool pictures)
{
    std::string s;
    for (const bd::TableRow& r : t.rows) {
        if ((r.kind == bd::TableRow::Kind::picture) != pictures)
            continue;
        const std::string what = r.kind == bd::TableRow::Kind::picture ? r.picture
                                 : r.kind == bd::TableRow::Kind::mean  ? "mean of the pictures"
                                                                       : "mean curves";
        s += (r.kind == bd::TableRow::Kind::picture ? "<tr data-picture=\"" + escape_markup(r.picture) + "\">"
                                                     : std::string("<tr>")) +
             "<td>" + escape_markup(r.curve) + "</td><td>" + escape_markup(what) + "</td>" + cell(r.rate, 2) +
             cell(r.metric, 4) + "<td>" + escape_markup(bd::row_note(r)) + "</td></tr>\n";
    }
    return s;
}

// In a box of its own that scrolls sideways on a narrow screen.
std::string table_of(const bd::Table& t, bool pictures)
{
    return "<div class=\"wide\"><table class=\"bd\"><thead><tr><th>curve</th><th>over</th><th>BD-rate %</th><th>BD-" +
           escape_markup(t.options.metric.name) + "</th><th>note</th></tr></thead>\n<tbody>\n" +
           rows_of(t, pictures) + "</tbody></table></div>\n";
}

// One anchor and metric's tables, or the paragraph that says why there are none.
std::string pair_html(const results::Results& r, const bd::TableOptions& o)
{
    const auto t = bd::table(r, o);
    if (const auto* why = std::get_if<std::string>(&t))
        return "<p class=\"hint\">No BD table against " + escape_markup(o.anchor) + " in " +
               escape_markup(o.metric.name) + ": " + escape_markup(*why) + "</p>\n";
    const auto& table = std::get<bd::Table>(t);
    const std::string anchor = escape_markup(o.anchor), metric = escape_markup(o.metric.name);
    return "<p class=\"hint\">Against " + anchor + ", in " + metric + ", by " +
           escape_markup(std::string(bd::method_name(o.method))) +
           " over the curves' overlap: a negative BD-rate needs fewer bits than " + anchor + " for the same " +
           metric + ".</p>\n<div class=\"bd-means\">" + table_of(table, false) +
           "</div><details class=\"bd-pictures\"><summary>Each picture</summary>\n" + table_of(table, true) +
           "</details>\n";
}

std::string option(const std::string& v, bool selected)
{
    return "<option" + std::string(selected ? " selected" : "") + ">" + escape_markup(v) + "</option>";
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
    bool jpeg = false;
    for (const auto& row : r->rows)
        if (const auto k = summary::key_of(row);
            k && std::find(anchors.begin(), anchors.end(), k->curve) == anchors.end()) {
            anchors.push_back(k->curve);
            jpeg = jpeg || k->curve == "jpeg";
        }
    bd::TableOptions first;
    const auto codec = std::find_if(anchors.begin(), anchors.end(), [](const std::string& a) { return a != "scheme"; });
    if (!jpeg && codec != anchors.end())
        first.anchor = *codec;
    // Every anchor and metric, computed here: the page shows the pair chosen.
    json::Json pairs = json::Json::object();
    std::string metrics;
    for (const std::string& name : bd::metric_names()) {
        bd::TableOptions o = first;
        o.metric = *bd::parse_metric(name);
        metrics += option(name, name == first.metric.name);
        for (const std::string& a : anchors) {
            o.anchor = a;
            pairs[a + "\n" + name] = pair_html(*r, o);
        }
    }
    std::string choice;
    for (const std::string& a : anchors)
        choice += option(a, a == first.anchor);
    return "<p class=\"filters bd-choice\"><label>Anchor <select id=\"bd-anchor\">" + choice +
           "</select></label> <label>Metric <select id=\"bd-metric\">" + metrics + "</select></label></p>\n" +
           "<div id=\"bd-shown\">" + pair_html(*r, first) + "</div>\n" + json_script("bd-tables", json::write(pairs));
}

} // namespace tarvelon::lab::page
