// The one line a command's failure is said in.
#include "lab/cli/command.hpp"

#include <cstdio>

namespace tarvelon::lab::commands {

void say(const std::string& line)
{
    std::fprintf(stderr, "tarvelon-lab: %s\n", line.c_str());
}

} // namespace tarvelon::lab::commands
