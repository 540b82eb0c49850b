// tarvelon.codec(name, quality, **settings): one of the lab's codecs at one
// setting, as `--codec` names it.
#pragma once

#include "lab/codecs/registry.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace tarvelon::python {

// One codec at one quality (and its settings).
struct CodecSetting {
    lab::codecs::Setting setting; // one quality (-1 for a lossless codec)
    std::string text;             // as --codec takes it: "jpeg:75", "png::level=9"

    [[nodiscard]] int quality() const { return setting.qualities.front(); }
};

// `--codec`'s text with any number of qualities; ValueError with the lab's
// reason when it names no codec or no qualities.
[[nodiscard]] lab::codecs::Setting parse_setting(const std::string& text);

// A setting of one quality: a Codec, or text naming one quality.
[[nodiscard]] CodecSetting one_setting(const pybind11::handle& setting);

} // namespace tarvelon::python
