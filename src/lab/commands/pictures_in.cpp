// The pictures named, and those of the folders named.
#include "lab/commands/pictures_in.hpp"

#include "lab/commands/command.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tarvelon::lab::commands {
namespace {

namespace fs = std::filesystem;

bool picture_name(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".bmp" || ext == ".png";
}

} // namespace

std::optional<std::vector<std::string>> pictures_in(const std::vector<std::string>& inputs)
{
    std::vector<std::string> out;
    for (const auto& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> found;
            for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code type_ec;
                const fs::file_type type = it->status(type_ec).type(); // links followed, never opened
                if (!picture_name(it->path()) || type == fs::file_type::directory)
                    continue;
                if (type != fs::file_type::regular) {
                    say(it->path().string() + ": not a regular file (a FIFO, a device, a broken link): refused");
                    return std::nullopt;
                }
                found.push_back(it->path().string());
            }
            if (ec) {
                say(in + ": cannot list: " + ec.message());
                return std::nullopt;
            }
            std::sort(found.begin(), found.end());
            out.insert(out.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(in, ec)) {
            out.push_back(in);
        } else if (fs::exists(in, ec)) {
            // Looked at by its name only (stat): never opened, so never waited on.
            say(in + ": not a regular file (a FIFO, a device): refused");
            return std::nullopt;
        } else {
            say(in + ": no such file or folder");
            return std::nullopt;
        }
    }
    if (out.empty()) {
        say("no .bmp or .png pictures to sweep");
        return std::nullopt;
    }
    return out;
}

} // namespace tarvelon::lab::commands
