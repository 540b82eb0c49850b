// Runs the built console in a fresh temporary folder with given standard
// input, arguments and files, and collects what it leaves behind.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace driver {

// A signal sent to the console once `when` (asked every millisecond with the
// folder) says so.
struct Interrupt {
    int signal;
    std::function<bool(const std::filesystem::path&)> when;
};

struct Invocation {
    std::vector<std::string> args{};      // after the program name
    std::string input{};                  // standard input
    std::optional<std::string> test_bmp{}; // contents of "test.bmp", when there is one
    // Called with the folder before the run, for links, folders and the like.
    std::function<void(const std::filesystem::path&)> setup{};
    std::optional<unsigned long long> file_size_limit{}; // RLIMIT_FSIZE (SIGXFSZ as the console sets it, but at 0)
    std::optional<unsigned long long> process_limit{};   // RLIMIT_NPROC, as limit_processes sets it
    // How many of the CPUs this process may run on the console may use (its
    // CPU affinity, set before it starts): the first ones. All when not given.
    std::optional<int> cpus{};
    bool close_stdout = false;           // its reader gone before the console starts
    std::optional<Interrupt> interrupt{};
    // Runs in this folder, which stays, rather than in a fresh one.
    std::optional<std::filesystem::path> folder{};
};

// In a child between fork and exec: at most `n` processes and threads for
// its user, so that a thread it asks for beyond them cannot start (as
// `prlimit --nproc` gives it). Root is not bound by the limit, so a child of
// root first becomes a user of its own (of no other process), which must
// then be able to write where it runs. False when a call fails.
bool limit_processes(unsigned long long n);

// The CPUs this process may run on.
int usable_cpus();

struct Result {
    int status = -1; // exit status; -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    std::optional<std::string> out_bmp; // contents of "out.bmp", when it is a regular file
    std::vector<std::string> files;     // the names in the folder afterwards, sorted
    bool timed_out = false;
    bool interrupted = false;           // the interrupt was sent
};

Result run_console(const Invocation& inv);

// Reads a whole file.
std::string slurp(const std::filesystem::path& p);

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

} // namespace driver
