// The console's front end: banner, choice of run, dialogue, and the checks
// that keep the typed dimensions and "test.bmp" consistent before anything is
// allocated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace tarvelon::console {

struct HeaderDims {
    std::int64_t width;
    std::int64_t height; // as its absolute value
};

// Width and height from the first 26 bytes of a file, when it starts with "BM".
std::optional<HeaderDims> header_dims(const unsigned char* bytes, std::size_t n);

// The program: the status it ends with (the failures end the process at once).
int run(int argc, char** argv);

} // namespace tarvelon::console
