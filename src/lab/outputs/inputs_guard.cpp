#include "lab/outputs/inputs_guard.hpp"

#include <sys/stat.h>

namespace tarvelon::lab {
namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> identity(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

} // namespace

InputFiles::InputFiles(const std::vector<std::string>& paths)
{
    for (const auto& p : paths)
        add(p);
}

void InputFiles::add(const std::string& path)
{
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
