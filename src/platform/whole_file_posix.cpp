// WholeFile, the file identity and the signals on POSIX systems
// (platform/whole_file.hpp).
#include "platform/whole_file.hpp"

#include "platform/new_file_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace tarvelon::platform {

using new_file::folder_of;
using new_file::is_leftover;
using new_file::join;
using new_file::name_attempts;
using new_file::name_of;

namespace {

// The new file a signal removes: written before the flag is set, read by the
// handler only when it is.
char pending_path[4096];
volatile std::sig_atomic_t pending = 0;

void remember(const std::string& temp)
{
    pending = 0; // while the path is being written
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (temp.size() >= sizeof pending_path)
        return; // a leftover then, which the next run removes
    std::memcpy(pending_path, temp.c_str(), temp.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst); // the path before the flag
    pending = 1;
}

void forget() { pending = 0; }

constexpr int most_links = 40; // as the kernel's own limit
#if defined(__linux__)
constexpr long proc_super_magic = 0x9fa0; // procfs, whose links are open descriptors
#endif

// What a name stands for once the links of its last part are followed.
struct Target {
    std::string path;                  // the file to replace or create
    std::optional<struct stat> exists; // what is there now
    bool in_place = false;             // a descriptor link: written through the name as given
    int error = 0;
};

Target follow(const std::string& path)
{
    Target t{path, std::nullopt, false, 0};
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(t.path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                t.error = errno;
            return t; // nothing there yet: a new file
        }
        if (!S_ISLNK(st.st_mode)) {
            t.exists = st;
            return t;
        }
#if defined(__linux__)
        struct statfs fs;
        if (statfs(folder_of(t.path).c_str(), &fs) == 0 && fs.f_type == proc_super_magic) {
            // /dev/stdout and the like: the link names an open file, not a path.
            t.in_place = true;
            if (stat(path.c_str(), &st) == 0)
                t.exists = st;
            return t;
        }
#endif
        if (hops == most_links) {
            t.error = ELOOP;
            return t;
        }
        std::vector<char> to(PATH_MAX + 1);
        const ssize_t n = readlink(t.path.c_str(), to.data(), to.size() - 1);
        if (n < 0) {
            t.error = errno;
            return t;
        }
        const std::string link(to.data(), static_cast<std::size_t>(n));
        t.path = link.front() == '/' ? link : folder_of(t.path) + "/" + link;
    }
}

// The leftovers of killed runs: the files of the new file's form that no
// live writer holds a lock on.
void remove_leftovers(const std::string& folder, const std::string& prefix)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const int at = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        if (!is_leftover(e->d_name, prefix))
            continue;
        const int fd = openat(at, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(at, e->d_name, 0);
        ::close(fd);
    }
    closedir(dir);
}

// A new file under a name of the new file's form, locked as its writer's:
// its descriptor, or -1 with errno set. The signal handlers have the name
// from before the file is made, so that a signal right after it leaves
// nothing behind; one just before removes a name no one has (or, had another
// run drawn the same random name a moment earlier, its file: the far smaller
// risk).
int create_locked(const std::string& folder, const std::string& prefix, mode_t mode,
                  std::string& name)
{
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        name = join(folder, prefix + new_file::random_suffix(static_cast<std::uint64_t>(getpid())));
        remember(name);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd < 0) {
            const int err = errno;
            forget();
            errno = err;
            if (err == EEXIST)
                continue;
            return -1;
        }
        // Another run's clean-up may have found it before the lock: then it
        // is gone, and another name is taken. A folder without locks goes
        // without them.
        struct stat st;
        if (flock(fd, LOCK_EX) != 0 || (fstat(fd, &st) == 0 && st.st_nlink > 0))
            return fd;
        forget();
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction before[std::size(watched)]; // what each had, given back on the way out

extern "C" void remove_and_end(int sig)
{
    if (pending)
        unlink(pending_path);
    // What the signal did before (by default: end the process by it) is
    // done now; the handler does not block its own signal (SA_NODEFER).
    for (std::size_t i = 0; i < std::size(watched); ++i)
        if (watched[i] == sig)
            sigaction(sig, &before[i], nullptr);
    raise(sig);
}

