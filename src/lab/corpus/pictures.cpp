// The pictures named, and those of the folders named.
#include "lab/corpus/pictures.hpp"

#include "imageio/picture.hpp"
#include "lab/codecs/registry.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

namespace tarvelon::lab {
namespace {

namespace fs = std::filesystem;

// A picture that does not exist but reads as a codec setting: most likely a
// second setting after one --codec.
bool looks_like_a_setting(const std::string& in)
{
    return codecs::find(in.substr(0, in.find(':'))) != nullptr;
}

} // namespace

PictureList list_pictures(const std::vector<std::string>& inputs)
{
    PictureList list;
    auto& out = list.pictures;
    using Refusal = PictureList::Refusal;
    const auto refuse = [&list](std::string why, Refusal kind) {
        list.pictures.clear();
        list.error = std::move(why);
        list.refusal = kind;
        return list;
    };
    for (const auto& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> found, skipped;
            for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code type_ec;
                const fs::file_type type = it->status(type_ec).type(); // links followed, never opened
                if (type == fs::file_type::directory)
                    continue;
                if (!imageio::has_picture_name(it->path().string())) {
                    if (type == fs::file_type::regular)
                        skipped.push_back(it->path().string());
                    continue;
                }
                if (type != fs::file_type::regular)
                    return refuse(it->path().string() + ": not a regular file (a FIFO, a device, a broken link): refused",
                                  Refusal::not_regular);
                found.push_back(it->path().string());
            }
            if (ec)
                return refuse(in + ": cannot list: " + ec.message(), Refusal::unlistable);
            std::sort(found.begin(), found.end());
            std::sort(skipped.begin(), skipped.end());
            if (!skipped.empty()) {
                std::string names;
                for (const auto& s : skipped)
                    names += (names.empty() ? "" : ", ") + fs::path(s).filename().string();
                list.skipped.push_back(in + ": skipped, not of a picture type the lab reads: " + names);
            }
            out.insert(out.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(in, ec)) {
            out.push_back(in);
        } else if (fs::exists(in, ec)) {
            // Looked at by its name only (stat): never opened, so never waited on.
            return refuse(in + ": not a regular file (a FIFO, a device): refused", Refusal::not_regular);
        } else if (ec) {
            // There, perhaps, but not to be looked at (a folder on the way
            // this process may not enter): not the same as missing.
            return refuse(in + ": cannot look at it: " + ec.message(), Refusal::unlistable);
        } else if (looks_like_a_setting(in)) {
            return refuse(in + ": no such file or folder; a second codec setting takes --codec again: --codec " + in,
                          Refusal::missing);
        } else {
            return refuse(in + ": no such file or folder", Refusal::missing);
        }
    }
    if (out.empty())
        return refuse("no pictures to sweep (.bmp, .png, .ppm, .pgm, .pnm, .jpg, .jpeg)", Refusal::no_pictures);
    // A picture named twice (sweep p p/q0.bmp) is swept once, where its
    // first name puts it: its rows twice over would make a journal that no
    // --resume or merge takes. Names are compared as paths (p/./q0.bmp is
    // p/q0.bmp); other names of one file (links) stay pictures of their own.
    std::vector<std::string> once;
    std::set<std::string> seen;
    for (auto& p : out) {
        if (!seen.insert(fs::path(p).lexically_normal().generic_string()).second) {
            list.skipped.push_back(p + ": named twice, swept once");
            continue;
        }
        once.push_back(std::move(p));
    }
    out = std::move(once);
    return list;
}

} // namespace tarvelon::lab
