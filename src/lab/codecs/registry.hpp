// The codecs the lab can put beside the scheme, and the command line's
// NAME:QUALITIES[:KEY=VALUE,...] settings of them.
#pragma once

#include "lab/codecs/codec.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelon::lab::codecs {

// jpeg, webp, jxl, avif, jp2, heic, then the lossless png and webpll, in that order.
[[nodiscard]] const std::vector<const Codec*>& all();
// A built-in codec, else the one last added under the name.
[[nodiscard]] const Codec* find(std::string_view name);

// Makes a codec defined at run time (lab/codecs/command's, a Python
// object's) one that find() and the settings name, from then on for the
// process: one added again under its name takes its place for later
// settings, while rows of the earlier one keep theirs. A built-in codec's
// name is the caller's to refuse. Safe from any thread.
void add(std::shared_ptr<const Codec> codec);

struct Setting {
    const Codec* codec = nullptr;
    // 0..100, in the order given; one -1 for a codec that takes none.
    std::vector<int> qualities;
    // The keys given, in the codec's order of its keys, with their values.
    std::vector<std::pair<std::string, std::string>> given;

    // Every key of the codec: the value given, else the default.
    [[nodiscard]] Options options() const;
    // "effort=9", "subsampling=444,progressive=1"; empty when none was given.
    [[nodiscard]] std::string options_text() const;
};

// "jpeg:10,30-40,90", "jxl:30-90/10:effort=9", "png", "webpll::level=9".
// Nothing, with the reason in `why` (one line naming what is wrong and what
// is accepted), when the name is not a codec's, the qualities are not a list
// from 0 to 100 (or are given to a codec that takes none), or a key is not
// the codec's or its value not one the key takes.
[[nodiscard]] std::optional<Setting> parse_setting(const std::string& text, std::string& why);

// As parse_setting, but a lossy codec may come without qualities ("jpeg",
// "webp:method=6", "webp::method=6"): its qualities are then empty, and its
// rows are the --target searches' alone.
[[nodiscard]] std::optional<Setting> parse_target_setting(const std::string& text, std::string& why);

// "jpeg q50", "jxl q50 effort=9", "png level=9": one row's setting.
[[nodiscard]] std::string setting_text(const Codec& codec, int quality, const std::string& options_text);

// The first row's setting that two of these settings both ask for (their
// options compared with the defaults filled in), when there is one.
[[nodiscard]] std::optional<std::string> repeated(const std::vector<Setting>& settings);

// One line a codec, for the help: "  jpeg:QUALITIES[:subsampling=444|422|420,
// progressive=0|1,optimize=0|1]", "  png[::level=0-9,filter=none|...]".
[[nodiscard]] std::string usage();

} // namespace tarvelon::lab::codecs
