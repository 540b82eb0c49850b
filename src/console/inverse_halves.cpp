/*
 * Cuts a row into two overlapping parts and runs the inverse on each, one step() a row. A step
 * starts from sums the other part saved, and leaves its own bytes and sums behind. The count is
 * raised last, so that whoever waits on it finds both complete.
 */
#include "console/inverse_halves.hpp"

#include "console/picture_rows.hpp"
#include "console/state.hpp"

#include <algorithm>

namespace tarvelon::console {

Half::Half(std::size_t lo, std::size_t from, std::size_t to, std::size_t hi, std::size_t kept)
    : lo(lo), from(from), to(to), hi(hi),
      rows(static_cast<std::uint32_t>((hi - lo) / 3), s), ring(kept * (hi - lo)),
      bytes(hi - lo), edge{std::vector<std::uint32_t>(3 * std::size_t{s}),
                           std::vector<std::uint32_t>(3 * std::size_t{s})}
{
}

void Half::step(const Half& other, std::uint32_t y, const HalfRow& row, std::size_t depth)
{
    const std::size_t reach = 3 * std::size_t{s};
    const bool left = lo == 0;
    std::uint32_t* col = rows.sums().col();
    if (y > 0 && reach > 0) {
        // The other half may already be saving its sums for row y, which go into the other of its
        // two edge buffers.
        const std::vector<std::uint32_t>& e = other.edge[(y - 1) % 2];
        std::copy(e.begin(), e.end(), col + (left ? to - lo : 0));
    }
    rows.step(row.coded + lo, y >= depth ? slot(y - depth) : nullptr,
              y + depth < h ? slot(y) : nullptr, bytes.data());
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from - lo),
              bytes.begin() + static_cast<std::ptrdiff_t>(to - lo), row.out + from);
    const std::size_t at = left ? to - reach - lo : from - lo;
    std::copy(col + at, col + at + reach, edge[y % 2].begin());
    done.raise();
}

bool split(std::optional<Half>& left, std::optional<Half>& right, std::size_t kept)
{
    const std::size_t n = row_elements(), reach = 3 * std::size_t{s};
    // The cut on a cache line of bytes and a pixel: 192 elements.
    const std::size_t cut = n / 2 / 192 * 192;
    // With w = 1000 and s = 5, n is 3000 and the cut 1500 / 192 * 192 = 1344; both sides pass the
    // 252 needed.
    if (cut < 4 * reach + 192 || n - cut < 4 * reach + 192)
        return false;
    left.emplace(0, 0, cut, cut + reach, kept);
    right.emplace(cut - reach, cut, n, n, kept);
    return true;
}

} // namespace tarvelon::console
