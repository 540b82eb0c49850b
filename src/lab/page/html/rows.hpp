// The report's rows: the sweep's, with the files the sweep command writes
// from them (the same bytes), and what the page needs to know of each row.
#pragma once

#include "lab/page/study_values.hpp"
#include "lab/run/sweep/sweep.hpp"
#include "lab/run/targets/targets.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvelon::lab::page {

struct Row {
    std::size_t picture = 0;
    std::size_t index = 0; // in the whole run: what its pictures are named by
    std::string label; // "scheme s2", "jpeg q50"
    std::string error; // empty when the row ran
    int max_error = 0;
    bool pictured = true; // its reconstruction is beside the page (a target's row's is not)
    bool scheme = false;  // a scheme row, whose picture the page makes itself
    std::uint16_t factor = 0;
    std::uint32_t generation = 1;
};

struct Rows {
    std::vector<Row> rows; // in the CSV's order
    std::string csv, json;
    std::string charts; // what the RD plot draws, as JSON (lab/plot.hpp), for the page to draw
    std::string generations; // the generations chart's JSON (lab/analysis/generations.hpp); empty with none
    std::vector<std::vector<std::string>> shown; // each row's CSV fields as the table shows them
};

// Runs the plan through the sweep; `sink` sees each row's pictures as the row
// completes, and each failed row is one call of `say`; then the searches of
// `targets`, whose rows follow (with no pictures). With `kept`, the rows
// themselves are handed back too. With `study`, its values are the rows'
// JND columns and panel (study_values.hpp).
[[nodiscard]] Rows run_rows(const SweepPlan& plan, const std::vector<Target>& targets, const RowSink& sink,
                            const std::function<void(const std::string&)>& say,
                            std::vector<PairReport>* kept = nullptr, const StudyValues* study = nullptr);

// The same of rows at hand: `indices` their places in the whole run,
// `pictures` the picture of each (past `indices`: a target's row, with no
// picture of its own); `unread` tells the pictures that could not be read
// (whose failure was said once already).
[[nodiscard]] Rows rows_of(const std::vector<PairReport>& reports, const std::vector<std::size_t>& indices,
                           const std::vector<std::size_t>& pictures, const std::function<bool(std::size_t)>& unread,
                           const std::function<void(const std::string&)>& say, const StudyValues* study = nullptr);

} // namespace tarvelon::lab::page
