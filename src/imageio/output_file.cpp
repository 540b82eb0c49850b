#include "imageio/output_file.hpp"

#include "platform/temp_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

namespace tarvelon::imageio {
namespace {

constexpr int most_links = 40;              // as the kernel's own limit
constexpr long proc_super_magic = 0x9fa0;   // procfs, whose links are open descriptors
constexpr int name_attempts = 100;

std::string folder_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
        struct statfs fs;
        if (statfs(folder_of(t.path).c_str(), &fs) == 0 && fs.f_type == proc_super_magic) {
            // /dev/stdout and the like: the link names an open file, not a path.
            t.in_place = true;
            if (stat(path.c_str(), &st) == 0)
                t.exists = st;
            return t;
        }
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

IoResult failed(IoError e, int err, const std::string& more = {})
{
    return {e, std::string(std::strerror(err)) + more};
}

} // namespace

OutputFile::~OutputFile() { discard(); }

IoResult OutputFile::open(const std::string& path)
{
    discard();
    const Target t = follow(path);
    if (t.error != 0)
        return failed(IoError::cannot_create, t.error);
    if (t.exists && S_ISDIR(t.exists->st_mode))
        return failed(IoError::cannot_create, EISDIR);

    if (t.in_place || (t.exists && !S_ISREG(t.exists->st_mode))) {
        // No O_CREAT: should the device have gone, nothing half-written takes its name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return failed(IoError::cannot_create, errno);
        file_ = fdopen(fd, "wb");
        if (!file_) {
            const int err = errno;
            ::close(fd);
            return failed(IoError::cannot_create, err);
        }
        return {};
    }

    // A file the process may not write stays as it is, as when written in
    // place: a rename would replace it whatever its bits say.
    if (t.exists && faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)
        return failed(IoError::cannot_create, errno);

    // A file replaced is readable by no one else until it has its own bits.
    const std::string folder = folder_of(t.path);
    const mode_t first_mode = t.exists ? 0600 : 0666;
    int fd = -1, err = EEXIST;
    for (int attempt = 0; err == EEXIST && attempt < name_attempts; ++attempt) {
        temp_ = platform::temporary_name(folder, name_of(t.path));
        err = platform::make_temporary(temp_, platform::TemporaryKind::file, [&] {
            fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, first_mode);
            return fd < 0 ? errno : 0;
        });
    }
    if (fd < 0) {
        temp_.clear();
        return failed(IoError::cannot_create, err, " (a new file in " + folder + ")");
    }
    if (t.exists) {
        if (t.exists->st_uid != geteuid() || t.exists->st_gid != getegid())
            (void)!fchown(fd, t.exists->st_uid, t.exists->st_gid); // only where the process may
        if (fchmod(fd, t.exists->st_mode & 07777) != 0) {
            const int err = errno;
            ::close(fd);
            discard();
            return failed(IoError::cannot_create, err);
        }
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        discard();
        return failed(IoError::cannot_create, err);
    }
    target_ = t.path;
    return {};
}

bool OutputFile::write(const void* data, std::size_t size) noexcept
{
    return file_ && std::fwrite(data, 1, size, file_) == size;
}

IoResult OutputFile::commit()
{
    if (!file_)
        return {IoError::write_failed, "not open"};
    int err = 0;
    if (std::fflush(file_) != 0)
        err = errno;
    else if (std::ferror(file_))
        err = EIO; // a write failed earlier and its errno is gone
    else if (!temp_.empty() && fsync(fileno(file_)) != 0)
        err = errno;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0 && err == 0)
        err = errno;
    if (err == 0 && !temp_.empty())
        err = platform::settle_temporary(temp_, [&] {
            return std::rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        });
    if (err != 0) {
        discard();
        return failed(IoError::write_failed, err);
    }
    if (!temp_.empty()) {
        // The rename itself on disk; a failure here loses nothing already there.
        const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)!fsync(dir);
            ::close(dir);
        }
    }
    temp_.clear();
    target_.clear();
    return {};
}

void OutputFile::discard() noexcept
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        try {
            (void)platform::settle_temporary(temp_, [&] {
                ::unlink(temp_.c_str());
                return 0;
            });
        } catch (...) {
            ::unlink(temp_.c_str()); // no memory for the registry's lock: the file goes all the same
        }
        temp_.clear();
    }
    target_.clear();
}

IoResult check_writable(const std::string& path)
{
    const Target t = follow(path);
    if (t.error != 0)
        return failed(IoError::cannot_create, t.error);
    if (t.exists && S_ISDIR(t.exists->st_mode))
        return failed(IoError::cannot_create, EISDIR);
    if (t.in_place || (t.exists && !S_ISREG(t.exists->st_mode)))
        return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? IoResult{}
                                                                        : failed(IoError::cannot_create, errno);
    if (t.exists && faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)
        return failed(IoError::cannot_create, errno);
    const std::string folder = folder_of(t.path);
    struct stat st;
    int err = 0;
    if (stat(folder.c_str(), &st) != 0)
        err = errno;
    else if (!S_ISDIR(st.st_mode))
        err = ENOTDIR;
    else if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        err = errno;
    return err == 0 ? IoResult{} : failed(IoError::cannot_create, err, " (a new file in " + folder + ")");
}

IoResult write_file(const std::string& path, std::string_view bytes)
{
    OutputFile out;
    if (IoResult r = out.open(path); !r)
        return r;
    if (!out.write(bytes.data(), bytes.size()))
        return failed(IoError::write_failed, errno);
    return out.commit();
}

IoResult write_file(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace tarvelon::imageio
