// The two stages of the spreading scheme, in both directions, over an explicit
// value buffer. Pure functions: no I/O, no printing, no state between calls.
//
// Buffer layout. A picture of w x h pixels is 3*w*h unsigned 32-bit elements;
// element (x, y, c) -- column x, row y, channel c -- lies at (y*w + x)*3 + c.
// Row 0 is the first row of pixel data in the file, channels follow the file's
// byte order. Every value is taken modulo 2^32: nothing clamps or saturates.
//
// Spreading, forward: with weight K = (s + 2) XOR 3, every element becomes
//     K * P(x, y, c) + sum of P(x', y', c) over x - s <= x' <= x + s and
//                      y - 2s - 1 <= y' <= y - 1, inside the picture,
// where P is the element before the transform.
// Spreading, inverse: row by row from row 0, V(x, y, c) is the element minus
// the same box sum taken over V; every element ends as V / K (floor).
//
// Quantiser: the largest and smallest of element 0 and rows 1..h-1 bound the
// coded values; rows 1..h-1 map onto the 257 levels
//     ((v - min) << 8) / range, range = max - min,
// and back as ((q * range) mod 2^32 >> 8) + min. Row 0 is never quantised.
#pragma once

#include "core/divider.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvelon {

enum class Error {
    none,
    bad_dimensions, // 12*w*h does not fit in 32 bits, or w or h is 0
    short_buffer,   // the span holds fewer than 3*w*h elements
    zero_weight,    // factor 1 (or any factor whose weight is 0): no inverse
};

[[nodiscard]] const char* describe(Error e) noexcept;

// K = (s + 2) XOR 3 in unsigned 32-bit arithmetic (a bitwise XOR, not a power).
[[nodiscard]] constexpr std::uint32_t weight(std::uint16_t s) noexcept
{
    return (std::uint32_t{s} + 2u) ^ 3u;
}

// Number of elements, 3*w*h, when the buffer's byte count 12*w*h fits in
// 32 bits and neither dimension is 0; nothing otherwise. This is the one place
// where picture sizes are checked against overflow.
[[nodiscard]] std::optional<std::size_t> buffer_elements(std::uint32_t w, std::uint32_t h) noexcept;

// Spreading transform, in place. The forward direction is defined for every
// factor; the inverse refuses a zero weight.
[[nodiscard]] Error spread_forward(std::span<std::uint32_t> buf, std::uint32_t w,
                                   std::uint32_t h, std::uint16_t s);
[[nodiscard]] Error spread_inverse(std::span<std::uint32_t> buf, std::uint32_t w,
                                   std::uint32_t h, std::uint16_t s);

struct Bounds {
    std::uint32_t max = 0;
    std::uint32_t min = 0;
};

// Largest and smallest of element 0 and every element of rows 1..h-1.
[[nodiscard]] Error coded_bounds(std::span<const std::uint32_t> buf, std::uint32_t w,
                                 std::uint32_t h, Bounds& out);

// Rows 1..h-1 onto levels and back. A range of 0 (every value equal to the
// smallest) gives level 0 everywhere, which dequantises back to min exactly.
[[nodiscard]] Error quantise(std::span<std::uint32_t> buf, std::uint32_t w, std::uint32_t h,
                             std::uint32_t min, std::uint32_t range);
[[nodiscard]] Error dequantise(std::span<std::uint32_t> buf, std::uint32_t w, std::uint32_t h,
                               std::uint32_t min, std::uint32_t range);

// The coded levels and back for one row of rows 1..h-1, in one go: what
// quantise followed by dequantise leaves in each element.
void requantise_row(std::span<std::uint32_t> row, std::uint32_t min, std::uint32_t range);

// The levels and back of a value v: ((v - min) << 8) / range, then
// ((q * range) mod 2^32 >> 8) + min. A range of 0 gives min, as level 0 does.
struct Levels {
    Levels(std::uint32_t min, std::uint32_t range) noexcept
        : min(min), range(range), by_range(range != 0 ? range : 1)
    {
    }
    std::uint32_t min;
    std::uint32_t range;
    Divider by_range;
};

