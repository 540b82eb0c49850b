// The console's files as the front end and the passes open, measure and
// write them.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tarvelon::console {

// Length of the stream in bytes, leaving its position where it was; -1 when
// it cannot be measured.
std::int64_t flen(std::FILE* fp);

// Opens the input for reading; the status ends the run when it cannot be.
std::FILE* open_input(const char* path);
// Opens "test.bmp", which must be a regular file: anything else (a FIFO, a
// device, a folder) is refused before it is opened, never waited on.
std::FILE* open_picture(const char* path);
// Creates or empties the output in place (the file-check run).
std::FILE* open_output(const char* path);

// Ends the run (status 7) before anything is written when `output` names
// the regular file open as `input`, by whatever links.
void refuse_same_file(std::FILE* input, const char* input_path, const char* output);

// "out.bmp" as a run writes it: a new file beside it that takes the name
// only when whole (platform/whole_file.hpp). start_output gives 0 or the
// errno why it cannot be made, which cannot_create_output reports.
[[nodiscard]] int start_output(const char* path);
[[noreturn]] void cannot_create_output(const char* path, int error);
// Its stream, from start_output until it is committed or discarded.
[[nodiscard]] std::FILE* output_stream();
// Told of the bytes written to it (by one thread at a time).
void output_wrote(std::uint64_t n) noexcept;
// Puts it under its name; a failure ends the run with status 1.
void commit_output();
// Drops it, leaving what had the name as it was: every failure of a run
// does this before it ends the process.
void discard_output() noexcept;

} // namespace tarvelon::console
