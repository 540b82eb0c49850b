// The outputs a command is about to write, checked together before any work
// starts: no two of them name one file (one would silently replace the
// other), none lies inside the folder a report replaces whole, and every one
// has a folder that takes files.
#pragma once

#include <string>
#include <vector>

namespace tarvelon::lab::commands {

enum class OutputKind {
    file,   // --csv, --out, ...
    kept,   // a --keep file: its folder may be made by the run
    folder, // --keep's folder itself
    report, // a report's folder: replaced whole, so nothing else may be in it
};

struct Output {
    std::string option; // as the line names it: "--csv", "--keep"
    std::string path;
    OutputKind kind = OutputKind::file;
};

// Two outputs are one file when the system says so (device and inode, links
// followed) or, for names not there yet, when their paths resolve alike.
// Devices and FIFOs are written in place, never replaced, and may be named
// twice. The status to end with (and said in one line) when the plan cannot
// be written: status_input for outputs that name one file or lie in a
// report's folder, status_output for a folder that takes no file; 0 when it can.
[[nodiscard]] int check_outputs(const std::vector<Output>& outputs);

} // namespace tarvelon::lab::commands