// The running sums that both directions of the spreading transform slide down
// the picture: per element of a row, the sum of a column over the rows of the
// window (col), and the prefix sums of those along the row, padded on both
// sides so that an element's box sum (the sum of col over its 2s+1 columns,
// cut at the edges) is above()[i] - below()[i] with no bound to test.
// Internal to the row forms below.
class WindowSums {
public:
    WindowSums(std::uint32_t w, std::uint16_t s);
    std::size_t elements() const noexcept { return n_; }
    std::uint32_t* col() noexcept { return col_; }
    void clear() noexcept;
    // A window one column wide (factor 0): every box sum is col itself.
    bool direct() const noexcept { return reach_ == 0; }
    // The prefix sums of col as it is now; above() and below() read them.
    void scan();

    const std::uint32_t* above() const noexcept { return prefix_ + front_ + ahead_; }
    const std::uint32_t* below() const noexcept { return prefix_ + front_ - behind_; }

private:
    std::size_t reach_;                 // min(s, w): a wider window adds nothing
    std::size_t front_, ahead_, behind_;
    std::size_t n_;                     // 3w; each array has room for one more
    std::vector<std::uint32_t> storage_;
    std::uint32_t* col_;
    std::uint32_t* prefix_;
};

// The forward direction one row at a time from the top, so that a caller can
// code a picture while it reads it. Rows are fed in order 0..h-1; `row` holds
// the row's values before the transform (32-bit values, or the bytes as read)
// and `leaving` those of the row depth() above it (nullptr while there is
// none). The coded row goes to `out` (none when nullptr), which must not
// overlap the inputs, through the levels and back when `levels` is given.
// When `bounds` is given, it is widened by every coded value of the row.
class ForwardRows {
public:
    ForwardRows(std::uint32_t w, std::uint16_t s);
    std::size_t depth() const noexcept { return depth_; }
    void next(const std::uint32_t* row, const std::uint32_t* leaving, std::uint32_t* out,
              Bounds* bounds, const Levels* levels = nullptr);
    void next(const unsigned char* row, const unsigned char* leaving, std::uint32_t* out,
              Bounds* bounds, const Levels* levels = nullptr);
    // Takes a row into the window without coding it: to start at row y0 > 0,
    // enter rows max(0, y0 - depth())..y0-1 first (each once, in any order).
    void enter(const std::uint32_t* row);
    void enter(const unsigned char* row);
    // Moves on by one row without coding it: what next() does to the window.
    void pass(const std::uint32_t* row, const std::uint32_t* leaving);
    void pass(const unsigned char* row, const unsigned char* leaving);
    // Empties the window, as before row 0.
    void restart();

private:
    // next() for either kind of row.
    template <typename In>
    void code(const In* row, const In* leaving, std::uint32_t* out, Bounds* bounds,
              const Levels* levels);

    WindowSums sums_;
    std::size_t depth_;
    std::uint32_t k_;
};

// The inverse direction one row at a time from the top. The weight must not
// be 0.
//
// Streaming: step() takes a row of coded values (after the levels and back)
// to its undivided values V, which are final:
// later rows take from their own values only. The window takes V in and, once
// it has passed a row (depth() rows above this one), that row's V out, given
// as `leaving`; `keep`, when given, receives V for that later step, and
// `bytes`, when given, the low 8 bits of V / K, the row as it is written out
// (low_bytes() gives them from `keep` later, on another thread if need be).
// No two of the pointers may overlap.
//
// In place, over a buffer: next() turns a row of coded values into its
// undivided values and takes it into the window; leave() takes a row out
// again; finish() does the leaving and the division by K in the buffer.
// low_bytes() gives the low 8 bits of each value of an undivided row divided
// by K; it reads no sums, so another thread may call it meanwhile.
class InverseRows {
public:
    InverseRows(std::uint32_t w, std::uint16_t s);
    std::size_t depth() const noexcept { return depth_; }
    void step(const std::uint32_t* coded, const std::uint32_t* leaving, std::uint32_t* keep,
              unsigned char* bytes);
    // Whether step()'s bytes are for another thread to read: they may then
    // be written past the caches (rows aligned to 32 bytes), so that filling
    // a row that thread has read does not wait for its cache.
    void bytes_for_another_thread(bool yes) noexcept { stream_ = yes; }
    // The window's column sums, for a caller that shares a row out between
    // threads and so has to set the ones another thread keeps.
    WindowSums& sums() noexcept { return sums_; }
    void next(std::uint32_t* row);
    void leave(const std::uint32_t* row);
    void finish(std::uint32_t* row);
    void low_bytes(const std::uint32_t* row, unsigned char* bytes) const;

private:
    WindowSums sums_;
    std::size_t depth_;
    Divider by_k_;
    bool stream_ = false;
};

} // namespace tarvelon
