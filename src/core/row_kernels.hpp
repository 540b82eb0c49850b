// The loops that every row of both spreading directions goes through, written
// once as inline templates and compiled twice by rows.cpp: for the machine the
// build targets and, on x86, for AVX2, picked at run time. Internal to the core.
//
// The box sum of element i is pa[i] - pb[i]: the padded prefix sums of
// WindowSums (zeros before column 0, the whole row's sum past the last
// column) offset by the window's reach on either side, so that no loop tests
// a bound. No pointer given to one loop overlaps another it writes.
#pragma once

#include "core/codec.hpp"
#include "core/divider.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define TARVELON_RESTRICT __restrict__
#define TARVELON_INLINE inline __attribute__((always_inline))
#else
#define TARVELON_RESTRICT
#define TARVELON_INLINE inline
#endif

namespace tarvelon::kernels {

TARVELON_INLINE std::uint32_t through_levels(std::uint32_t v, const Levels& l)
{
    const std::uint32_t q = l.by_range.divide((v - l.min) << 8);
    return ((q * l.range) >> 8) + l.min;
}

// Exclusive prefix sums per channel of col (n = 3w values) into
// prefix[0..n+2], in parts: scan_part() takes elements [from, to) on from the
// running sums `sum` (one a channel; from and to on pixel boundaries), and
// scan_end() puts the whole row's sums, `sum` at the end of the row, into
// the `reach` + 1 pixels past it. Three independent chains, one per channel.
TARVELON_INLINE void scan_part(const std::uint32_t* TARVELON_RESTRICT col,
                               std::uint32_t* TARVELON_RESTRICT prefix, std::size_t from,
                               std::size_t to, std::uint32_t* sum)
{
    std::uint32_t a = sum[0], b = sum[1], c = sum[2];
    for (std::size_t i = from; i < to; i += 3) {
        prefix[i] = a;
        prefix[i + 1] = b;
        prefix[i + 2] = c;
        a += col[i];
        b += col[i + 1];
        c += col[i + 2];
    }
    sum[0] = a;
    sum[1] = b;
    sum[2] = c;
}

TARVELON_INLINE void scan_end(std::uint32_t* TARVELON_RESTRICT past, std::size_t reach,
                              const std::uint32_t* sum)
{
    for (std::size_t i = 0; i < 3 * (reach + 1); i += 3) {
        past[i] = sum[0];
        past[i + 1] = sum[1];
        past[i + 2] = sum[2];
    }
}

// Forward direction, one row: out = K * row + box (through the levels and
// back when Levelled), col += row - leaving, and the coded bounds widened.
// In is the row's element type (bytes as read, or 32-bit values). Direct:
// the window is one column wide (factor 0), so the box sum is col itself and
// pa, pb are not read.
template <bool Direct, bool Leaving, bool Out, bool Bounds, bool Levelled, typename In>
TARVELON_INLINE void forward_row(const In* TARVELON_RESTRICT row, const In* TARVELON_RESTRICT leaving,
                                 const std::uint32_t* pa, const std::uint32_t* pb,
                                 std::uint32_t* TARVELON_RESTRICT col,
                                 std::uint32_t* TARVELON_RESTRICT out, std::uint32_t k,
                                 const Levels& levels, std::size_t n, std::uint32_t& hi_io,
                                 std::uint32_t& lo_io)
{
    std::uint32_t hi = hi_io, lo = lo_io;
    const Levels l = levels;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = row[i];
        const std::uint32_t coded = k * v + (Direct ? col[i] : pa[i] - pb[i]);
        if constexpr (Leaving)
            col[i] += v - static_cast<std::uint32_t>(leaving[i]);
        else
            col[i] += v;
        if constexpr (Out)
            out[i] = Levelled ? through_levels(coded, l) : coded;
        if constexpr (Bounds) {
            hi = std::max(hi, coded);
            lo = std::min(lo, coded);
        }
    }
    hi_io = hi;
    lo_io = lo;
}

// Inverse direction, one row: each coded value less its box sum is the row's
// undivided value V; col takes V in and `leaving` out, `keep` holds V for
// when it leaves, and `bytes` (when Bytes) the low 8 bits of V / K. Direct
// as above.
template <bool Direct, bool Leaving, bool Keep, bool Bytes>
TARVELON_INLINE void inverse_row(const std::uint32_t* TARVELON_RESTRICT coded,
                                 const std::uint32_t* pa, const std::uint32_t* pb,
                                 std::uint32_t* TARVELON_RESTRICT col,
                                 const std::uint32_t* TARVELON_RESTRICT leaving,
                                 std::uint32_t* TARVELON_RESTRICT keep,
                                 unsigned char* TARVELON_RESTRICT bytes, Divider by_k,
                                 std::size_t n, bool /*stream: a hint for the AVX2 form*/ = false)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = coded[i] - (Direct ? col[i] : pa[i] - pb[i]);
        if constexpr (Leaving)
            col[i] += v - leaving[i];
        else
            col[i] += v;
        if constexpr (Keep)
            keep[i] = v;
        if constexpr (Bytes)
            bytes[i] = static_cast<unsigned char>(by_k.divide(v)); // unclamped
    }
}

// The whole-buffer forms' loops.
TARVELON_INLINE void code_in_place(std::uint32_t* TARVELON_RESTRICT row, const std::uint32_t* pa,
                                   const std::uint32_t* pb, std::uint32_t k, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        row[i] = k * row[i] + (pa[i] - pb[i]);
}

TARVELON_INLINE void unspread_in_place(std::uint32_t* TARVELON_RESTRICT row, const std::uint32_t* pa,
                                       const std::uint32_t* pb, std::uint32_t* TARVELON_RESTRICT col,
                                       std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        row[i] -= pa[i] - pb[i];
        col[i] += row[i];
    }
}

// col += entering - leaving (either may be absent).
template <typename In>
TARVELON_INLINE void slide(std::uint32_t* TARVELON_RESTRICT col, const In* TARVELON_RESTRICT entering,
                           const In* TARVELON_RESTRICT leaving, std::size_t n)
{
    if (entering && leaving)
        for (std::size_t i = 0; i < n; ++i)
            col[i] += std::uint32_t{entering[i]} - std::uint32_t{leaving[i]};
    else if (entering)
        for (std::size_t i = 0; i < n; ++i)
            col[i] += entering[i];
    else if (leaving)
        for (std::size_t i = 0; i < n; ++i)
            col[i] -= leaving[i];
}

TARVELON_INLINE void finish_row(std::uint32_t* TARVELON_RESTRICT row,
                                std::uint32_t* TARVELON_RESTRICT col, Divider by_k, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        col[i] -= row[i];
        row[i] = by_k.divide(row[i]);
    }
}

TARVELON_INLINE void low_bytes(const std::uint32_t* TARVELON_RESTRICT row,
                               unsigned char* TARVELON_RESTRICT bytes, Divider by_k, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(by_k.divide(row[i]));
}

TARVELON_INLINE void requantise(std::uint32_t* TARVELON_RESTRICT row, const Levels& levels,
                                std::size_t n)
{
    const Levels l = levels;
    for (std::size_t i = 0; i < n; ++i)
        row[i] = through_levels(row[i], l);
}

} // namespace tarvelon::kernels
