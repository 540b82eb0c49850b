// The row loops of row_kernels.hpp written out for AVX2, eight values a
// step, for rows.cpp to call where the processor has it. Each one does the
// same arithmetic as its portable twin, which also takes the last few
// elements of a row. Included by rows.cpp only, on x86 with GCC or Clang.
//
// What the compiler does not find by itself: the high half of a 32 x 32-bit
// product, which the exact divisions need, is two vpmuludq and a blend; and
// the low bytes of 32 values are two packs and a permutation. The prefix
// sums are a chain of one vector addition a pixel.
#pragma once

#include "core/row_kernels.hpp"

#include <immintrin.h>

#define TARVELON_AVX2 inline __attribute__((target("avx2"), always_inline))

namespace tarvelon::kernels::avx2 {

// p + i where the loop uses p, p itself where it does not (and p may be
// null, where no offset is defined).
template <bool Used, typename T>
TARVELON_AVX2 T* at(T* p, std::size_t i)
{
    return Used ? p + i : p;
}

struct VDivider {
    __m256i multiplier;
    __m128i shift1, shift2;
};

TARVELON_AVX2 VDivider vector_of(const Divider& d)
{
    return {_mm256_set1_epi32(static_cast<int>(d.multiplier())),
            _mm_cvtsi32_si128(static_cast<int>(d.shift1())),
            _mm_cvtsi32_si128(static_cast<int>(d.shift2()))};
}

// The high 32 bits of each lane's product with m.
TARVELON_AVX2 __m256i mul_high(__m256i a, __m256i m)
{
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, m), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), m);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

TARVELON_AVX2 __m256i divide(__m256i n, const VDivider& d)
{
    const __m256i t = mul_high(n, d.multiplier);
    const __m256i q = _mm256_add_epi32(t, _mm256_srl_epi32(_mm256_sub_epi32(n, t), d.shift1));
    return _mm256_srl_epi32(q, d.shift2);
}

struct VLevels {
    __m256i min, range;
    VDivider by_range;
};

TARVELON_AVX2 VLevels vector_of(const Levels& l)
{
    return {_mm256_set1_epi32(static_cast<int>(l.min)), _mm256_set1_epi32(static_cast<int>(l.range)),
            vector_of(l.by_range)};
}

TARVELON_AVX2 __m256i through_levels(__m256i v, const VLevels& l)
{
    const __m256i q = divide(_mm256_slli_epi32(_mm256_sub_epi32(v, l.min), 8), l.by_range);
    return _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(q, l.range), 8), l.min);
}

TARVELON_AVX2 __m256i load8(const std::uint32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TARVELON_AVX2 __m256i load8(const unsigned char* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

TARVELON_AVX2 void store8(std::uint32_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The low bytes of 4 x 8 values, in order; past the caches (p aligned to 32
// bytes) when they are for another core to read.
TARVELON_AVX2 void store_low_bytes(unsigned char* p, __m256i a, __m256i b, __m256i c, __m256i d,
                                   bool stream = false)
{
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i ab = _mm256_packus_epi32(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
    const __m256i cd = _mm256_packus_epi32(_mm256_and_si256(c, low), _mm256_and_si256(d, low));
    const __m256i abcd = _mm256_packus_epi16(ab, cd); // a0-3 b0-3 c0-3 d0-3 | a4-7 b4-7 c4-7 d4-7
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i bytes = _mm256_permutevar8x32_epi32(abcd, order);
    if (stream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), bytes);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
}

// One pixel's three sums a step, kept in the low three lanes; the fourth
// lane stores into the next pixel's place, which the next step overwrites,
// so col and prefix each need one element past the row (and past its
// padding) that the loop may read or write.
TARVELON_AVX2 void scan_part(const std::uint32_t* TARVELON_RESTRICT col,
                             std::uint32_t* TARVELON_RESTRICT prefix, std::size_t from,
                             std::size_t to, std::uint32_t* sum)
{
    __m128i s = _mm_setr_epi32(static_cast<int>(sum[0]), static_cast<int>(sum[1]),
                               static_cast<int>(sum[2]), 0);
    for (std::size_t i = from; i < to; i += 3) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(prefix + i), s);
        s = _mm_add_epi32(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + i)));
    }
    sum[0] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
    sum[1] = static_cast<std::uint32_t>(_mm_extract_epi32(s, 1));
    sum[2] = static_cast<std::uint32_t>(_mm_extract_epi32(s, 2));
}

TARVELON_AVX2 void scan_end(std::uint32_t* TARVELON_RESTRICT past, std::size_t reach,
                            const std::uint32_t* sum)
{
    const __m128i s = _mm_setr_epi32(static_cast<int>(sum[0]), static_cast<int>(sum[1]),
                                     static_cast<int>(sum[2]), 0);
    for (std::size_t i = 0; i < 3 * (reach + 1); i += 3)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(past + i), s);
}

