// tarvelon-lab bd: the BD table of a results file (the lab's CSV or JSON):
// every codec and the scheme against an anchor, per picture and over the
// pictures; the table on standard output, and its CSV and JSON when asked.
#pragma once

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

[[nodiscard]] int bd_command(const BdOptions& options);
[[nodiscard]] Command add_bd(CLI::App& app);

} // namespace tarvelon::lab::commands
