#include "platform/temp_files.hpp"

#include "platform/new_file_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvelon::platform {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string path;
    TemporaryKind kind;
    int lock; // a descriptor holding the lock that tells the temporary's writer is alive
    std::function<void(const std::string&)> removal; // else by its kind
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
    std::set<std::string> swept; // prefixes (folder and name) whose stale temporaries are gone
    bool ending = false;
};

// Never destroyed: the signal thread may still use it while the program exits.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

void remove_path(const std::string& path, TemporaryKind kind)
{
    if (kind == TemporaryKind::file) {
        ::unlink(path.c_str());
        return;
    }
    std::error_code ec;
    // The error_code form reports failure without throwing; what cannot be removed is left.
    fs::remove_all(path, ec);
}

// `path`, opened to hold its lock (a folder as well as a file): -1 when it
// cannot be opened.
int open_for_lock(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// With the registry locked: the temporaries of `path`'s name (`prefix`, up
// to the random part) that no live writer holds a lock on.
void remove_stale_locked(Registry& r, const std::string& folder, const std::string& prefix)
{
    if (!r.swept.insert(new_file::join(folder, prefix)).second)
        return;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d))
        if (new_file::is_leftover(e->d_name, prefix))
            stale.push_back(new_file::join(folder, e->d_name));
    ::closedir(d);
    for (const auto& p : stale) {
        const int fd = open_for_lock(p);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            remove_path(p, S_ISDIR(st.st_mode) ? TemporaryKind::folder : TemporaryKind::file);
        ::close(fd);
    }
}

// The prefix of a temporary's name: all but its random part.
std::string prefix_of(const std::string& path)
{
    const std::string name = new_file::name_of(path);
    return name.substr(0, name.size() < new_file::suffix_chars ? 0 : name.size() - new_file::suffix_chars);
}

[[noreturn]] void end_by(int sig)
{
    Registry& r = registry();
    // Waits for a make or settle in progress. The mutex is not recursive, so a removal function
    // must not call back into the functions here that lock it.
    r.mutex.lock(); // held to the end: nothing new is made, nothing put in place
    r.ending = true;
    for (const auto& e : r.entries) {
        if (e.removal)
            e.removal(e.path);
        else
            remove_path(e.path, e.kind);
    }
    // This thread inherited the blocked mask, so the default action is restored and the signal
    // unblocked before raise can end the process.
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    _exit(128 + sig); // not reached: the signal ends the process
}

} // namespace

void remove_temporaries_on_signals()
{
    static bool watching = false; // once a process
    if (watching)
        return;
    watching = true;
    sigset_t set;
    sigemptyset(&set);
    // A signal ignored from the start (nohup, a background job) stays
    // ignored: a blocked signal would be taken by sigwait all the same.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        if (sigaction(s, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
            sigaddset(&set, s);
    }
    sigset_t was;
    pthread_sigmask(SIG_BLOCK, &set, &was);
    registry(); // made before any signal can need it
    try {
        std::thread([set] {
            int sig = 0;
            while (sigwait(&set, &sig) != 0) {
            }
            end_by(sig);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the signals keep their
        // defaults, and what a signal leaves the next run removes, as a
        // killed run's.
        pthread_sigmask(SIG_SETMASK, &was, nullptr);
    }
}

std::string temporary_name(const std::string& folder, const std::string& name)
{
    return new_file::join(folder, new_file::prefix_for(name) +
                                      new_file::random_suffix(static_cast<std::uint64_t>(getpid())));
}

namespace {

// The folder's own lock (flock on the folder), held by every run while it
// removes stale temporaries there and while it makes one and locks it: so
// that no run takes a temporary another has made and not locked yet for a
// dead run's. Runs that make temporaries in one folder take turns for those
// few calls. A folder that cannot be opened or locked goes without, and so
// does one of this run's own temporary folders (a report being built), which
// no other run makes temporaries in and whose own lock says this run lives.
class FolderLock {
public:
    FolderLock(const Registry& r, const std::string& folder)
        : fd_(ours(r, folder) ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC))
    {
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // and the lock with it
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    static bool ours(const Registry& r, const std::string& folder)
    {
        return std::any_of(r.entries.begin(), r.entries.end(), [&](const Entry& e) {
            return e.kind == TemporaryKind::folder &&
                   (folder == e.path || folder.compare(0, e.path.size() + 1, e.path + "/") == 0);
        });
    }
    int fd_;
};

} // namespace

int make_temporary(const std::string& path, TemporaryKind kind, const std::function<int()>& make)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.ending)
        return EINTR;
    const std::string folder = new_file::folder_of(path);
    const FolderLock made_and_locked_in_one_step(r, folder);
    remove_stale_locked(r, folder, prefix_of(path));
    const int err = make();
    if (err != 0)
        return err;
    // Another run's clean-up may have found it before the lock: then it is
    // gone, and another name is to be taken. A folder without locks goes
    // without them.
    const int fd = open_for_lock(path);
    struct stat st;
    if (fd >= 0 && flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink == 0) {
        ::close(fd);
        return EEXIST;
    }
    r.entries.push_back({path, kind, fd, {}});
    return 0;
}

int settle_temporary(const std::string& path, const std::function<int()>& settle,
                     std::function<void(const std::string&)> removal)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.ending)
        return EINTR;
    const int err = settle();
    if (err != 0)
        return err;
    const bool handed_on = static_cast<bool>(removal);
    for (auto& e : r.entries) {
        if (e.path != path)
            continue;
        if (e.lock >= 0)
            ::close(e.lock);
        e.lock = -1;
        if (removal) {
            // What is under the name now is to be removed in its turn: held
            // as a live run's until then.
            e.lock = open_for_lock(path);
            if (e.lock >= 0)
                (void)flock(e.lock, LOCK_EX);
            e.removal = std::move(removal);
        }
    }
    if (!handed_on)
        std::erase_if(r.entries, [&](const Entry& e) { return e.path == path; });
    return 0;
}


} // namespace tarvelon::platform
