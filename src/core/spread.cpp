// Spreading transform over a whole buffer, with running sums.
//
// The window walk costs (2s+1)^2 per byte; here each row costs O(w) whatever
// the factor. Sums modulo 2^32 can be subtracted exactly, so a per-column sum
// over the 2s+1 rows of the window, slid one row at a time, and prefix sums
// along the row of that give every box sum bit for bit as the walk does. The
// prefix sums are padded on both sides (WindowSums), so that no loop tests a
// bound and each one vectorises; only the prefix sums themselves are a chain.
#include "core/codec.hpp"
#include "core/row_ops.hpp"

namespace tarvelon {
namespace {

Error check(std::size_t size, std::uint32_t w, std::uint32_t h)
{
    const auto n = buffer_elements(w, h);
    if (!n)
        return Error::bad_dimensions;
    return size < *n ? Error::short_buffer : Error::none;
}

} // namespace

// In place, bottom-up, so that the rows the window still reads are untouched.
Error spread_forward(std::span<std::uint32_t> buf, std::uint32_t w, std::uint32_t h,
                     std::uint16_t s)
{
    if (const Error e = check(buf.size(), w, h); e != Error::none)
        return e;
    const std::size_t n = 3 * std::size_t{w};
    const std::size_t depth = 2 * std::size_t{s} + 1;
    const std::uint32_t k = weight(s);
    auto row = [&](std::size_t y) { return buf.data() + y * n; };

    // col holds, per element of a row, the sum of the rows max(0, y-depth)..y-1.
    WindowSums sums(w, s);
    std::uint32_t* col = sums.col();
    const std::size_t last = h - 1;
    for (std::size_t y = last > depth ? last - depth : 0; y < last; ++y)
        ops::slide(col, row(y), static_cast<const std::uint32_t*>(nullptr), n);
    for (std::size_t y = last; y > 0; --y) {
        sums.scan();
        ops::code_in_place(row(y), sums.above(), sums.below(), k, n);
        ops::slide(col, y - 1 >= depth ? row(y - 1 - depth) : nullptr, row(y - 1), n);
    }
    std::uint32_t* first = row(0);
    for (std::size_t i = 0; i < n; ++i)
        first[i] *= k;
    return Error::none;
}

// Keeps each row's undivided values until the window has passed it.
Error spread_inverse(std::span<std::uint32_t> buf, std::uint32_t w, std::uint32_t h,
                     std::uint16_t s)
{
    if (const Error e = check(buf.size(), w, h); e != Error::none)
        return e;
    if (weight(s) == 0)
        return Error::zero_weight;
    const std::size_t n = 3 * std::size_t{w};
    auto row = [&](std::size_t y) { return buf.data() + y * n; };
    InverseRows rows(w, s);
    const std::size_t depth = rows.depth();
    for (std::size_t y = 0; y < h; ++y) {
        rows.next(row(y));
        if (y >= depth)
            rows.finish(row(y - depth));
    }
    for (std::size_t y = h > depth ? h - depth : 0; y < h; ++y)
        rows.finish(row(y));
    return Error::none;
}

} // namespace tarvelon
