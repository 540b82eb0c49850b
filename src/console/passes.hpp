// The console's two codec operations and the file passes inside them.
//
// "test.bmp" is read by the typed dimensions, never by its header: pixel data
// from byte 54, h rows of 3*w bytes, each followed by dummybytes of padding
// that are skipped. "out.bmp" is the input's first 54 bytes followed by every
// reconstructed row as the low 8 bits of its values and dummybytes zeros.
#pragma once

#include "imageio/bmp_layout.hpp"

#include <cstddef>
#include <cstdint>

namespace tarvelon::console {

// The input's header, copied as it is; the pixel data follows it.
inline constexpr long header_bytes = static_cast<long>(bmp::header_bytes);

// The rows of 3*w values that the value buffer `bmp` holds: the undivided
// rows that the inverse pass still has to take out of its window, and at
// least one, which holds the first row after encode. At most h; about 2s + 2
// once the picture is taller than twice the window, 1 when the window covers
// the whole picture.
[[nodiscard]] std::size_t window_rows(std::uint32_t h, std::uint16_t s) noexcept;

// How many threads the passes may use on a picture large enough for more
// than one (2^16 values and more): by default (0) the cores this process may
// run on. For the tests, which run every layout of the threads on any machine.
void use_threads(unsigned n) noexcept;

// The codec operations, on the shared state. encode opens "out.bmp" (and
// "test.bmp" unless the front end has it open already), codes the picture to
// gather its coded bounds and prints them; decode codes it again, takes each
// row through the levels and back, unspreads it, writes it at once, and
// closes both files. Each pass reads "test.bmp" row by row at its offsets in
// the one open file; only a window of rows is ever held.
void encode();
void decode();

// The steps, one by one, for the tests.
void forward_pass();     // prints the forward row counters, gathers the bounds of rows 1..h-1
void reload_first_row(); // row 0 of fp1 into bmp (past the end: all bits set)
void quantise_pass();    // prints the coded bounds, leaves max as the range
void inverse_pass();     // codes again, levels and back, unspreads, writes header and rows to fp2
void close_files();

// Every element of the value buffer above 255 as "%7d: %12d\n"; not called
// in a normal run.
void test_outofrange();

} // namespace tarvelon::console
