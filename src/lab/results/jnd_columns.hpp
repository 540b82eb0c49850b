// A report's rows with a subjective study's values beside them: each row's
// place on the study's joint JND scale (tarvelon-lab scale) and its 95 %
// interval, as three columns after the lab's own, empty for a row the study
// did not show.
#pragma once

#include "lab/results/row.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

struct RowJnd {
    double jnd = 0;
    std::optional<double> low, high; // none where too few resamples reach it
};

// Parallel to the rows; empty when there is no study, and the forms are then
// those of results.hpp, byte for byte.
using RowJnds = std::vector<std::optional<RowJnd>>;

inline constexpr const char* jnd_columns[] = {"jnd", "jnd_low", "jnd_high"};

[[nodiscard]] std::string csv_of(const std::vector<PairReport>& rows, const RowJnds& jnd);
// Each row's CSV fields as the table shows them (results.hpp's shown_fields).
[[nodiscard]] std::vector<std::vector<std::string>> shown_of(const std::vector<PairReport>& rows, const RowJnds& jnd);
[[nodiscard]] std::string json_of(const std::vector<PairReport>& rows, const RowJnds& jnd);

} // namespace tarvelon::lab
