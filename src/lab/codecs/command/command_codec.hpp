// Codecs defined by their command lines (definition.hpp), as codecs like
// the built-in ones: each row writes the picture for the encoder in a private
// temporary folder, runs the encoder and the decoder there
// (platform/process.hpp: no shell, a process group of their own, killed on
// their timeout), takes the encoder's file as the row's coded bytes and reads
// the decoder's picture back; the folder goes when the call ends. A call that
// fails says why in the row's error, with the last line the program wrote.
#pragma once

#include "lab/codecs/codec.hpp"
#include "lab/codecs/command/definition.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::codecs {

// The codec of a definition, its programs found on $PATH and hashed, its
// version command run; nothing, and the line why in `why` (naming `path`,
// the codec and the field), when a program is not found or the version
// command fails.
[[nodiscard]] std::shared_ptr<const Codec> command_codec(const CommandDefinition& d, const std::string& path,
                                                         std::string& why);

// Every codec of the file at `path`, added to the registry (registry.hpp's
// add); nothing, and why in one line, when one of them is refused (then none
// is added). A name an earlier call added is refused too, unless `again`
// (a file read afresh) lets the new definition take its place.
[[nodiscard]] std::optional<std::vector<std::shared_ptr<const Codec>>>
add_codec_file(const std::string& path, std::string& why, bool again = false);

} // namespace tarvelon::lab::codecs
