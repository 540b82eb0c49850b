// The codecs the lab can put beside the scheme, and the command line's
// NAME:QUALITIES settings of them.
#pragma once

#include "lab/codecs/codec.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelon::lab::codecs {

// jpeg, webp, jxl, avif, in that order.
[[nodiscard]] const std::vector<const Codec*>& all();
[[nodiscard]] const Codec* find(std::string_view name);

struct Setting {
    const Codec* codec = nullptr;
    std::vector<int> qualities; // 0..100, in the order given
};

// "jpeg:10,30-40,90". Nothing, with the reason in `why`, when the name is not
// a codec's or the list is not one of qualities from 0 to 100.
[[nodiscard]] std::optional<Setting> parse_setting(const std::string& text, std::string& why);

} // namespace tarvelon::lab::codecs
