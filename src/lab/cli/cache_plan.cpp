/*
 * Takes the folder from whichever option is filled and refuses it unless it is a directory.
 */
#include "lab/cli/cache_plan.hpp"

#include <filesystem>
#include <system_error>

namespace tarvelon::lab::commands {

Planned<CheckedCache> plan_cache(const CacheOptions& o)
{
    CheckedCache c{o.stats.empty() ? o.clear : o.stats, !o.clear.empty()};
    std::error_code ec;
    // With ec a failed lookup comes back as false instead of throwing.
    if (!std::filesystem::is_directory(c.dir, ec)) {
        say(c.dir + ": no such cache folder");
        return Refused{};
    }
    return c;
}

} // namespace tarvelon::lab::commands
