// tarvelon-lab cache: its command-line options, and its plan run.
#include "lab/commands/cache.hpp"

#include "lab/cli/cache_plan.hpp"
#include "lab/outputs/files.hpp"
#include "lab/run/cache.hpp"

#include <CLI/CLI.hpp>

#include <memory>

namespace tarvelon::lab::commands {

namespace {

int cache_command(const CheckedCache& o)
{
    const std::string& dir = o.dir;
    if (o.clear) {
        // Counted before the clearing, since the removed entries can't be counted afterwards.
        const CacheStats had = cache_stats(dir);
        std::string why;
        // On failure only the reason is said: the count taken above would claim removals that may
        // not have happened.
        if (!clear_cache(dir, why)) {
            say(why);
            return status_output;
        }
        return print("removed " + std::to_string(had.entries) + " entries\nothers " + std::to_string(had.others) +
                     "\n")
                   ? status_done
                   : stdout_failed();
    }
    // "others": what the folder holds that is not the lab's, left alone.
    const CacheStats s = cache_stats(dir);
    return print("entries " + std::to_string(s.entries) + "\nbytes " + std::to_string(s.bytes) + "\nothers " +
                 std::to_string(s.others) + "\n")
               ? status_done
               : stdout_failed();
}

} // namespace

Command add_cache(CLI::App& app)
{
    // Held by the callback too, as the options write into these fields after this function has
    // returned.
    auto o = std::make_shared<CacheOptions>();
    auto* cmd = app.add_subcommand("cache", "Show or empty a folder of rows kept by sweep --cache");
    auto* stats = cmd->add_option("--stats", o->stats, "Print the entries the folder holds and their bytes");
    auto* clear = cmd->add_option("--clear", o->clear, "Remove every entry of the folder (and nothing else)");
    // With the count required below, exactly one of the two must be given: both together exclude
    // each other, and neither falls short of one. cache_command relies on this, having a single
    // folder and a single `clear` to go by.
    stats->excludes(clear);
    cmd->require_option(1);
    return {cmd, [o] { return run_planned(plan_cache(*o), cache_command); }};
}

} // namespace tarvelon::lab::commands
