#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace tarvelon::platform {
namespace {

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Keeps what can be read now of `fd`, only the last `keep` bytes of it all;
// false at the end of the pipe.
bool read_some(int fd, std::string& kept, std::size_t keep)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            kept.append(buffer, static_cast<std::size_t>(n));
            if (kept.size() > 2 * keep)
                kept.erase(0, kept.size() - keep);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Waits up to `ms` for `fd` to have something, or its end.
void await_output(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    (void)::poll(&p, 1, std::max(ms, 0));
}

// The spawn's attributes and actions, freed however the start ends.
struct Spawn {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    Spawn()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;
    ~Spawn()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

ProcessEnd run_process(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder, double seconds, std::size_t keep, std::atomic<int>* group)
{
    ProcessEnd end;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        end.code = errno;
        return end;
    }
    Descriptor out, in;
    out.fd = ends[0];
    in.fd = ends[1];
    (void)::fcntl(out.fd, F_SETFL, ::fcntl(out.fd, F_GETFL) | O_NONBLOCK);

    // posix_spawn rather than fork: the rows' other threads may hold any
    // lock at the moment of a fork, and nothing after one may take it.
    Spawn s;
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&s.actions, in.fd, 1);
    posix_spawn_file_actions_adddup2(&s.actions, in.fd, 2);
    // Files another thread opened without close-on-exec stay the lab's.
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    posix_spawn_file_actions_addchdir_np(&s.actions, folder.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&s.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&s.attributes, 0);
    posix_spawnattr_setsigmask(&s.attributes, &none);
    posix_spawnattr_setsigdefault(&s.attributes, &all);
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int e = posix_spawn(&pid, program.c_str(), &s.actions, &s.attributes, argv.data(), environ); e != 0) {
        end.code = e;
        return end;
    }
    in.reset();
    if (group)
        group->store(pid);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(seconds, 0.0)));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        await_output(out.fd, static_cast<int>(std::min<long long>(left, 50)));
        const bool open = read_some(out.fd, end.output, keep);
        // Seen ended but not yet reaped: its id cannot go to another
        // process, so the group it names is still its own to kill.
        siginfo_t info{};
        const bool ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                           info.si_pid == pid;
        if (ended || Clock::now() >= deadline) {
            // Whatever it left running goes with it.
            (void)::killpg(pid, SIGKILL);
            if (group)
                group->store(0); // before the id may go to another process
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (!ended)
                end.how = ProcessEnd::How::timed_out;
            else if (WIFEXITED(status)) {
                end.how = ProcessEnd::How::exited;
                end.code = WEXITSTATUS(status);
            } else {
                end.how = ProcessEnd::How::signalled;
                end.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            // The rest of its output, until the killed ones' ends of the
            // pipe close (a second at most: something may have escaped the group).
            const auto drain = Clock::now() + std::chrono::seconds(1);
            while (open && read_some(out.fd, end.output, keep) && Clock::now() < drain)
                await_output(out.fd, 50);
            break;
        }
        if (!open) // its output closed: only its end is left to wait for
            await_output(-1, static_cast<int>(std::min<long long>(left, 20)));
    }
    if (end.output.size() > keep)
        end.output.erase(0, end.output.size() - keep);
    return end;
}

std::string find_program(const std::string& name)
{
    namespace fs = std::filesystem;
    auto executable = [](const fs::path& p) {
        struct stat st{};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos) {
        std::error_code ec;
        const fs::path p = fs::absolute(name, ec);
        return !ec && executable(p) ? p.lexically_normal().string() : std::string();
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', at), dirs.size());
        const std::string dir = dirs.substr(at, colon - at);
        const fs::path p = fs::path(dir.empty() ? "." : dir) / name;
        if (executable(p)) {
            std::error_code ec;
            const fs::path whole = fs::absolute(p, ec);
            return (ec ? p : whole).lexically_normal().string();
        }
        at = colon + 1;
    }
    return {};
}

std::string last_line(const std::string& output)
{
    std::size_t end = output.size();
    while (end > 0) {
        while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r' || output[end - 1] == ' '))
            --end;
        const std::size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (end > from)
            return output.substr(from, end - from);
        end = from;
    }
    return {};
}

} // namespace tarvelon::platform
