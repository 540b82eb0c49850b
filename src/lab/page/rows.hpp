// Where the report's rows come from: the sweep, planned, then run with a sink
// that sees each row's pictures while they are at hand.
#pragma once

#include "imageio/picture.hpp"
#include "lab/page/report.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::page {

struct RowPlan {
    std::vector<std::string> pictures; // after folders are listed
    std::vector<std::uint16_t> factors;
    unsigned jobs = 0;
};

// Nothing, with the reason in `problem`, on a usage error.
[[nodiscard]] std::optional<RowPlan> plan_rows(const ReportArgs& args, std::string& problem);

struct Row {
    std::size_t picture = 0;
    std::string label; // "factor 2"
    std::string error; // empty when the row ran
    int max_error = 0;
};

struct Rows {
    std::vector<std::string> unreadable; // per picture: why it cannot be read, or empty
    std::vector<Row> rows;               // in the CSV's order
    std::string csv, json, charts;
};

// Called from the sweep's threads, once per row, with the row's index, the
// picture and (when the row ran) its reconstruction.
using RowSink = std::function<void(std::size_t row, const imageio::Picture& original,
                                   const imageio::Picture* reconstruction)>;

// Each row is reported on `say` when it fails.
[[nodiscard]] Rows run_rows(const RowPlan& plan, const RowSink& sink,
                            const std::function<void(const std::string&)>& say);

} // namespace tarvelon::lab::page
