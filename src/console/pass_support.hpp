// What the console's passes share: the names of their files, the row
// counter, how many threads a pass may use, and how a failure of theirs ends
// the run. Internal to the passes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelon::console {

inline constexpr const char* input_name = "test.bmp";
inline constexpr const char* output_name = "out.bmp";

// The row counter, counting in place.
void progress(std::uint32_t y);

// Threads pay off only on pictures of some size, and only as many as the
// cores this process may run on (a run pinned to one core starts none).
unsigned threads_for(std::size_t elements);

// The run's ends, each one line on standard error.
[[noreturn]] void no_memory();                 // the rows the passes hold (status 3)
[[noreturn]] void read_failed(int error);      // "test.bmp"; ENOMEM is memory (status 2 or 3)
[[noreturn]] void write_failed(int error);     // "out.bmp" (status 1)
[[noreturn]] void cannot_create(const char* path, int error); // status 1

} // namespace tarvelon::console
