// The pictures a sweep or a report runs on: those named directly, and the
// picture files of the folders named (each folder's sorted; files of other
// types are listed once, as skipped). The command line and the Python module
// both list them here.
#pragma once

#include <string>
#include <vector>

namespace tarvelon::lab {

struct PictureList {
    std::vector<std::string> pictures;
    // One line a folder that held files of other types ("DIR: skipped,
    // ..."), and one a picture named a second time ("P: named twice, swept
    // once": each picture is listed once, where it was first named).
    std::vector<std::string> skipped;
    // Why there is nothing to run on, in one line; empty when `pictures` holds
    // them all. An input that does not exist or is not a regular file (a FIFO,
    // a device: refused by its name, never opened), a folder that cannot be
    // listed, or no picture at all.
    std::string error;
    // What the error is, for a caller that says it in kinds (the Python
    // module's exceptions).
    enum class Refusal { none, missing, not_regular, unlistable, no_pictures };
    Refusal refusal = Refusal::none;
};

[[nodiscard]] PictureList list_pictures(const std::vector<std::string>& inputs);

} // namespace tarvelon::lab
