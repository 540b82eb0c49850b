// The console's files as the front end and the passes open and measure them.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tarvelon::console {

// Length of the stream in bytes, leaving its position where it was; -1 when
// it cannot be measured.
std::int64_t flen(std::FILE* fp);

// Opens the input for reading; the status ends the run when it cannot be.
std::FILE* open_input(const char* path);
// Opens "test.bmp", which must also be a regular file.
std::FILE* open_picture(const char* path);
std::FILE* open_output(const char* path);

} // namespace tarvelon::console
