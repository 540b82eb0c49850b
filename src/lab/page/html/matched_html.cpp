/*
 * Makes the Matched section by parsing the rows, computing the table, writing it as CSV and
 * reading that back with parse_csv() into cells. If the rows cannot be parsed or no table can be
 * made, a paragraph with the reason is returned instead.
 */
#include "lab/page/html/matched_html.hpp"

#include "lab/analysis/markup.hpp"
#include "lab/analysis/matched.hpp"
#include "lab/page/html/html.hpp"
#include "lab/results/read/results_read.hpp"

#include <variant>

namespace tarvelon::lab::page {

std::string matched_html(const std::string& results_json, const std::string& anchor)
{
    const results::Read read = results::parse_json(results_json, "the rows");
    if (const auto* e = std::get_if<results::Error>(&read))
        return "<p class=\"note\">" + escape_markup(e->message()) + "</p>\n";
    const auto made = matched::table(std::get<results::Results>(read), {anchor, {}});
    if (const auto* why = std::get_if<std::string>(&made))
        return "<p class=\"note\">" + escape_markup(*why) + "</p>\n";
    // The command's CSV as it is, so that a cell reads as the file does.
    const auto lines = parse_csv(matched::table_csv(std::get<matched::Table>(made)));
    std::string t = "<div class=\"scroll\"><table id=\"matched-table\" class=\"plain\"><thead><tr>";
    for (std::size_t r = 0; r < lines.size(); ++r) {
        if (r == 1)
            t += "</tr></thead><tbody>\n<tr>";
        else if (r > 1)
            t += "<tr>";
        for (const auto& f : lines[r])
            t += (r ? "<td>" : "<th>") + escape_markup(f) + (r ? "</td>" : "</th>");
        if (r)
            t += "</tr>\n";
    }
    // With no line after the header the loop did not close the head, so it is closed here.
    t += std::string(lines.size() > 1 ? "" : "</tr></thead><tbody>") + "</tbody></table></div>\n";
    // This note follows the table and does not replace it.
    if (const std::string why = matched::nothing_to_compare(std::get<matched::Table>(made)); !why.empty())
        t += "<p class=\"note\">" + escape_markup(why) + "</p>\n";
    return t;
}

} // namespace tarvelon::lab::page
