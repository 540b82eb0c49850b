// What the commands of tarvelon-lab share: their exit statuses, the one line
// a failure is said in, the plan a command's options are checked into, and
// the shape main dispatches on. Each command reads as parse, plan, run: its
// file in commands/ puts its options on the command line (add_NAME(app)) and
// runs its plan; its NAME_plan.* here turns the options into that plan, every
// check made before anything runs, or refuses them in one line. Main lists
// the commands and runs the parsed one. Helpers that several commands use sit
// beside them, each in a file named for what it does (settings, targets_given,
// curves, progress).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>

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

// Options a command refuses: the status it ends with, its one line said.
struct Refused {
    int status = status_input;
};

// A command's options checked: the plan it runs, or why it does not.
template <class Plan>
using Planned = std::variant<Plan, Refused>;

// The plan run, or the refusal's status.
template <class Plan, class Run>
[[nodiscard]] int run_planned(Planned<Plan>&& planned, Run&& run)
{
    if (auto* plan = std::get_if<Plan>(&planned))
        return std::forward<Run>(run)(*plan);
    return std::get<Refused>(planned).status;
}

// A command on the command line: its subcommand, and what runs the command
// once the command line has been parsed into its options.
struct Command {
    CLI::App* cli;
    std::function<int()> run;
};

} // namespace tarvelon::lab::commands
