// The console's program-wide state. Its operations (encode, decode, the
// diagnostics) take no arguments and work on these; the codec core underneath
// gets what it needs as parameters.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tarvelon::console {

extern std::uint32_t w;          // image width in pixels, as typed
extern std::uint32_t h;          // image height in rows, as typed
extern std::uint16_t s;          // spreading factor
extern std::uint32_t max;        // largest coded value; the range once quantised
extern std::uint32_t min;        // smallest coded value
extern std::uint32_t dummybytes; // padding bytes after each row of "test.bmp"
extern std::FILE* fp1;           // the input picture
extern std::FILE* fp2;           // the output picture
extern std::uint32_t* bmp;       // the value buffer, 3*w*h elements

// Exit statuses, one per way a run can end.
enum Status : int {
    status_done = 0,
    status_output_failed = 1, // "out.bmp" (or the named output) cannot be created or written
    status_input_failed = 2,  // "test.bmp" (or the named input) cannot be opened or read
    status_no_buffer = 3,     // the value buffer does not fit or cannot be allocated
    status_wrong_arguments = 4,
    status_bad_factor = 5,    // a factor whose weight is 0 cannot be decoded
    status_short_input = 6,   // "test.bmp" is shorter than the typed dimensions need
    status_same_file = 7,     // "out.bmp" (or the named output) is the input itself
    status_output_cut = 8,    // standard output could not be written; the files are complete
};

// Back to the state a program starts with (for the tests, which run many
// passes in one process). Closes nothing and frees nothing.
void reset_state();

// One line on standard error; the output being written is dropped (the name
// keeps what it had), and the process ends with the status.
[[noreturn]] void fail(Status status, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// One line on standard error; the run goes on.
void warn(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace tarvelon::console
