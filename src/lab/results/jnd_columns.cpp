/*
 * Adds three study values to each row in the CSV, the table fields and the JSON, by extending what
 * the plain row functions return. Rows and study values are matched by index, and an empty study
 * leaves the plain output untouched.
 */
#include "lab/results/jnd_columns.hpp"

#include "lab/json/json.hpp"
#include "lab/results/results.hpp"

#include <array>

namespace tarvelon::lab {

namespace {

// The three values, or nothing for a row the study did not show.
std::array<std::optional<double>, 3> values(const RowJnds& jnd, std::size_t i)
{
    // A study list shorter than the rows is fine: the rest count as not shown. The empty braces
    // give three unset optionals.
    if (i >= jnd.size() || !jnd[i])
        return {};
    return {jnd[i]->jnd, jnd[i]->low, jnd[i]->high};
}

} // namespace

std::string csv_of(const std::vector<PairReport>& rows, const RowJnds& jnd)
{
    std::string out = csv_header();
    if (!jnd.empty()) {
        // Takes off the line break so that the new names join the same line.
        out.pop_back();
        for (const char* c : jnd_columns) {
            out += ',';
            out += c;
        }
        out += "\n";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string line = csv_row(rows[i]);
        if (!jnd.empty()) {
            line.pop_back();
            for (const auto& v : values(jnd, i)) {
                // The comma is written even without a value, so each row keeps as many fields as
                // the header.
                line += ',';
                if (v)
                    line += text_number(*v, 6);
            }
            line += "\n";
        }
        out += line;
    }
    return out;
}

std::vector<std::vector<std::string>> shown_of(const std::vector<PairReport>& rows, const RowJnds& jnd)
{
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.push_back(shown_fields(rows[i]));
        if (!jnd.empty())
            for (const auto& v : values(jnd, i))
                out.back().push_back(v ? text_number(*v, 2) : std::string());
    }
    return out;
}

std::string json_of(const std::vector<PairReport>& rows, const RowJnds& jnd)
{
    if (jnd.empty())
        return json_array(rows);
    json::Json all = rows_value(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto v = values(jnd, i);
        // Position k in the array must match the order of jnd_columns.
        for (std::size_t k = 0; k < v.size(); ++k)
            all[i][jnd_columns[k]] = v[k] ? json::Json(*v[k]) : json::Json(nullptr);
    }
    return json_array_text(all);
}

} // namespace tarvelon::lab
