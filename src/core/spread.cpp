// Spreading transform with running sums.
//
// The window walk costs (2s+1)^2 per byte; here each row costs O(w) whatever
// the factor. Sums modulo 2^32 can be subtracted exactly, so a per-column sum
// over the 2s+1 rows of the window, slid one row at a time, and a prefix sum
// over the columns of that give every box sum bit for bit as the walk does.
// Both directions run in place: the forward direction goes bottom-up so that
// the rows it still reads are untouched, and the inverse keeps each row's
// undivided values until the window has passed it, then divides.
#include "core/codec.hpp"
#include "core/divider.hpp"

#include <algorithm>
#include <vector>

namespace tarvelon {
namespace {

// The sums of every element's window row: for each element i = 3x + c of a
// row, the sum of col over the columns max(0, x-s)..min(w-1, x+s), channel c.
// prefix is scratch of 3*(w+1) elements.
template <typename Apply>
void for_each_box_sum(const std::vector<std::uint32_t>& col, std::vector<std::uint32_t>& prefix,
                      std::size_t w, std::size_t s, Apply apply)
{
    const std::size_t n = 3 * w;
    prefix[0] = prefix[1] = prefix[2] = 0;
    for (std::size_t i = 0; i < n; ++i)
        prefix[i + 3] = prefix[i] + col[i];
    for (std::size_t x = 0; x < w; ++x) {
        const std::size_t lo = 3 * (x > s ? x - s : 0);
        const std::size_t hi = 3 * std::min(w, x + s + 1);
        for (std::size_t c = 0; c < 3; ++c)
            apply(3 * x + c, prefix[hi + c] - prefix[lo + c]);
    }
}

Error check(std::size_t size, std::uint32_t w, std::uint32_t h)
{
    const auto n = buffer_elements(w, h);
    if (!n)
        return Error::bad_dimensions;
    return size < *n ? Error::short_buffer : Error::none;
}

} // namespace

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
    std::vector<std::uint32_t> col(n, 0);
    std::vector<std::uint32_t> prefix(n + 3);
    const std::size_t last = h - 1;
    for (std::size_t y = last > depth ? last - depth : 0; y < last; ++y)
        std::transform(col.begin(), col.end(), row(y), col.begin(), std::plus<>{});

    for (std::size_t y = last; y > 0; --y) {
        std::uint32_t* r = row(y);
        for_each_box_sum(col, prefix, w, s,
                         [&](std::size_t i, std::uint32_t box) { r[i] = k * r[i] + box; });
        const std::uint32_t* leaving = row(y - 1);
        for (std::size_t i = 0; i < n; ++i)
            col[i] -= leaving[i];
        if (y - 1 >= depth) {
            const std::uint32_t* entering = row(y - 1 - depth);
            for (std::size_t i = 0; i < n; ++i)
                col[i] += entering[i];
        }
    }
    std::uint32_t* first = row(0);
    for (std::size_t i = 0; i < n; ++i)
        first[i] *= k;
    return Error::none;
}

Error spread_inverse(std::span<std::uint32_t> buf, std::uint32_t w, std::uint32_t h,
                     std::uint16_t s)
{
    if (const Error e = check(buf.size(), w, h); e != Error::none)
        return e;
    const std::uint32_t k = weight(s);
    if (k == 0)
        return Error::zero_weight;
    const Divider by_k(k);
    const std::size_t n = 3 * std::size_t{w};
    const std::size_t depth = 2 * std::size_t{s} + 1;
    auto row = [&](std::size_t y) { return buf.data() + y * n; };
    auto divide_row = [&](std::uint32_t* r) {
        for (std::size_t i = 0; i < n; ++i)
            r[i] = by_k.divide(r[i]);
    };

    // col holds the sum of the undivided rows max(0, y-depth)..y-1.
    std::vector<std::uint32_t> col(n, 0);
    std::vector<std::uint32_t> prefix(n + 3);
    for (std::size_t y = 0; y < h; ++y) {
        std::uint32_t* r = row(y);
        for_each_box_sum(col, prefix, w, s,
                         [&](std::size_t i, std::uint32_t box) { r[i] -= box; });
        for (std::size_t i = 0; i < n; ++i)
            col[i] += r[i];
        if (y >= depth) {
            std::uint32_t* leaving = row(y - depth);
            for (std::size_t i = 0; i < n; ++i)
                col[i] -= leaving[i];
            divide_row(leaving);
        }
    }
    for (std::size_t y = h > depth ? h - depth : 0; y < h; ++y)
        divide_row(row(y));
    return Error::none;
}

} // namespace tarvelon
