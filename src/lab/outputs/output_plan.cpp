// Outputs that name one file, and outputs without a folder to go to.
#include "lab/outputs/output_plan.hpp"

#include "imageio/output_file.hpp"
#include "lab/cli/command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace tarvelon::lab::commands {
namespace {

namespace fs = std::filesystem;

// What an output names: its file's device and inode when it exists (links
// followed), else its path with every link of its folders resolved.
struct Identity {
    bool exists = false;
    bool in_place = false; // a device, a FIFO: written into, never replaced
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    [[nodiscard]] std::string key() const
    {
        return exists ? std::to_string(device) + ":" + std::to_string(inode) : path;
    }
};

Identity identity(const std::string& path)
{
    Identity id;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec).lexically_normal();
    // A dangling link names the file it would make.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            break;
        p = (to.is_absolute() ? to : p.parent_path() / to).lexically_normal();
    }
    struct stat st;
    if (stat(p.c_str(), &st) == 0) {
        id.exists = true;
        id.in_place = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    const fs::path resolved = fs::weakly_canonical(p, ec);
    id.path = (ec ? p : resolved).string();
    if (!id.path.empty() && id.path.size() > 1 && id.path.back() == '/')
        id.path.pop_back();
    return id;
}

bool within(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string folder_of(const std::string& path)
{
    const fs::path p = fs::path(path).parent_path();
    return p.empty() ? "." : p.string();
}

// Why a folder the run may make itself cannot be made: its nearest folder
// that exists takes no new entry.
std::optional<std::string> cannot_make(const std::string& folder)
{
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec);
    while (!fs::exists(p, ec) && p.has_relative_path())
        p = p.parent_path();
    if (!fs::is_directory(p, ec))
        return p.string() + ": not a folder";
    if (faccessat(AT_FDCWD, p.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return p.string() + ": " + std::strerror(errno);
    return std::nullopt;
}

} // namespace

int check_outputs(const std::vector<Output>& outputs)
{
    std::map<std::string, const Output*> seen;
    std::vector<std::pair<std::string, const Output*>> reports;
    std::vector<Identity> ids;
    for (const auto& out : outputs) {
        ids.push_back(out.path.empty() ? Identity{} : identity(out.path));
        const Identity& id = ids.back();
        if (out.path.empty() || id.in_place)
            continue;
        const auto [at, fresh] = seen.emplace(id.key(), &out);
        if (!fresh) {
            say(at->second->option + " " + at->second->path + " and " + out.option + " " + out.path +
                " name one file: one would replace the other; refused, nothing written");
            return status_input;
        }
        if (out.kind == OutputKind::report)
            reports.emplace_back(id.path, &out);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (const auto& [folder, report] : reports)
            if (!outputs[i].path.empty() && within(ids[i].path, folder)) {
                say(outputs[i].option + " " + outputs[i].path + " is inside " + report->option + " " +
                    report->path + ", which is replaced whole: refused, nothing written");
                return status_input;
            }

    // Every folder looked at once: --keep names thousands of files in one.
    std::map<std::string, bool> folder_ok;
    std::set<std::string> made; // the folders the run makes, resolved
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].kind == OutputKind::folder && !outputs[i].path.empty())
            made.insert(ids[i].path);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Output& out = outputs[i];
        if (out.path.empty() || out.kind == OutputKind::report)
            continue; // the report makes its folder before its work, and says why it cannot
        if (out.kind == OutputKind::folder) {
            std::error_code ec;
            if (fs::exists(out.path, ec) && !fs::is_directory(out.path, ec)) {
                say(out.path + ": cannot create the folder: it exists and is not a folder");
                return status_output;
            }
            if (const auto why = cannot_make(out.path)) {
                say(out.path + ": cannot create the folder or files in it: " + *why);
                return status_output;
            }
            continue;
        }
        // A file in the --keep folder the run is to make (--keep D --csv D/s.csv).
        const bool in_made_folder =
            out.kind == OutputKind::file && !made.empty() && made.count(identity(folder_of(out.path)).path);
        if ((out.kind == OutputKind::kept || in_made_folder) && !ids[i].exists) {
            const std::string folder = folder_of(out.path);
            auto [at, fresh] = folder_ok.emplace(folder, true);
            if (fresh)
                at->second = !cannot_make(folder);
            if (at->second)
                continue;
        }
        if (const auto r = imageio::check_writable(out.path); !r) {
            say(r.message(out.path));
            return status_output;
        }
    }
    return 0;
}

} // namespace tarvelon::lab::commands