template <bool Direct, bool Leaving, bool Out, bool Bounds, bool Levelled, typename In>
TARVELON_AVX2 void forward_row(const In* TARVELON_RESTRICT row, const In* TARVELON_RESTRICT leaving,
                               const std::uint32_t* pa, const std::uint32_t* pb,
                               std::uint32_t* TARVELON_RESTRICT col,
                               std::uint32_t* TARVELON_RESTRICT out, std::uint32_t k,
                               const Levels& levels, std::size_t n, std::uint32_t& hi_io,
                               std::uint32_t& lo_io)
{
    const __m256i vk = _mm256_set1_epi32(static_cast<int>(k));
    const VLevels vl = vector_of(levels);
    __m256i hi = _mm256_set1_epi32(static_cast<int>(hi_io));
    __m256i lo = _mm256_set1_epi32(static_cast<int>(lo_io));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = load8(row + i);
        const __m256i old = load8(col + i);
        const __m256i box = Direct ? old : _mm256_sub_epi32(load8(pa + i), load8(pb + i));
        const __m256i coded = _mm256_add_epi32(_mm256_mullo_epi32(vk, v), box);
        __m256i c = _mm256_add_epi32(old, v);
        if constexpr (Leaving)
            c = _mm256_sub_epi32(c, load8(leaving + i));
        store8(col + i, c);
        if constexpr (Out)
            store8(out + i, Levelled ? through_levels(coded, vl) : coded);
        if constexpr (Bounds) {
            hi = _mm256_max_epu32(hi, coded);
            lo = _mm256_min_epu32(lo, coded);
        }
    }
    if constexpr (Bounds) {
        alignas(32) std::uint32_t h[8], l[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(h), hi);
        _mm256_store_si256(reinterpret_cast<__m256i*>(l), lo);
        for (int j = 0; j < 8; ++j) {
            hi_io = std::max(hi_io, h[j]);
            lo_io = std::min(lo_io, l[j]);
        }
    }
    kernels::forward_row<Direct, Leaving, Out, Bounds, Levelled>(
        row + i, at<Leaving>(leaving, i), at<!Direct>(pa, i), at<!Direct>(pb, i), col + i,
        at<Out>(out, i), k, levels, n - i, hi_io, lo_io);
}

// Eight values of inverse_row below: their undivided values divided by K.
template <bool Direct, bool Leaving, bool Keep, bool Bytes>
TARVELON_AVX2 __m256i inverse8(const std::uint32_t* coded, const std::uint32_t* pa,
                               const std::uint32_t* pb, std::uint32_t* col,
                               const std::uint32_t* leaving, std::uint32_t* keep,
                               const VDivider& by_k)
{
    const __m256i old = load8(col);
    const __m256i box = Direct ? old : _mm256_sub_epi32(load8(pa), load8(pb));
    const __m256i v = _mm256_sub_epi32(load8(coded), box);
    __m256i c = _mm256_add_epi32(old, v);
    if constexpr (Leaving)
        c = _mm256_sub_epi32(c, load8(leaving));
    store8(col, c);
    if constexpr (Keep)
        store8(keep, v);
    if constexpr (Bytes)
        return divide(v, by_k);
    return v;
}

template <bool Direct, bool Leaving, bool Keep, bool Bytes>
TARVELON_AVX2 void inverse_row(const std::uint32_t* TARVELON_RESTRICT coded, const std::uint32_t* pa,
                               const std::uint32_t* pb, std::uint32_t* TARVELON_RESTRICT col,
                               const std::uint32_t* TARVELON_RESTRICT leaving,
                               std::uint32_t* TARVELON_RESTRICT keep,
                               unsigned char* TARVELON_RESTRICT bytes, Divider by_k, std::size_t n,
                               bool stream)
{
    const VDivider vk = vector_of(by_k);
    // Streaming stores need the bytes aligned to 32; they are ordered before
    // what follows by the fence at the end.
    stream = stream && reinterpret_cast<std::uintptr_t>(bytes) % 32 == 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i q[4];
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t from = i + 8 * j;
            q[j] = inverse8<Direct, Leaving, Keep, Bytes>(
                coded + from, at<!Direct>(pa, from), at<!Direct>(pb, from), col + from,
                at<Leaving>(leaving, from), at<Keep>(keep, from), vk);
        }
        if constexpr (Bytes)
            store_low_bytes(bytes + i, q[0], q[1], q[2], q[3], stream);
    }
    if (stream)
        _mm_sfence();
    kernels::inverse_row<Direct, Leaving, Keep, Bytes>(
        coded + i, at<!Direct>(pa, i), at<!Direct>(pb, i), col + i, at<Leaving>(leaving, i),
        at<Keep>(keep, i), at<Bytes>(bytes, i), by_k, n - i);
}

TARVELON_AVX2 void low_bytes(const std::uint32_t* TARVELON_RESTRICT row,
                             unsigned char* TARVELON_RESTRICT bytes, Divider by_k, std::size_t n)
{
    const VDivider vk = vector_of(by_k);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        store_low_bytes(bytes + i, divide(load8(row + i), vk), divide(load8(row + i + 8), vk),
                        divide(load8(row + i + 16), vk), divide(load8(row + i + 24), vk));
    kernels::low_bytes(row + i, bytes + i, by_k, n - i);
}

TARVELON_AVX2 void finish_row(std::uint32_t* TARVELON_RESTRICT row,
                              std::uint32_t* TARVELON_RESTRICT col, Divider by_k, std::size_t n)
{
    const VDivider vk = vector_of(by_k);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = load8(row + i);
        store8(col + i, _mm256_sub_epi32(load8(col + i), v));
        store8(row + i, divide(v, vk));
    }
    kernels::finish_row(row + i, col + i, by_k, n - i);
}

TARVELON_AVX2 void requantise(std::uint32_t* TARVELON_RESTRICT row, const Levels& levels,
                              std::size_t n)
{
    const VLevels vl = vector_of(levels);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        store8(row + i, through_levels(load8(row + i), vl));
    kernels::requantise(row + i, levels, n - i);
}

} // namespace tarvelon::kernels::avx2

#undef TARVELON_AVX2
