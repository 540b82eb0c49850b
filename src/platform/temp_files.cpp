/*
 * Keeps one process-wide list of temporaries, guarded by one mutex. make_temporary creates and
 * registers a path as a single step under that mutex, and settle_temporary renames or removes it
 * in the same way. The signal thread takes the mutex too before it clears the list, so it cannot
 * meet a half-done step. Names carry the writer's process id, which the sweep of a folder reads
 * back to find what dead processes left.
 */
#include "platform/temp_files.hpp"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace tarvelon::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* tag = ".tarvelon-tmp-";
constexpr std::size_t suffix_chars = 6;
constexpr std::size_t kept_name_chars = 200; // of NAME, so that the whole fits in NAME_MAX (255)

// A path that end_by has to remove, by the removal function when one is set.
struct Entry {
    std::string path;
    TemporaryKind kind;
    std::function<void(const std::string&)> removal; // else by its kind
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
    // Folders are compared as spelled, so two spellings of one folder are swept separately.
    std::set<std::string> swept; // folders whose stale temporaries are gone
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

// The writer's process id, when `name` is a temporary's name.
std::optional<pid_t> writer_of(const std::string& name)
{
    if (name.empty() || name[0] != '.')
        return std::nullopt;
    // The last tag counts, since NAME may contain the tag itself. At 0 the leading dot would be
    // the tag's own.
    const auto at = name.rfind(tag);
    if (at == std::string::npos || at == 0)
        return std::nullopt;
    const std::string rest = name.substr(at + std::char_traits<char>::length(tag));
    const auto dash = rest.find('-');
    // Nine digits always fit a 32-bit id. For ".out.tarvelon-tmp-412-aB3xYz" rest is "412-aB3xYz":
    // the dash is at 3 and the size is 3 + 1 + 6 = 10, so the id is 412.
    if (dash == 0 || dash == std::string::npos || dash > 9 || rest.size() != dash + 1 + suffix_chars)
        return std::nullopt;
    long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9')
            return std::nullopt;
        pid = pid * 10 + (rest[i] - '0');
    }
    for (std::size_t i = dash + 1; i < rest.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(rest[i])))
            return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool alive(pid_t pid)
{
    // Signal 0 delivers nothing and only checks that the process exists. EPERM means that it does,
    // but belongs to someone else.
    return pid == getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

// With the registry locked.
void remove_stale_locked(Registry& r, const std::string& folder)
{
    // Marked before the folder is opened, so a folder that cannot be read is not tried again.
    if (!r.swept.insert(folder).second)
        return;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Ids of 0 are passed over because kill would take 0 for the caller's own process group.
        if (const auto pid = writer_of(name); pid && *pid > 0 && !alive(*pid))
            stale.push_back(folder + "/" + name);
    }
    ::closedir(d);
    // Removed only after the listing is closed, so that the folder does not change while it is
    // read.
    for (const auto& p : stale) {
        struct stat st;
        // lstat does not follow links: a symbolic link is unlinked itself and its target left
        // alone.
        if (lstat(p.c_str(), &st) == 0)
            remove_path(p, S_ISDIR(st.st_mode) ? TemporaryKind::folder : TemporaryKind::file);
    }
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, s);
    // Blocked before the thread starts, because threads inherit the mask and sigwait needs its
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    registry(); // made before any signal can need it
    // The set is captured by value, as the detached thread outlives this call.
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        end_by(sig);
    }).detach();
}

std::string temporary_name(const std::string& folder, const std::string& name)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator a thread, so no lock is needed.
    thread_local std::mt19937 rng{std::random_device{}()};
    // Both bounds are included: 62 letters and the terminating zero make sizeof 63, so the last
    // index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix(suffix_chars, '\0');
    for (char& c : suffix)
        c = letters[pick(rng)];
    return folder + "/." + name.substr(0, kept_name_chars) + tag + std::to_string(getpid()) + "-" + suffix;
}

int make_temporary(const std::string& path, TemporaryKind kind, const std::function<int()>& make)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.ending)
        return EINTR;
    remove_stale_locked(r, folder_of(path));
    // Runs with the mutex held, so make must not call a function here that locks it.
    const int err = make();
    if (err == 0)
        r.entries.push_back({path, kind, {}});
    return err;
}

int settle_temporary(const std::string& path, const std::function<int()>& settle,
                     std::function<void(const std::string&)> removal)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.ending)
        return EINTR;
    // On failure the entry stays as it was, and a signal still removes the temporary.
    const int err = settle();
    if (err != 0)
        return err;
    if (removal) {
        for (auto& e : r.entries)
            if (e.path == path)
                e.removal = std::move(removal);
    } else {
        // Matched by exact text, so the path must be spelled as it was given to make_temporary.
        std::erase_if(r.entries, [&](const Entry& e) { return e.path == path; });
    }
    return 0;
}

void remove_stale_temporaries(const std::string& folder)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    remove_stale_locked(r, folder);
}

} // namespace tarvelon::platform
