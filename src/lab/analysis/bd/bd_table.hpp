// The BD table of a set of results: every curve (each codec, and the scheme)
// against an anchor, per picture, as the mean of the pictures' values, and
// between the mean curves. The rows are data (for the report's page) and have
// a text, CSV and JSON form.
#pragma once

#include "lab/analysis/bd/bd.hpp"
#include "lab/analysis/stats/bootstrap.hpp"
#include "lab/results/read/results_read.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvelon::lab::bd {

// A metric by its name on the command line: the column it reads and its
// direction.
struct Metric {
    std::string name;   // psnr, ssim, msssim, butteraugli, ssimulacra2, psnr_y, psnr_yuv, ciede2000, jnd
    std::string column; // the results' column
    bool lower_is_better = false;
};

[[nodiscard]] std::optional<Metric> parse_metric(std::string_view name);
[[nodiscard]] const std::vector<std::string>& metric_names();

struct TableOptions {
    std::string anchor = "jpeg";
    Metric metric = *parse_metric("psnr");
    Method method = Method::pchip;
    // The bootstrap's resamples for the mean's 95 % interval; 0: no interval.
    std::size_t resamples = 10000;
};

// How a curve's per-picture values spread, on its mean's row: their median,
// the 95 % confidence interval of their mean (percentile bootstrap over the
// pictures) and, of BD-rate, the pictures it is negative in.
struct Spread {
    std::optional<double> median;
    std::optional<stats::Interval> interval;
};

struct TableRow {
    enum class Kind { picture, mean, mean_curve };
    std::string curve; // the test curve: "webp", "scheme", "jxl effort=9"
    Kind kind = Kind::picture;
    std::string picture; // a picture's row only
    Delta rate;          // BD-rate, %
    Delta metric;        // BD-metric, in the metric's units
    // The mean's row only (empty when the mean is): the spread of each, the
    // pictures whose BD-rate is negative of those that have one, and why
    // there is no interval where the mean has one, or no median or interval
    // where their arithmetic overflows a double.
    Spread rate_spread, metric_spread;
    std::size_t wins = 0, counted = 0;
    std::string interval_note;
};

struct Table {
    TableOptions options;
    std::vector<TableRow> rows; // per curve: its pictures, the mean, the mean curve
};

// The table, or the one line that says why there is none: results that are
// not the lab's (a column missing), no row of the anchor, no row with a value
// of the metric.
[[nodiscard]] std::variant<Table, std::string> table(const results::Results& r, const TableOptions& o);

// One note for a row's two deltas: the same reason once, or both named; then
// why the mean has no interval.
[[nodiscard]] std::string row_note(const TableRow& row);

// Why a table has no rows (no curve but the anchor's), in one line; empty
// when it has some.
[[nodiscard]] std::string nothing_to_compare(const Table& t);

[[nodiscard]] std::string table_text(const Table& t);
[[nodiscard]] std::string table_csv(const Table& t);
[[nodiscard]] std::string table_json(const Table& t);

} // namespace tarvelon::lab::bd
