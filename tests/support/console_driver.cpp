/*
 * Starts the console as a child process in a folder, feeds its standard input and collects its
 * output, exit and files. run_console() prepares the folder, pipes and CPU set before fork(),
 * applies the limits in the child just before execv(), then serves all three pipes from one poll
 * loop in the parent. Setup errors in the parent throw, while those checked in the child end it
 * with status 127. The folder is read after the child has been waited for, and a fresh one is
 * removed on return.
 */
#include "console_driver.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef TARVELON_CONSOLE
#error "TARVELON_CONSOLE must name the console executable"
#endif

namespace driver {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TempDir::TempDir()
{
    // mkdtemp() writes the final name over the X's, so it needs this writable string.
    std::string tmpl = (fs::temp_directory_path() / "tarvelon-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool limit_processes(unsigned long long n)
{
    if (geteuid() == 0) {
        // Leak checking stops the world from a thread of its own at the end.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        // Built from the child's own process id, so children alive together get different users:
        // process 1234 becomes user 3001234.
        const auto user = static_cast<uid_t>(3000000 + getpid());
        // The user goes last: once root is given up, changing the groups would be refused.
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
            return false;
    }
    const rlimit lim{n, n};
    return setrlimit(RLIMIT_NPROC, &lim) == 0;
}

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The first n of the CPUs this process may run on.
cpu_set_t first_cpus(int n)
{
    cpu_set_t all, some;
    CPU_ZERO(&some);
    if (sched_getaffinity(0, sizeof all, &all) != 0)
        throw std::runtime_error("sched_getaffinity failed");
    // With CPUs 2, 3 and 5 allowed and n = 2, this picks 2 and 3.
    for (int c = 0; c < CPU_SETSIZE && n > 0; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &some);
            --n;
        }
    if (n > 0)
        throw std::runtime_error("fewer CPUs to run on than the test asks for");
    return some;
}

} // namespace

int usable_cpus()
{
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) != 0)
        throw std::runtime_error("sched_getaffinity failed");
    return CPU_COUNT(&all);
}

Result run_console(const Invocation& inv)
{
    std::optional<TempDir> fresh;
    if (!inv.folder)
        fresh.emplace();
    const fs::path& folder = inv.folder ? *inv.folder : fresh->path;
    if (inv.test_bmp) {
        std::ofstream f(folder / "test.bmp", std::ios::binary);
        f.write(inv.test_bmp->data(), static_cast<std::streamsize>(inv.test_bmp->size()));
    }
    if (inv.setup)
        inv.setup(folder);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe))
        throw std::runtime_error("pipe failed");
    // Writing to a console that has already ended must return an error here instead of killing the
    // test process.
    signal(SIGPIPE, SIG_IGN);

    const std::string program = TARVELON_CONSOLE;
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), inv.args.begin(), inv.args.end());
    // These pointers go into the strings of argv_s, which must not change before execv().
    std::vector<char*> argv;
    for (auto& a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Worked out before fork() because first_cpus() may throw, and an exception in the child would
    // unwind into a second copy of the test.
    const std::optional<cpu_set_t> cpus =
        inv.cpus ? std::optional(first_cpus(*inv.cpus)) : std::nullopt;
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // If the child kept the write end of its own input, it would never see end of file there.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        if (cpus && sched_setaffinity(0, sizeof *cpus, &*cpus) != 0)
            _exit(127);
        // As a shell starts it: what the console ignores, it ignores itself,
        // and the signals that end it are not ignored from the start.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);
        if (inv.file_size_limit) {
            // ThreadSanitizer's runtime extends a file before main under a
            // limit of 0, and would end by SIGXFSZ before the console can
            // ignore it; any other limit leaves that to the console.
            if (*inv.file_size_limit == 0)
                signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{*inv.file_size_limit, *inv.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        // Follows chdir(), as it may give up the rights needed to enter the folder.
        if (inv.process_limit && !limit_processes(*inv.process_limit))
            _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent holds these write ends, its reads would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    Result r;
    int open_outputs = 2;
    if (inv.close_stdout) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
        --open_outputs;
    }
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // A blocking write of a long input could stall both sides, with the console itself waiting for
    // its output to be read.
    set_nonblocking(in_fd);
    if (inv.input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Ends when both outputs reach end of file, so nothing printed is lost.
    while (open_outputs > 0) {
        if (inv.interrupt && !r.interrupted && inv.interrupt->when(folder)) {
            kill(pid, inv.interrupt->signal);
            r.interrupted = true;
        }
        // poll() skips negative descriptors, which is how a closed output drops out.
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        const int wait_ms = inv.interrupt && !r.interrupted ? 1 : 1000;
        if (poll(fds, in_fd >= 0 ? 3 : 2, wait_ms) < 0 && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
                --open_outputs;
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in_fd, inv.input.data() + written, inv.input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // A failed write drops the remaining input; closing gives the console end of file.
            if (n < 0 || written == inv.input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    for (int fd : {out_pipe[0], err_pipe[0]})
        if (fd >= 0)
            close(fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        r.signal = WTERMSIG(wstatus);

    const fs::path out = folder / "out.bmp";
    std::error_code ec;
    // symlink_status() does not follow links, so a link named "out.bmp" leaves out_bmp empty.
    if (fs::is_regular_file(fs::symlink_status(out, ec)))
        r.out_bmp = slurp(out);
    for (const auto& e : fs::directory_iterator(folder))
        r.files.push_back(e.path().filename().string());
    std::sort(r.files.begin(), r.files.end());
    return r;
}

} // namespace driver
