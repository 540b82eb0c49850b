/*
 * Checks picture sizes and takes coded rows onto the quantiser's levels and back, in place. The
 * whole-buffer functions first go through coded_span, so bad dimensions or a short buffer return
 * an error before an element is touched. The bounds from coded_bounds give min and range; quantise
 * and dequantise must get the same pair, since nothing here stores it. requantise_row does both
 * steps on one row, without that size check.
 */
#include "core/codec.hpp"
#include "core/divider.hpp"
#include "core/row_ops.hpp"

#include <algorithm>
#include <limits>

namespace tarvelon {

const char* describe(Error e) noexcept
{
    switch (e) {
    case Error::none: return "no error";
    case Error::bad_dimensions: return "the buffer for these dimensions does not fit in 32 bits";
    case Error::short_buffer: return "the buffer is smaller than the dimensions need";
    case Error::zero_weight: return "the weight of this factor is 0, so it has no inverse";
    }
    return "unknown error";
}

std::optional<std::size_t> buffer_elements(std::uint32_t w, std::uint32_t h) noexcept
{
    constexpr std::uint64_t most_pixels = std::numeric_limits<std::uint32_t>::max() / 12;
    // Dividing the limit by h avoids a product that could overflow; h is tested for 0 first, so
    // the division is defined.
    if (w == 0 || h == 0 || w > most_pixels / h)
        return std::nullopt;
    return std::size_t{3} * w * h;
}

namespace {

// The span of rows 1..h-1, or an error.
Error coded_span(std::size_t size, std::uint32_t w, std::uint32_t h, std::size_t& begin,
                 std::size_t& end)
{
    const auto n = buffer_elements(w, h);
    if (!n)
        return Error::bad_dimensions;
    if (size < *n)
        return Error::short_buffer;
    // With h = 1 begin equals end, so the callers' loops do nothing and both bounds are element 0.
    begin = 3 * std::size_t{w};
    end = *n;
    return Error::none;
}

// The level of a coded value (the shift loses high bits from a range of 2^24
// on: the scheme's own arithmetic) and the value a level comes back as.
std::uint32_t level_of(std::uint32_t v, std::uint32_t min, const Divider& by_range)
{
    // With min 100 and range 50, v = 133 gives (33 << 8) / 50 = 168, and the largest value, 150,
    // gives 256.
    return by_range.divide((v - min) << 8);
}

std::uint32_t value_of(std::uint32_t q, std::uint32_t min, std::uint32_t range)
{
    // Level 168 comes back as (8400 >> 8) + 100 = 132, one below 133, because both steps round
    // down; level 256 gives 150 exactly.
    return ((q * range) >> 8) + min;
}

} // namespace

Error coded_bounds(std::span<const std::uint32_t> buf, std::uint32_t w, std::uint32_t h,
                   Bounds& out)
{
    std::size_t begin = 0, end = 0;
    if (const Error e = coded_span(buf.size(), w, h, begin, end); e != Error::none)
        return e;
    // Starting both at element 0 (outside the span) and taking plain max and
    // min gives what "greater, otherwise less" gives in any order.
    std::uint32_t hi = buf[0], lo = buf[0];
    for (std::size_t i = begin; i < end; ++i) {
        hi = std::max(hi, buf[i]);
        lo = std::min(lo, buf[i]);
    }
    out = {hi, lo};
    return Error::none;
}

Error quantise(std::span<std::uint32_t> buf, std::uint32_t w, std::uint32_t h, std::uint32_t min,
               std::uint32_t range)
{
    std::size_t begin = 0, end = 0;
    if (const Error e = coded_span(buf.size(), w, h, begin, end); e != Error::none)
        return e;
    // Divider must not be built with 0, so this case is settled before it.
    if (range == 0) {
        std::fill(buf.begin() + static_cast<std::ptrdiff_t>(begin),
                  buf.begin() + static_cast<std::ptrdiff_t>(end), 0u);
        return Error::none;
    }
    const Divider by_range(range);
    for (std::size_t i = begin; i < end; ++i)
        buf[i] = level_of(buf[i], min, by_range);
    return Error::none;
}

Error dequantise(std::span<std::uint32_t> buf, std::uint32_t w, std::uint32_t h, std::uint32_t min,
                 std::uint32_t range)
{
    std::size_t begin = 0, end = 0;
    if (const Error e = coded_span(buf.size(), w, h, begin, end); e != Error::none)
        return e;
    for (std::size_t i = begin; i < end; ++i)
        buf[i] = value_of(buf[i], min, range);
    return Error::none;
}

void requantise_row(std::span<std::uint32_t> row, std::uint32_t min, std::uint32_t range)
{
    // A range of 0 needs no branch: Levels divides by 1 instead, and multiplying by the range then
    // leaves just min.
    ops::requantise(row.data(), Levels(min, range), row.size());
}

} // namespace tarvelon
