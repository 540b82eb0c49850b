// The console's two codec operations and the file passes inside them.
//
// "test.bmp" is read by the typed dimensions, never by its header: pixel data
// from byte 54, h rows of 3*w bytes, each followed by dummybytes of padding
// that are skipped. "out.bmp" is the input's first 54 bytes followed by every
// row of the buffer as the low 8 bits of its elements and dummybytes zeros.
#pragma once

#include "imageio/bmp_layout.hpp"

#include <cstdint>
#include <cstdio>

namespace tarvelon::console {

// The input's header, copied as it is; the pixel data follows it.
inline constexpr long header_bytes = static_cast<long>(bmp::header_bytes);

// The codec operations, on the shared state. encode opens both files, reads
// and codes the picture; decode restores it, writes "out.bmp" and closes both.
// Each pass streams the picture row by row: the forward pass codes a row as
// soon as it is read, and the inverse pass writes a row as soon as the window
// has passed it, so the value buffer is the only picture-sized memory.
void encode();
void decode();

// The steps, one by one, for the tests.
void forward_pass();     // rows of fp1 (past the end: 65535) spread into bmp, top-down
void reload_first_row(); // row 0 of fp1 into bmp again (past the end: all bits set)
void quantise_pass();    // prints the coded bounds, leaves max as the range
void inverse_pass();     // levels and back, unspreads, writes header and rows to fp2
void close_files();

// Every element above 255 as "%7d: %12d\n"; not called in a normal run.
void test_outofrange();

// Length of the stream in bytes, leaving its position where it was; -1 when
// it cannot be measured.
std::int64_t flen(std::FILE* fp);

// Opens the input for reading; the status ends the run when it cannot be.
std::FILE* open_input(const char* path);
// Opens "test.bmp", which must also be a regular file.
std::FILE* open_picture(const char* path);
std::FILE* open_output(const char* path);

} // namespace tarvelon::console
