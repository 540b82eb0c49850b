/*
 * Compares files and folders by the device and inode that stat reports, so that differently
 * spelled or linked paths meet as one. InputFiles maps that pair to the name given for the input;
 * refusal asks same_file about the outputs in turn and words the first match as a message.
 * nested_folder keeps no state and instead walks up the parents of a path, in both directions
 * between output and input.
 */
#include "lab/outputs/inputs_guard.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace tarvelon::lab {
namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> identity(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

// Whether a folder with identity `id` is `path` or one of the folders above
// it, links in `path` followed (a part of it that does not exist yet is
// taken as named).
bool at_or_above(const std::pair<std::uint64_t, std::uint64_t>& id, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        return false;
    for (;; p = p.parent_path()) {
        // An empty optional equals no pair, so parts that do not exist are passed over: for
        // /r/new/sub with only /r there, the third step compares /r.
        if (identity(p.string()) == id)
            return true;
        // The root is its own parent, which ends the walk.
        if (p == p.parent_path())
            return false;
    }
}

} // namespace

std::optional<std::string> nested_folder(const std::vector<std::string>& folders, const std::string& output,
                                         const std::string& flag, const std::string& what)
{
    const auto out = identity(output);
    for (const auto& folder : folders) {
        const auto in = identity(folder);
        // The walk starts at the path itself, so an output that is the very folder is reported
        // here too, as inside.
        if (in && at_or_above(*in, output))
            return flag + " " + output + " is inside " + what + " " + folder + ": refused, nothing written";
        if (out && at_or_above(*out, folder))
            return flag + " " + output + " holds " + what + " " + folder + ": refused, nothing written";
    }
    return std::nullopt;
}

InputFiles::InputFiles(const std::vector<std::string>& paths)
{
    for (const auto& p : paths)
        add(p);
}

void InputFiles::add(const std::string& path)
{
    // When two inputs are one file, emplace keeps the first name.
    if (const auto id = identity(path))
        files_.emplace(*id, path);
}

std::optional<std::string> InputFiles::same_file(const std::string& output) const
{
    const auto id = identity(output);
    if (!id)
        return std::nullopt; // nothing there yet: the output makes a new file
    const auto it = files_.find(*id);
    if (it == files_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> InputFiles::refusal(const std::vector<std::string>& outputs) const
{
    for (const auto& out : outputs)
        if (!out.empty())
            if (const auto in = same_file(out))
                return out + " is the input " + *in + " (the same file): refused, nothing written";
    return std::nullopt;
}

} // namespace tarvelon::lab
