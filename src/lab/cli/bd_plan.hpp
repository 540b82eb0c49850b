// bd's options, and the plan they are checked into before the results file
// is read: the table's settings and the files to write.
#pragma once

#include "lab/analysis/bd/bd_table.hpp"
#include "lab/cli/command.hpp"

#include <cstddef>
#include <string>

namespace tarvelon::lab::commands {

struct BdOptions {
    std::string results; // the file read
    std::string anchor = "jpeg";
    std::string metric = "psnr";
    std::string method = "pchip";
    std::size_t resamples = 10000; // the BD means' bootstrap; 0: no interval
    std::string csv, json; // the files to write, when given
};

struct CheckedBd {
    BdOptions options; // as given
    bd::TableOptions table; // the anchor, metric, method and resamples
};

// --csv and --json neither the results file nor files that cannot be written.
[[nodiscard]] Planned<CheckedBd> plan_bd(const BdOptions& options);

} // namespace tarvelon::lab::commands
