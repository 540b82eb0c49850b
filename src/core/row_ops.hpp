// The row loops of row_kernels.hpp behind one call each, run with AVX2 where
// the processor has it. Internal to the core: the row forms in codec.hpp and
// the whole-buffer transform are built on these.
#pragma once

#include "core/codec.hpp"

#include <cstddef>
#include <cstdint>

namespace tarvelon::ops {

// The prefix sums of WindowSums, in parts and then past the row: col may be
// read one element past the row, prefix written one past its padding
// (WindowSums leaves room for both).
void scan_part(const std::uint32_t* col, std::uint32_t* prefix, std::size_t from, std::size_t to,
               std::uint32_t* sum);
void scan_end(std::uint32_t* past, std::size_t reach, const std::uint32_t* sum);

// leaving, out, levels and bounds may each be absent (nullptr); pa too, when
// the window is one column wide (factor 0): the box sum is then col itself.
void forward(const std::uint32_t* row, const std::uint32_t* leaving, const std::uint32_t* pa,
             const std::uint32_t* pb, std::uint32_t* col, std::uint32_t* out, std::uint32_t k,
             const Levels* levels, std::size_t n, Bounds* bounds);
void forward(const unsigned char* row, const unsigned char* leaving, const std::uint32_t* pa,
             const std::uint32_t* pb, std::uint32_t* col, std::uint32_t* out, std::uint32_t k,
             const Levels* levels, std::size_t n, Bounds* bounds);

// leaving, keep and bytes may each be absent (nullptr); pa as for forward().
// stream: the bytes are for another thread, so they may be written past the
// caches (a hint).
void inverse(const std::uint32_t* coded, const std::uint32_t* pa, const std::uint32_t* pb,
             std::uint32_t* col, const std::uint32_t* leaving, std::uint32_t* keep,
             unsigned char* bytes, Divider by_k, std::size_t n, bool stream = false);

void code_in_place(std::uint32_t* row, const std::uint32_t* pa, const std::uint32_t* pb,
                   std::uint32_t k, std::size_t n);
void unspread_in_place(std::uint32_t* row, const std::uint32_t* pa, const std::uint32_t* pb,
                       std::uint32_t* col, std::size_t n);
void slide(std::uint32_t* col, const std::uint32_t* entering, const std::uint32_t* leaving,
           std::size_t n);
void slide(std::uint32_t* col, const unsigned char* entering, const unsigned char* leaving,
           std::size_t n);
void finish_row(std::uint32_t* row, std::uint32_t* col, Divider by_k, std::size_t n);
void low_bytes(const std::uint32_t* row, unsigned char* bytes, Divider by_k, std::size_t n);
void requantise(std::uint32_t* row, const Levels& levels, std::size_t n);

} // namespace tarvelon::ops
