// The pictures named, and those of the folders named.
#include "lab/commands/pictures_in.hpp"

#include "lab/codecs/registry.hpp"
#include "lab/commands/command.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tarvelon::lab::commands {
namespace {

namespace fs = std::filesystem;

// Goes by the name alone, without opening the file. The extension is lowercased before the
// compare, so "IMG.JPG" gives ".jpg" and matches, while a name without an extension gives an empty
// string and does not.
bool picture_name(const fs::path& p)
{
    std::string ext = p.extension().string();
    // tolower is undefined for negative values other than EOF, so the lambda takes its character
    // as unsigned char; a non-ASCII byte in a name could otherwise be negative.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* known : {".bmp", ".png", ".ppm", ".pgm", ".pnm", ".jpg", ".jpeg"})
        if (ext == known)
            return true;
    return false;
}

// A picture that does not exist but reads as a codec setting: most likely a
// second setting after one --codec.
bool looks_like_a_setting(const std::string& in)
{
    // Without a colon, find gives npos and substr keeps the whole text: "webp:method=6" is looked
    // up as "webp", "jpeg" as itself.
    return codecs::find(in.substr(0, in.find(':'))) != nullptr;
}

} // namespace

// The result follows the order of the inputs and keeps duplicates: a picture named directly and
// again through its folder is listed twice. The first input that fails ends the call, and what was
// gathered before it is dropped.
std::optional<std::vector<std::string>> pictures_in(const std::vector<std::string>& inputs)
{
    std::vector<std::string> out;
    for (const auto& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> found, skipped;
            // Subfolders are not entered, and neither they nor other non-regular entries land in
            // either list. A failed increment sets ec and ends the loop, which is why ec is looked
            // at again after it.
            for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec))
                    (picture_name(it->path()) ? found : skipped).push_back(it->path().string());
            if (ec) {
                say(in + ": cannot list: " + ec.message());
                return std::nullopt;
            }
            // Directory iteration has no specified order; sorting gives the same list for the same
            // folder, whatever order the file system returns.
            std::sort(found.begin(), found.end());
            std::sort(skipped.begin(), skipped.end());
            if (!skipped.empty()) {
                std::string names;
                for (const auto& s : skipped)
                    names += (names.empty() ? "" : ", ") + fs::path(s).filename().string();
                say(in + ": skipped, not of a picture type the lab reads: " + names);
            }
            out.insert(out.end(), found.begin(), found.end());
        } else if (fs::exists(in, ec)) {
            out.push_back(in);
        } else if (looks_like_a_setting(in)) {
            say(in + ": no such file or folder; a second codec setting takes --codec again: --codec " + in);
            return std::nullopt;
        } else {
            say(in + ": no such file or folder");
            return std::nullopt;
        }
    }
    // Reached with nothing when the list of inputs is empty, or when the folders named hold no
    // file with a known extension.
    if (out.empty()) {
        say("no pictures to sweep (.bmp, .png, .ppm, .pgm, .pnm, .jpg, .jpeg)");
        return std::nullopt;
    }
    return out;
}

} // namespace tarvelon::lab::commands
