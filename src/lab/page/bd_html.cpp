/*
 * Turns the rows of a results file into an HTML fragment with the BD comparison. bd_html parses
 * the rows, picks the anchor and has bd::table compute once; that one result is then laid out
 * twice, first its mean rows and then, folded away, the single pictures. table_of writes the
 * headings and rows_of the rows, and both must get the same pictures flag or the columns no longer
 * match. Names and messages pass through escape_markup before they enter the markup.
 */
#include "lab/page/bd_html.hpp"

#include "lab/analysis/bd_table.hpp"
#include "lab/analysis/markup.hpp"
#include "lab/analysis/summary.hpp"

#include <cstdio>

namespace tarvelon::lab::page {
namespace {

std::string cell(const bd::Delta& d, int decimals)
{
    // A missing value still gives a cell, so that the columns after it stay in place.
    if (!d.value)
        return "<td class=\"number\"></td>";
    char b[32];
    // The sign is always written: -12.5 with 2 decimals gives "-12.50", and 0.5 with 3 gives
    // "+0.500".
    std::snprintf(b, sizeof b, "%+.*f", decimals, *d.value);
    return std::string("<td class=\"number\">") + b + "</td>";
}

std::string number_cell(const std::optional<double>& v, int decimals)
{
    // cell reads only the value, so the note stays empty.
    return cell({v, ""}, decimals);
}

// The means' spread: the median, the 95 % interval of the mean and the wins,
// of BD-rate; empty cells on the mean curves' rows.
std::string spread_cells(const bd::TableRow& r)
{
    // Three cells here too, one for each heading that table_of adds when pictures is false.
    if (r.kind != bd::TableRow::Kind::mean)
        return "<td class=\"number\"></td><td class=\"number\"></td><td class=\"number\"></td>";
    std::string ci;
    // Without an interval ci stays empty and so does its cell; -3.2 and 1.25 give "-3.20 to
    // +1.25".
    if (const auto& i = r.rate_spread.interval) {
        char b[64];
        std::snprintf(b, sizeof b, "%+.2f to %+.2f", i->low, i->high);
        ci = b;
    }
    return number_cell(r.rate_spread.median, 2) + "<td class=\"number\">" + ci + "</td><td class=\"number\">" +
           std::to_string(r.wins) + " of " + std::to_string(r.counted) + "</td>";
}

std::string rows_of(const bd::Table& t, bool pictures)
{
    std::string s;
    for (const bd::TableRow& r : t.rows) {
        // With pictures set only picture rows pass, otherwise only the others, so each row lands
        // in exactly one of the two tables.
        if ((r.kind == bd::TableRow::Kind::picture) != pictures)
            continue;
        const std::string what = r.kind == bd::TableRow::Kind::picture ? r.picture
                                 : r.kind == bd::TableRow::Kind::mean  ? "mean of the pictures"
                                                                       : "mean curves";
        s += "<tr><td>" + escape_markup(r.curve) + "</td><td>" + escape_markup(what) + "</td>" + cell(r.rate, 2) +
             (pictures ? "" : spread_cells(r)) + cell(r.metric, 3) + "<td>" + escape_markup(bd::row_note(r)) +
             "</td></tr>\n";
    }
    return s;
}

std::string table_of(const bd::Table& t, bool pictures)
{
    const std::string spread =
        pictures ? "" : "<th>median %</th><th>95 % CI of the mean</th><th>wins</th>";
    // Five columns for pictures, eight with the spread. "BD-PSNR dB" is fixed text, like the PSNR
    // in bd_html's paragraph; another metric would need both changed.
    return "<table class=\"bd\"><thead><tr><th>curve</th><th>over</th><th>BD-rate %</th>" + spread +
           "<th>BD-PSNR dB</th><th>note</th></tr></thead>\n<tbody>\n" + rows_of(t, pictures) + "</tbody></table>\n";
}

} // namespace

std::string bd_html(const std::string& results_json)
{
    const auto read = results::parse_json(results_json, "results.json");
    const auto* r = std::get_if<results::Results>(&read);
    if (!r)
        return "<p class=\"hint\">No BD table: " + escape_markup(std::get<results::Error>(read).message()) + "</p>\n";
    bd::TableOptions o;
    // jpeg is the usual anchor; without it, the first codec the rows have.
    std::string first;
    bool jpeg = false;
    for (const auto& row : r->rows)
        if (const auto k = summary::key_of(row); k && k->setting_column == "quality") {
            // The codec is the name up to the first space: "jpeg subsampling=444" counts as jpeg.
            // Without a space find gives npos and substr takes the whole name.
            const std::string codec = k->curve.substr(0, k->curve.find(' '));
            jpeg = jpeg || codec == "jpeg";
            // The whole curve name is kept, settings included, not just the codec.
            if (first.empty())
                first = k->curve;
        }
    // With no usable row first is empty, the default anchor stays, and bd::table decides what
    // comes of it.
    if (!jpeg && !first.empty())
        o.anchor = first;
    const auto t = bd::table(*r, o);
    if (const auto* why = std::get_if<std::string>(&t))
        return "<p class=\"hint\">No BD table: " + escape_markup(*why) + "</p>\n";
    const auto& table = std::get<bd::Table>(t);
    // Anchor, method and resamples are read from the same options the table was made with, so the
    // paragraph cannot disagree with the numbers below it.
    return "<p class=\"hint\">Against " + escape_markup(o.anchor) + ", in PSNR, by " +
           escape_markup(std::string(bd::method_name(o.method))) +
           " over the curves' overlap: a negative BD-rate needs fewer bits than " + escape_markup(o.anchor) +
           " for the same PSNR; the median, the 95 % confidence interval of the mean (by " +
           std::to_string(o.resamples) +
           " bootstrap resamples of the pictures) and the wins (pictures with a negative BD-rate) are of "
           "BD-rate.</p>\n" + table_of(table, false) +
           "<details><summary>Each picture</summary>\n" + table_of(table, true) + "</details>\n";
}

} // namespace tarvelon::lab::page
