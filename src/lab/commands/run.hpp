// tarvelon-lab run: one picture through the scheme at one factor, and its
// metrics as text or JSON.
#pragma once

#include "lab/cli/command.hpp"

#include <optional>
#include <string>

namespace tarvelon::lab::commands {

struct RunOptions {
    std::string picture;
    std::string factor = "2";
    std::string out; // the reconstruction, when given
    bool json = false;
    bool butteraugli = false;
    std::optional<std::string> metrics; // --metrics as given
    std::string scheme_coder = "effort=7"; // KEY=VALUE[,...], as given
    unsigned repeat = 1; // the coding, for the median of its timings
};

[[nodiscard]] int run_command(const RunOptions& options);
[[nodiscard]] Command add_run(CLI::App& app);

} // namespace tarvelon::lab::commands
