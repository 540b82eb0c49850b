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
            for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec) && picture_name(it->path()))
                    found.push_back(it->path().string());
            if (ec) {
                say(in + ": cannot list: " + ec.message());
                return std::nullopt;
            }
            std::sort(found.begin(), found.end());
            out.insert(out.end(), found.begin(), found.end());
        } else if (fs::exists(in, ec)) {
            out.push_back(in);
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
