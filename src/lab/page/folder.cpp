#include "lab/page/folder.hpp"

#include "imageio/output_file.hpp"
#include "platform/temp_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <fcntl.h>

namespace tarvelon::lab::page {
namespace {

namespace fs = std::filesystem;

constexpr const char* marker_title = "tarvelon-lab report";

// Absolute, normalised, without a trailing separator, so that "out/" and
// "./out" name the same folder and have a file name to put a sibling beside.
fs::path plain(const fs::path& p)
{
    fs::path a = fs::absolute(p).lexically_normal();
    return a.has_filename() || a == a.root_path() ? a : a.parent_path();
}

bool within(const fs::path& p, const fs::path& base)
{
    return std::mismatch(base.begin(), base.end(), p.begin(), p.end()).first == base.end();
}

// The files an earlier report listed in its marker, or nothing when `dir`
// holds no marker of the lab.
std::optional<std::set<std::string>> listed_files(const fs::path& dir)
{
    const fs::path marker = dir / marker_name;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(marker, ec)))
        return std::nullopt;
    std::ifstream in(marker, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != marker_title)
        return std::nullopt;
    std::set<std::string> files;
    while (std::getline(in, line))
        if (!line.empty())
            files.insert(line);
    return files;
}

} // namespace

std::optional<std::string> not_whole(const fs::path& dir)
{
    const auto files = listed_files(dir);
    if (!files)
        return dir.string() + ": holds no report of the lab (no " + marker_name + ")";
    std::error_code ec;
    for (const auto& f : *files)
        if (!fs::is_regular_file(fs::symlink_status(dir / f, ec)))
            return dir.string() + ": " + f + ", which its report wrote, is missing; the report is not whole";
    return std::nullopt;
}

namespace {

// Why `dir`, which exists, cannot be replaced by a report; nothing when it is
// empty or holds an earlier report and only that.
std::optional<std::string> replaceable(const fs::path& dir)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(dir, ec);
    if (fs::is_symlink(st))
        return dir.string() + ": is a symbolic link; name the folder itself";
    if (!fs::is_directory(st))
        return dir.string() + ": exists and is not a folder";
    if (fs::is_empty(dir, ec) && !ec)
        return std::nullopt;
    const auto files = listed_files(dir);
    if (!files)
        return dir.string() + ": exists and holds no earlier report (no " + marker_name +
               "); name a new or empty folder";
    // Anything the earlier report did not write stays: the folder is refused.
    fs::recursive_directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(dir).generic_string();
        const fs::file_status s = it->symlink_status(ec);
        bool ours = rel == marker_name || (fs::is_regular_file(s) && files->count(rel));
        if (fs::is_directory(s))
            ours = std::any_of(files->begin(), files->end(), [&](const std::string& f) {
                return f.compare(0, rel.size() + 1, rel + "/") == 0;
            });
        if (!ours)
            return dir.string() + ": holds " + rel +
                   ", which the earlier report there did not write; move it or name another folder";
    }
    if (ec)
        return dir.string() + ": cannot list: " + ec.message();
    return std::nullopt;
}

// Removes from `dir` the files its marker lists, the marker and then every
// folder left empty; what is left (named relative to `dir`) stays where it is.
std::vector<std::string> remove_listed(const fs::path& dir)
{
    const auto files = listed_files(dir);
    std::error_code ec;
    if (files)
        for (const auto& f : *files) {
            const fs::path rel(f);
            if (rel.is_absolute() || std::find(rel.begin(), rel.end(), "..") != rel.end())
                continue;
            if (fs::is_regular_file(fs::symlink_status(dir / rel, ec)))
                fs::remove(dir / rel, ec);
        }
    fs::remove(dir / marker_name, ec);
    std::vector<fs::path> folders;
    std::vector<std::string> left;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.push_back(it->path());
        else
            left.push_back(it->path().lexically_relative(dir).generic_string());
    }
    for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        fs::remove(*f, ec); // only when empty
    fs::remove(dir, ec);
    return left;
}

} // namespace

std::optional<std::string> refusal(const fs::path& dir, const std::vector<std::string>& inputs)
{
    const fs::path out = plain(dir);
    std::error_code ec;
    const fs::path real_out = fs::weakly_canonical(out, ec);
    for (const auto& in : inputs) {
        const fs::path real_in = fs::weakly_canonical(plain(in), ec);
        if (!ec && within(real_in, real_out))
            return dir.string() + ": holds the input " + in + "; name another folder";
    }
    if (!fs::exists(fs::symlink_status(out, ec)))
        return std::nullopt;
    return replaceable(out);
}

