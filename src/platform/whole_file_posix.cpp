// WholeFile, the file identity and the signals on POSIX systems
// (platform/whole_file.hpp).
#include "platform/whole_file.hpp"

#include "platform/new_file_names.hpp"
#include "platform/temp_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarvelon::platform {

using new_file::folder_of;
using new_file::name_attempts;
using new_file::name_of;

namespace {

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
    refused_in_.clear();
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

    // A file replaced is readable by no one else until it has its own bits.
    const std::string folder = folder_of(t.path);
    const mode_t first_mode = t.exists ? 0600 : 0666;
    int fd = -1, err = EEXIST;
    for (int attempt = 0; err == EEXIST && attempt < name_attempts; ++attempt) {
        temp_ = temporary_name(folder, name_of(t.path));
        err = make_temporary(temp_, TemporaryKind::file, [&] {
            fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, first_mode);
            return fd < 0 ? errno : 0;
        });
        if (err != 0 && fd >= 0) {
            ::close(fd); // removed by another run's clean-up before it was ours
            fd = -1;
        }
    }
    if (fd < 0) {
        temp_.clear();
        refused_in_ = folder;
        return err;
    }
    // The stream's own may be none the system knows (a stream of the
    // caller's making): the sync goes through this one.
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
    // Renamed while the run still holds the lock, so that no other run's
    // clean-up takes the file for a leftover in between.
    if (err == 0 && !temp_.empty())
        err = settle_temporary(temp_, [&] {
            return std::rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        });
    if (err != 0) {
        discard();
        return err;
    }
    const bool renamed = !temp_.empty();
    close_held();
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
        try {
            (void)settle_temporary(temp_, [&] {
                ::unlink(temp_.c_str());
                return 0;
            });
        } catch (...) {
            ::unlink(temp_.c_str()); // no memory for the registry's lock: the file goes all the same
        }
        temp_.clear();
    }
    close_held();
    target_.clear();
}

void WholeFile::close_held() noexcept
{
    if (held_ >= 0) {
        ::close(held_);
        held_ = -1;
    }
}

int check_writable(const char* path, std::string& refused_in)
{
    refused_in.clear();
    const Target t = follow(path);
    if (t.error != 0)
        return t.error;
    if (t.exists && S_ISDIR(t.exists->st_mode))
        return EISDIR;
    if (t.in_place || (t.exists && !S_ISREG(t.exists->st_mode)))
        return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? 0 : errno;
    if (t.exists && faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    const std::string folder = folder_of(t.path);
    struct stat st;
    int err = 0;
    if (stat(folder.c_str(), &st) != 0)
        err = errno;
    else if (!S_ISDIR(st.st_mode))
        err = ENOTDIR;
    else if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        err = errno;
    if (err != 0)
        refused_in = folder;
    return err;
}

} // namespace tarvelon::platform
