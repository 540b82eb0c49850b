// A row of the lab back from its JSON form (a journal's line, a row of a JSON
// results file), whole: the CSV, the table and the JSON written from it again
// are byte for byte those of the row it was written from. A row's identity
// (its picture and setting) from any of its forms, CSV included.
#pragma once

#include "lab/results/results.hpp"
#include "lab/results/read/results_read.hpp"
#include "lab/results/row.hpp"

#include <optional>
#include <string>

namespace tarvelon::lab {

// The row as one JSON object on one line, without its line end.
[[nodiscard]] std::string row_json(const PairReport& r);

// Nothing, with the reason in `why`, when a column is missing or holds what
// the lab does not write there.
[[nodiscard]] std::optional<PairReport> row_from_json(const results::Record& rec, std::string& why);

// "PICTURE with jpeg q50" or "PICTURE at factor 2": the pair a row measures,
// the same from its CSV and its JSON form (and from the PairReport), and as
// row_plan's planned_pairs names the rows of a plan. (A setting with more to
// it than a codec and a quality needs that in all of them.)
[[nodiscard]] std::string pair_name(const results::Record& rec);
[[nodiscard]] std::string pair_name(const PairReport& r);

} // namespace tarvelon::lab
