// The generations chart's data (sweep --generations): how each setting's
// distortion from the original grows as its own reconstruction is coded
// again, generation after generation.
#pragma once

#include "lab/results/row.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvelon::lab {

struct GenerationSeries {
    std::string name;   // the setting as the rows name it: "jpeg q50", "jxl q50 effort=9", "scheme s2"
    std::string colour; // its codec's (with its options), as in the RD charts
    // Parallel to GenerationsChart::columns: (k, the mean over the pictures
    // of generation k's rows that ran and have a finite value), k ascending.
    std::vector<std::vector<std::pair<std::uint32_t, double>>> means;
};

struct GenerationsChart {
    // psnr, ssim, msssim_db, then butteraugli_3norm when the rows have it.
    std::vector<std::string> columns;
    std::vector<GenerationSeries> series; // in the order the rows first show them
};

// Nothing (no columns, no series) when no row is past generation 1.
[[nodiscard]] GenerationsChart generations_chart(const std::vector<PairReport>& rows);

// {"columns": [...], "series": [[name, colour, [[[k, mean], ...], ...one a column]], ...]}.
[[nodiscard]] std::string generations_chart_json(const GenerationsChart& chart);

} // namespace tarvelon::lab