Staging::Staging(const fs::path& dir) : dir_(plain(dir))
{
    // ".NAME.tarvelon-XXXXXX", hidden beside the folder it becomes.
    const std::string parent = dir_.parent_path().string(), name = dir_.filename().string();
    int err = EEXIST;
    for (int attempt = 0; err == EEXIST && attempt < 100; ++attempt) {
        const std::string p = platform::temporary_name(parent, name);
        // mkdir rather than mkdtemp: the report gets the permissions any new
        // folder would get, not 0700.
        err = platform::make_temporary(p, platform::TemporaryKind::folder,
                                       [&] { return ::mkdir(p.c_str(), 0777) == 0 ? 0 : errno; });
        if (err == 0)
            path_ = p;
    }
    if (err != 0)
        problem_ = (dir_.parent_path() / ("." + name + ".tarvelon-*")).string() +
                   ": cannot create: " + std::strerror(err);
}

Staging::~Staging()
{
    if (path_.empty())
        return;
    if (holds_earlier_) {
        (void)remove_earlier();
        return;
    }
    (void)platform::settle_temporary(path_.string(), [&] {
        std::error_code ec;
        fs::remove_all(path_, ec);
        return 0;
    });
}

std::vector<std::string> Staging::remove_earlier()
{
    const std::string staged = path_.string();
    std::vector<std::string> left;
    (void)platform::settle_temporary(staged, [&] {
        left = remove_listed(path_);
        return 0;
    });
    path_.clear();
    holds_earlier_ = false;
    return left;
}

std::optional<std::string> Staging::finish()
{
    if (!holds_earlier_)
        return std::nullopt;
    const fs::path kept = path_;
    const auto left = remove_earlier();
    if (left.empty())
        return std::nullopt;
    return dir_.string() + ": the earlier report held " + left.front() +
           ", which it did not write (put there while this one was written): kept in " + kept.string();
}

bool Staging::put_in_place(const std::vector<std::string>& files)
{
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    std::string marker = std::string(marker_title) + "\n";
    for (const auto& f : sorted)
        marker += f + "\n";
    if (const auto r = imageio::write_file((path_ / marker_name).string(), marker); !r) {
        problem_ = r.message((dir_ / marker_name).string());
        return false;
    }

    const std::string staged = path_.string();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir_, ec))) {
        const int err = platform::settle_temporary(
            staged, [&] { return std::rename(path_.c_str(), dir_.c_str()) == 0 ? 0 : errno; });
        if (err != 0) {
            problem_ = dir_.string() + ": cannot put the report in place: " + std::strerror(err);
            return false;
        }
        path_.clear();
        return true;
    }
    // Looked at again right before it goes: something may have arrived since.
    if (const auto why = replaceable(dir_)) {
        problem_ = *why;
        return false;
    }
    // One step where the file system can swap the two; afterwards path_ holds
    // the earlier report, whose own files finish() removes.
    // The name, now the earlier report's, stays a temporary, that a signal
    // removes as finish() does: the files the marker lists and no other.
    int err = platform::settle_temporary(
        staged,
        [&] {
            return ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, dir_.c_str(), RENAME_EXCHANGE) == 0 ? 0
                                                                                                    : errno;
        },
        [](const std::string& p) { (void)remove_listed(p); });
    if (err == 0) {
        holds_earlier_ = true;
        return true;
    }
    if (err != EINVAL && err != ENOSYS) {
        problem_ = dir_.string() + ": cannot put the report in place: " + std::strerror(err);
        return false;
    }
    // Two steps elsewhere: the earlier report aside, the new one in its place.
    const std::string aside = platform::temporary_name(dir_.parent_path().string(), dir_.filename().string());
    err = platform::make_temporary(aside, platform::TemporaryKind::folder,
                                   [&] { return std::rename(dir_.c_str(), aside.c_str()) == 0 ? 0 : errno; });
    if (err == 0) // the earlier report: removed as finish() does
        (void)platform::settle_temporary(aside, [] { return 0; }, [](const std::string& p) { (void)remove_listed(p); });
    if (err != 0) {
        problem_ = dir_.string() + ": cannot move the earlier report aside: " + std::strerror(err);
        return false;
    }
    err = platform::settle_temporary(
        staged, [&] { return std::rename(path_.c_str(), dir_.c_str()) == 0 ? 0 : errno; });
    if (err != 0) {
        problem_ = dir_.string() + ": cannot put the report in place: " + std::strerror(err);
        (void)platform::settle_temporary(aside, [&] {
            return std::rename(aside.c_str(), dir_.c_str()) == 0 ? 0 : errno;
        });
        return false;
    }
    path_ = aside;
    holds_earlier_ = true;
    return true;
}

} // namespace tarvelon::lab::page
