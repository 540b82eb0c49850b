// Spreading transform with running sums.
//
// The window walk costs (2s+1)^2 per byte; here each row costs O(w) whatever
// the factor. Sums modulo 2^32 can be subtracted exactly, so a per-column sum
// over the 2s+1 rows of the window, slid one row at a time, and a prefix sum
// over the columns of that give every box sum bit for bit as the walk does.
//
// The box sums of a row are taken region by region (columns whose box is cut
// by the left edge, by the right edge, by both, or by neither) so that no
// loop compares bounds per element and each one vectorises; only the prefix
// sum is a chain, kept in registers.
#include "core/codec.hpp"
#include "core/divider.hpp"

#include <algorithm>
#include <vector>

namespace tarvelon {

WindowSums::WindowSums(std::uint32_t w, std::uint16_t s)
    : w_(w), s_(s), col_(3 * std::size_t{w}, 0), prefix_(3 * std::size_t{w} + 3, 0),
      box_(3 * std::size_t{w})
{
}

const std::uint32_t* WindowSums::boxes()
{
    const std::size_t w = w_, s = s_, n = 3 * w;
    const std::uint32_t* col = col_.data();
    std::uint32_t* prefix = prefix_.data(); // prefix[3x + c]: columns 0..x-1 of channel c
    std::uint32_t* box = box_.data();
    {
        std::uint32_t a = 0, b = 0, c = 0;
        for (std::size_t i = 0; i < n; i += 3) {
            prefix[i] = a;
            prefix[i + 1] = b;
            prefix[i + 2] = c;
            a += col[i];
            b += col[i + 1];
            c += col[i + 2];
        }
        prefix[n] = a;
        prefix[n + 1] = b;
        prefix[n + 2] = c;
    }
    // Column x's box runs from max(0, x-s) to min(w, x+s+1) (exclusive).
    // Cut on the left for x < s, on the right for x >= w - s.
    const std::size_t left = std::min(s, w);
    const std::size_t right = s >= w ? 0 : w - s;
    const std::size_t ahead = 3 * (s + 1), behind = 3 * s;
    const std::uint32_t* whole = prefix + n;
    const std::size_t first = 3 * std::min(left, right), second = 3 * std::max(left, right);
    for (std::size_t i = 0; i < first; ++i) // cut on the left only
        box[i] = prefix[i + ahead];
    if (left < right) {
        for (std::size_t i = first; i < second; ++i) // not cut
            box[i] = prefix[i + ahead] - prefix[i - behind];
    } else {
        for (std::size_t i = first; i < second; i += 3) { // cut on both sides: the whole row
            box[i] = whole[0];
            box[i + 1] = whole[1];
            box[i + 2] = whole[2];
        }
    }
    for (std::size_t i = second; i < n; i += 3) { // cut on the right only
        box[i] = whole[0] - prefix[i - behind];
        box[i + 1] = whole[1] - prefix[i + 1 - behind];
        box[i + 2] = whole[2] - prefix[i + 2 - behind];
    }
    return box;
}

ForwardRows::ForwardRows(std::uint32_t w, std::uint16_t s)
    : sums_(w, s), depth_(2 * std::size_t{s} + 1), k_(weight(s))
{
}

void ForwardRows::next(const std::uint32_t* row, const std::uint32_t* leaving, std::uint32_t* out,
                       Bounds* bounds)
{
    const std::size_t n = sums_.elements();
    const std::uint32_t* box = sums_.boxes();
    std::uint32_t* col = sums_.col();
    const std::uint32_t k = k_;
    // The box sums are taken before the row enters the window, so `out` may be `row`.
    if (leaving) {
        for (std::size_t i = 0; i < n; ++i)
            col[i] += row[i] - leaving[i];
    } else {
        for (std::size_t i = 0; i < n; ++i)
            col[i] += row[i];
    }
    // Not fused with the sums above: row and out may be one array.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = k * row[i] + box[i];
    if (bounds) {
        std::uint32_t hi = bounds->max, lo = bounds->min;
        for (std::size_t i = 0; i < n; ++i) {
            hi = std::max(hi, out[i]);
            lo = std::min(lo, out[i]);
        }
        *bounds = {hi, lo};
    }
}

void ForwardRows::enter(const std::uint32_t* row)
{
    const std::size_t n = sums_.elements();
    std::uint32_t* col = sums_.col();
    for (std::size_t i = 0; i < n; ++i)
        col[i] += row[i];
}

InverseRows::InverseRows(std::uint32_t w, std::uint16_t s)
    : sums_(w, s), depth_(2 * std::size_t{s} + 1), by_k_(weight(s) != 0 ? weight(s) : 1)
{
}

void InverseRows::next(std::uint32_t* row)
{
    const std::size_t n = sums_.elements();
    const std::uint32_t* box = sums_.boxes();
    std::uint32_t* col = sums_.col();
    for (std::size_t i = 0; i < n; ++i) {
        row[i] -= box[i];
        col[i] += row[i];
    }
}

void InverseRows::leave(const std::uint32_t* row)
{
    const std::size_t n = sums_.elements();
    std::uint32_t* col = sums_.col();
    for (std::size_t i = 0; i < n; ++i)
        col[i] -= row[i];
}

void InverseRows::low_bytes(const std::uint32_t* row, unsigned char* bytes) const
{
    const std::size_t n = sums_.elements();
    const Divider by_k = by_k_;
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(by_k.divide(row[i])); // unclamped
}

void InverseRows::finish(std::uint32_t* row)
{
    const std::size_t n = sums_.elements();
    std::uint32_t* col = sums_.col();
    const Divider by_k = by_k_;
    for (std::size_t i = 0; i < n; ++i) {
        col[i] -= row[i];
        row[i] = by_k.divide(row[i]);
    }
}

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
    for (std::size_t y = last > depth ? last - depth : 0; y < last; ++y) {
        const std::uint32_t* r = row(y);
        for (std::size_t i = 0; i < n; ++i)
            col[i] += r[i];
    }
    for (std::size_t y = last; y > 0; --y) {
        std::uint32_t* r = row(y);
        const std::uint32_t* box = sums.boxes();
        for (std::size_t i = 0; i < n; ++i)
            r[i] = k * r[i] + box[i];
        const std::uint32_t* leaving = row(y - 1);
        if (y - 1 >= depth) {
            const std::uint32_t* entering = row(y - 1 - depth);
            for (std::size_t i = 0; i < n; ++i)
                col[i] += entering[i] - leaving[i];
        } else {
            for (std::size_t i = 0; i < n; ++i)
                col[i] -= leaving[i];
        }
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
