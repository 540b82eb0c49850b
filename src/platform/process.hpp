// Running another program and waiting for it, safely from any of many
// threads: no shell (the argument vector is executed as it is), standard
// input empty, standard output and error captured together with only their
// last bytes kept, the program in a process group of its own, and that whole
// group killed when the program outlives its time or leaves children behind.
// POSIX only.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace tarvelon::platform {

struct ProcessEnd {
    enum class How {
        exited,      // `code` is its exit status
        signalled,   // `code` is the signal that ended it
        timed_out,   // it ran past its time and was killed with its group
        not_started, // `code` is the errno of the failed start
    } how = How::not_started;
    int code = 0;
    // The last bytes (at most `keep`) it wrote to standard output and error.
    std::string output;
};

// Runs the executable at `program` (a path; see find_program) with
// `arguments` (argv[0] first) in `folder`, for at most `seconds`, and waits
// for it and for every process left in its group. The signals the caller
// blocks or ignores are the program's defaults again; no descriptor but the
// three standard ones reaches it. `group`, when given, holds the program's
// process group while it may be killed, 0 otherwise: for the clean-up of a
// run a signal ends (temp_files.hpp) to kill too.
[[nodiscard]] ProcessEnd run_process(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& folder, double seconds, std::size_t keep = 64 * 1024,
                                     std::atomic<int>* group = nullptr);

// The executable a command's first word names: itself (made absolute) when
// it has a slash, else the first executable file of that name on $PATH;
// empty when there is none.
[[nodiscard]] std::string find_program(const std::string& name);

// The last line of a program's output with text in it, without its line end.
[[nodiscard]] std::string last_line(const std::string& output);

} // namespace tarvelon::platform
