// A codec defined by its command lines, as a --codec-file gives it:
//
//   {"codecs": [{"name": "myjpeg",
//                "encode": ["cjpeg", "-quality", "{quality}", "-outfile", "{out}", "{in}"],
//                "decode": ["djpeg", "-outfile", "{out}", "{in}"],
//                "input": "ppm", "output": "ppm", "extension": "jpg", "qualities": true}]}
//
// and, optionally, "keys" ({"KEY": {"values": [...], "default": "..."}}),
// "version" (a command whose first line of output names the codec's
// version) and "timeout" (seconds a call may take, 600 unless given). The
// encoder's vector may hold {in}, {out}, {quality} (a lossy codec's),
// {width}, {height} and {KEY} for each of its keys, anywhere in an argument;
// the decoder's {in} and {out} (it learns the rest from its file).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::codecs {

struct CommandDefinition {
    struct Key {
        std::string name;
        std::vector<std::string> values;
        std::string fallback;
    };
    std::string name;
    std::vector<std::string> encode, decode, version; // version: empty when not given
    std::string input, output, extension;             // input: ppm, png or bmp
    bool qualities = true;
    std::vector<Key> keys; // in the file's order
    double timeout = 600;
    // The definition as written in its file, its fields in their order but
    // for "comment": what its rows' identity holds of it.
    std::string text;
};

// The definitions of the file at `path`: nothing, and why in `why` (one line
// naming the file, the codec and the field: "defs.json: codec 'x': \"encode\":
// missing"), when it cannot be read, is not JSON, or a definition lacks a
// field, has one of another kind or one the lab does not know, holds an
// unknown placeholder, takes a built-in codec's name, or takes a name twice.
[[nodiscard]] std::optional<std::vector<CommandDefinition>> read_definitions(const std::string& path,
                                                                             std::string& why);

} // namespace tarvelon::lab::codecs
