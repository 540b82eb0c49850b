// Codecs written in Python: any object with `name`, `encode(rgb, quality) ->
// bytes` and `decode(data) -> ndarray` (uint8, height x width x 3), and
// optionally `extension`, `takes_qualities` and `version`, made a codec of
// the lab's (registry.hpp's add) whose rows are like every other's. The
// rows' threads call it with the GIL taken (one at a time, then); what it
// raises, or a result of the wrong kind, is the row's error in one line.
#pragma once

#include "codecs.hpp"

#include <pybind11/pybind11.h>

namespace tarvelon::python {

// Whether `object` is meant as a codec of Python's: it has encode and
// decode, and is neither text nor a tarvelon.Codec.
[[nodiscard]] bool is_codec_object(const pybind11::handle& object);

// The object as the lab's codec, added under its name; TypeError or
// ValueError when it lacks what a codec has, or takes a built-in's name.
[[nodiscard]] const lab::codecs::Codec& python_codec(const pybind11::handle& object);

// A codec object at its qualities: `qualities` a list of ints or the
// command line's text ("10-90/20"), None for a lossless codec.
[[nodiscard]] lab::codecs::Setting object_setting(const pybind11::handle& object, const pybind11::handle& qualities);

// `(object, qualities)`, or an object that takes no qualities, as its
// setting; nothing when `item` is neither.
[[nodiscard]] std::optional<lab::codecs::Setting> object_item(const pybind11::handle& item);

void bind_codec_objects(pybind11::module_& m);

} // namespace tarvelon::python
