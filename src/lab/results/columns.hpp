// The one definition of a row's columns, which the table, the CSV, the JSON
// and the report's page all follow, and the number forms they share. Inside
// results/ only: the rest of the lab takes the forms from results.hpp.
#pragma once

#include "lab/results/row.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::results_columns {

// Channels in reading order; the buffer holds them blue, green, red.
inline constexpr struct {
    const char* name;
    const char* column;
    std::size_t index;
} channels[] = {{"red", "psnr_red", 2}, {"green", "psnr_green", 1}, {"blue", "psnr_blue", 0}};

inline std::string fixed(double v, int decimals)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

struct Column {
    const char* name;    // in the CSV and the JSON; nullptr for the table's own
    std::string text;    // for the CSV, and the table unless `shown` says otherwise
    std::string json;    // for the JSON
    const char* heading; // in the table; nullptr for the files' only
    int width;           // in the table, at least; negative: aligned left
    bool butteraugli = false; // in the table only when asked for
    std::optional<std::string> shown{}; // for the table and the report's page: fewer decimals
    // A time or a speed: the only values that differ from one run to the
    // next (timing_columns() names them, for comparing rows without them).
    bool timing = false;
};

inline std::string butteraugli_text(double v)
{
    return fixed(v, 4);
}

[[nodiscard]] std::vector<Column> columns(const PairReport& r);

} // namespace tarvelon::lab::results_columns
