// What the commands of tarvelon-lab share: their exit statuses, the one line
// a failure is said in, and the shape main dispatches on. Each command lives
// in a file of its own in this folder (run.cpp, sweep.cpp, compare.cpp,
// report.cpp) with its options and its body, and puts itself on the command
// line through its add_NAME(app); main lists those and runs the parsed one.
// Helpers that several commands use sit beside them, each in a file named for
// what it does (files, pictures_in, keep, settings, progress).
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace tarvelon::lab::commands {

enum Status : int {
    status_done = 0,
    status_pair_failed = 1, // some pair of a sweep failed; the rest ran
    status_input = 2,       // usage, or a picture that cannot be read or coded
    status_output = 3,      // an output file cannot be written
    status_output_cut = 4,  // standard output was closed (EPIPE); the files were written
};

// One line on standard error: "tarvelon-lab: LINE".
void say(const std::string& line);

// A command on the command line: its subcommand, and what runs the command
// once the command line has been parsed into its options.
struct Command {
    CLI::App* cli;
    std::function<int()> run;
};

} // namespace tarvelon::lab::commands
