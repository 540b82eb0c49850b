// --keep's file names, and the writer of each row's kept file.
#include "lab/outputs/keep.hpp"

#include "lab/outputs/files.hpp"
#include "lab/scheme/scheme_coder.hpp"

#include <algorithm>
#include <filesystem>

namespace tarvelon::lab::commands {

namespace fs = std::filesystem;

// Only the last extension goes: a.b.png gives a.b. Pictures x/a.png and y/a.png share a stem, so
// kept_names lists the same names twice, which check_outputs refuses when given them as outputs.
std::string stem(const std::string& picture)
{
    return fs::path(picture).stem().string();
}

std::string kept_name(const std::string& dir, const std::string& picture, const codecs::Codec* codec,
                      int quality, const std::string& options, std::uint16_t factor, bool coded,
                      std::uint32_t generation)
{
    const std::string base = (fs::path(dir) / stem(picture)).string();
    const std::string later = generation > 1 ? "-gen" + std::to_string(generation) : "";
    // No codec means the scheme: quality and options play no part in its name, as factor and coded
    // play none in a codec's.
    if (!codec)
        return base + ".scheme-s" + std::to_string(factor) + later + "." + (coded ? scheme_file_extension : "png");
    std::string name = base + "." + codec->name;
    if (codec->takes_qualities)
        name += "-q" + std::to_string(quality);
    if (!options.empty()) {
        std::string keys = options;
        // Options a=1,b=2 end up in the name as -a=1-b=2.
        std::replace(keys.begin(), keys.end(), ',', '-');
        name += "-" + keys;
    }
    return name + later + "." + codec->extension;
}

std::vector<std::string> kept_names(const std::string& dir, const std::vector<std::string>& pictures,
                                    const SweepPlan& plan)
{
    std::vector<std::string> out;
    // A plan with 0 generations is taken as having one. Two pictures, two generations and three
    // factors give 2 * 2 * 3 * 2 = 24 scheme names, the last 2 being the PNG and the coded form.
    for (const auto& p : pictures)
        for (std::uint32_t g = 1; g <= std::max(plan.generations, 1u); ++g) {
            for (const std::uint16_t s : plan.factors) {
                out.push_back(kept_name(dir, p, nullptr, 0, {}, s, false, g));
                out.push_back(kept_name(dir, p, nullptr, 0, {}, s, true, g));
            }
            for (const auto& setting : plan.codecs)
                for (const int q : setting.qualities)
                    out.push_back(kept_name(dir, p, setting.codec, q, setting.options_text(), 0, false, g));
        }
    return out;
}

void Keeper::operator()(const RowOutput& out)
{
    const PairReport& r = out.row;
    if (dir_.empty() || !r.error.empty())
        return;
    // A codec's file, or the scheme's coded form's with its reconstruction.
    const std::string name = kept_name(dir_, r.picture, r.codec, r.quality, r.options, r.factor, true, r.generation);
    // The coded file goes first, and when it fails the reconstruction is not tried. failed_ is
    // only ever set, so a later row that succeeds does not clear it.
    if (!write_bytes(name, out.encoded) ||
        (!r.codec && !save(kept_name(dir_, r.picture, nullptr, 0, {}, r.factor, false, r.generation), out.decoded)))
        failed_ = true;
}

} // namespace tarvelon::lab::commands
