// The commands' files and standard output: each read or write checked, its
// failure said in one line; and, before anything is read or written, the
// check that no output replaces an input.
#pragma once

#include "imageio/output_file.hpp"
#include "imageio/picture.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvelon::lab::commands {

// Says the failure of a file's read or write; true when there was none.
bool done(const imageio::IoResult& r, const std::string& path);

// Whole files, in full or not at all: the text outputs, and the codecs' files
// that --keep writes byte for byte.
bool write_text(const std::string& path, const std::string& text);
bool write_bytes(const std::string& path, std::span<const std::uint8_t> bytes);

// What the command reports, on standard output; false when it could not be written.
bool print(const std::string& text);
// Says that standard output failed, from errno; the status to end with:
// status_output_cut when its reader closed it, else status_output.
int stdout_failed();

bool load(const std::string& path, imageio::Picture& pic);
bool save(const std::string& path, const imageio::Picture& pic);

// True (and said) when one of the outputs would replace one of the inputs.
bool output_over_input(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

} // namespace tarvelon::lab::commands
