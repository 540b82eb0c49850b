// The pictures a sweep or a report runs on: those named directly, and the
// picture files of the folders named (each folder's sorted; files of other
// types are listed once, as skipped).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::commands {

// Nothing (and said) when an input does not exist or is not a regular file
// (a FIFO, a device: refused by its name, never opened), a folder cannot be listed,
// or there is no picture at all.
[[nodiscard]] std::optional<std::vector<std::string>> pictures_in(const std::vector<std::string>& inputs);

} // namespace tarvelon::lab::commands
