// tarvelon-lab: numbers, sweeps and pictures of what the spreading scheme
// does. Main builds the command line and runs the command given; each
// command is a file of its own in commands/.
#include "lab/commands/bd.hpp"
#include "lab/commands/cache.hpp"
#include "lab/commands/compare.hpp"
#include "lab/commands/matched.hpp"
#include "lab/commands/merge.hpp"
#include "lab/commands/report.hpp"
#include "lab/commands/run.hpp"
#include "lab/commands/scale.hpp"
#include "lab/commands/study.hpp"
#include "lab/commands/sweep.hpp"
#include "lab/outputs/files.hpp"
#include "lab/version.hpp"
#include "platform/temp_files.hpp"

#include <CLI/CLI.hpp>

#include <csignal>
#include <new>
#include <string>
#include <vector>

namespace commands = tarvelon::lab::commands;

int main(int argc, char** argv)
{
    // A file size limit then fails the write (status 3, the new file removed)
    // instead of killing the program half-way with the new file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed standard output is a failed write (EPIPE) to stop printing
    // at, not the end of the run: the files are still written.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread: an interrupted run leaves none of its temporary files.
    tarvelon::platform::remove_temporaries_on_signals();
    CLI::App app{"tarvelon-lab: measures what the spreading scheme does to pictures"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("tarvelon-lab ") + tarvelon::lab::version);

    // In the order --help lists them.
    const std::vector<commands::Command> all{
        commands::add_run(app),
        commands::add_sweep(app),
        commands::add_compare(app),
        commands::add_report(app),
        commands::add_merge(app),
        commands::add_bd(app),
        commands::add_matched(app),
        commands::add_cache(app),
        commands::add_study(app),
        commands::add_scale(app),
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return commands::print(std::string(e.what()) + "\n") ? commands::status_done : commands::stdout_failed();
    } catch (const CLI::ParseError& e) {
        commands::say(std::string(e.what()) + " (see --help)");
        return commands::status_input;
    }

    // What a command does not check itself (an output too large to make,
    // say) ends as a failure in one line, never as an abort.
    try {
        for (const auto& command : all)
            if (command.cli->parsed())
                return command.run();
    } catch (const std::bad_alloc&) {
        commands::say("out of memory");
        return commands::status_input;
    }
    return commands::status_input; // not reached: one command is required
}
