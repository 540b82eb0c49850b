// The forms of the lab's rows: the text of `run` and `compare`, and the
// sweep's table, CSV and JSON from one column definition (columns() in
// results.cpp): a column is added there, once, for all three.
#pragma once

#include "lab/metrics/metrics.hpp"
#include "lab/results/row.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include <string>
#include <vector>

namespace tarvelon::lab {

// "scheme s2", "jpeg q75", "jxl q50 effort=9", "png level=9".
[[nodiscard]] std::string setting_name(const PairReport& r);

// What a row's setting is followed by in a later generation: ", generation
// 2"; empty for the first, whose row reads as before there were generations.
[[nodiscard]] std::string generation_suffix(std::uint32_t generation);

// A column's value in the row (as its JSON has it, every digit), when it is
// a number: the columns a --target can aim at.
[[nodiscard]] std::optional<double> column_number(const PairReport& r, const std::string& column);

// The one line a failed row is said in: "PICTURE at factor 1: ..." or
// "PICTURE with jpeg q75: ..." (", generation 2" after the setting of a later one).
[[nodiscard]] std::string failure_line(const PairReport& r);

// The metrics between two pictures of one size, without a scheme run.
[[nodiscard]] std::string metrics_text(const Metrics& m);
[[nodiscard]] std::string metrics_json_fields(const Metrics& m);
// {"width": W, "height": H, the metrics' fields} and a line end, as compare --json prints it.
[[nodiscard]] std::string metrics_json(const Metrics& m, std::uint32_t width, std::uint32_t height);

[[nodiscard]] std::string run_text(const PairReport& r);
[[nodiscard]] std::string run_json(const PairReport& r);

// The sweep's columns, in one definition for the table, the CSV and the JSON.
// The table leaves out a few (the setting is one column there, with the
// options; the note is the files' only) and the Butteraugli columns unless
// they were asked for. Its columns are as wide as their widest cell, a
// picture's name elided in the middle beyond `widest_picture` characters.
constexpr std::size_t widest_picture = 40;
[[nodiscard]] std::string table(const std::vector<PairReport>& rows, bool butteraugli);
[[nodiscard]] std::string csv_header();
// A column's name with what the table calls it, when that says more:
// "butteraugli: Butteraugli (max)"; the name alone otherwise.
[[nodiscard]] std::string column_title(const std::string& name);
// The columns that hold times and speeds, the only ones that differ from one
// run to the next: rows are compared on every column but these.
[[nodiscard]] std::vector<std::string> timing_columns();
[[nodiscard]] std::string csv_row(const PairReport& r);
// The row's CSV fields, in the CSV's order, as the table shows them (fewer
// decimals), for the report's page.
[[nodiscard]] std::vector<std::string> shown_fields(const PairReport& r);
[[nodiscard]] std::string json_array(const std::vector<PairReport>& rows);
// rows_value()'s value (with any column added to it) as json_array() writes it.
[[nodiscard]] std::string json_array_text(const nlohmann::ordered_json& rows);
// The rows as the JSON file holds them, one object a row.
[[nodiscard]] nlohmann::ordered_json rows_value(const std::vector<PairReport>& rows);

// A CSV field: in double quotes (its quotes doubled) when it holds a comma,
// a quote or a line break.
[[nodiscard]] std::string csv_field(const std::string& s);
[[nodiscard]] std::string json_string(const std::string& s);
// A number as JSON: null when not finite (infinite PSNR of identical samples).
[[nodiscard]] std::string json_number(double v);
// A number as text: "inf" for identical samples.
[[nodiscard]] std::string text_number(double v, int decimals);

} // namespace tarvelon::lab