// Once per process; a signal ignored from the start (nohup, a background
// job) stays ignored.
void watch_signals()
{
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    for (std::size_t i = 0; i < std::size(watched); ++i) {
        if (sigaction(watched[i], nullptr, &before[i]) != 0 || before[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction act {};
        act.sa_handler = remove_and_end;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_NODEFER;
        sigaction(watched[i], &act, nullptr);
    }
}

std::optional<FileId> id_of_stat(int result, const struct stat& st)
{
    if (result != 0)
        return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

std::optional<FileId> id_of(std::FILE* fp) noexcept
{
    struct stat st;
    return id_of_stat(fstat(fileno(fp), &st), st);
}

std::optional<FileId> id_of(const char* path) noexcept
{
    struct stat st;
    return id_of_stat(stat(path, &st), st);
}

void report_failed_writes() noexcept
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int WholeFile::open(const char* path)
{
    discard();
    folder_refused_ = false;
    written_ = pushed_ = 0;
    const Target t = follow(path);
    if (t.error != 0)
        return t.error;
    if (t.exists && S_ISDIR(t.exists->st_mode))
        return EISDIR;

    if (t.in_place || (t.exists && !S_ISREG(t.exists->st_mode))) {
        // No O_CREAT: should the device have gone, nothing half-written takes its name.
        const int fd = ::open(path, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        file_ = fdopen(fd, "wb");
        if (!file_) {
            const int err = errno;
            ::close(fd);
            return err;
        }
        return 0;
    }

    // A file the process may not write stays as it is, as when written in
    // place: a rename would replace it whatever its bits say.
    if (t.exists && faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;

    const std::string folder = folder_of(t.path), prefix = new_file::prefix_for(t.path);
    remove_leftovers(folder, prefix);
    watch_signals();
    // A file replaced is readable by no one else until it has its own bits.
    const int fd = create_locked(folder, prefix, t.exists ? 0600 : 0666, temp_);
    if (fd < 0) {
        const int err = errno;
        temp_.clear();
        folder_refused_ = true;
        return err;
    }
    // The lock goes with this one, and stays until the rename is done.
    held_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held_ < 0) {
        const int err = errno;
        ::close(fd);
        discard();
        return err;
    }
    if (t.exists) {
        if (t.exists->st_uid != geteuid() || t.exists->st_gid != getegid())
            (void)!fchown(fd, t.exists->st_uid, t.exists->st_gid); // only where the process may
        if (fchmod(fd, t.exists->st_mode & 07777) != 0) {
            const int err = errno;
            ::close(fd);
            discard();
            return err;
        }
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        discard();
        return err;
    }
    target_ = t.path;
    return 0;
}

void WholeFile::wrote(std::uint64_t n) noexcept
{
#if defined(__linux__)
    // What the stream still buffers is not yet the system's: a range that
    // ends this far behind holds none of it.
    constexpr std::uint64_t step = std::uint64_t{8} << 20, lag = std::uint64_t{1} << 20;
    written_ += n;
    if (held_ < 0 || written_ < pushed_ + step + lag)
        return;
    (void)sync_file_range(held_, static_cast<off_t>(pushed_), static_cast<off_t>(written_ - lag - pushed_),
                          SYNC_FILE_RANGE_WRITE);
    pushed_ = written_ - lag;
#else
    (void)n;
#endif
}

int WholeFile::commit()
{
    if (!file_)
        return EBADF;
    int err = 0;
    if (std::fflush(file_) != 0)
        err = errno;
    else if (std::ferror(file_))
        err = EIO; // a write failed earlier and its errno is gone
    else if (held_ >= 0 && fsync(held_) != 0)
        err = errno;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0 && err == 0)
        err = errno;
    // Renamed while the other descriptor still holds the lock, so that no
    // other run's clean-up takes the file for a leftover in between.
    if (err == 0 && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0)
        err = errno;
    if (err != 0) {
        discard();
        return err;
    }
    const bool renamed = !temp_.empty();
    forget();
    if (held_ >= 0) {
        ::close(held_);
        held_ = -1;
    }
    if (renamed) {
        // The rename itself on disk; a failure here loses nothing already there.
        const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)!fsync(dir);
            ::close(dir);
        }
    }
    temp_.clear();
    target_.clear();
    return 0;
}

void WholeFile::discard() noexcept
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str()); // then forgotten: a signal in between removes nothing more
        forget();
        temp_.clear();
    }
    if (held_ >= 0) {
        ::close(held_);
        held_ = -1;
    }
    target_.clear();
}

} // namespace tarvelon::platform
