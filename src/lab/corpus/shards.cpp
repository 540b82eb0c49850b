/*
 * Splits a sweep's rows into N parts of roughly even cost, without the parts' runs having to talk
 * to each other. Each run deals out all the rows, dearest first, to the part with the least load
 * so far, and keeps its own. The parts therefore fit together when all the runs pass the same
 * pixels, weights and N. The pixel counts come from the first bytes of the pictures' files, with
 * no decoding.
 */
#include "lab/corpus/shards.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <queue>
#include <string_view>

namespace tarvelon::lab {

std::optional<Shard> parse_shard(const std::string& text, std::string& why)
{
    const auto slash = text.find('/');
    // from_chars takes no plus sign or leading space and stops at the first character that is no
    // digit, so the test of `end` refuses "3x" and, after the first slash, the "2/3" of "1/2/3".
    auto whole = [](std::string_view s, unsigned& v) {
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return !s.empty() && ec == std::errc() && end == s.data() + s.size();
    };
    Shard s;
    if (slash == std::string::npos || !whole(std::string_view(text).substr(0, slash), s.index) ||
        !whole(std::string_view(text).substr(slash + 1), s.count)) {
        why = "'" + text + "' is not K/N (part K of N, K from 0)";
        return std::nullopt;
    }
    if (s.count == 0) {
        why = "'" + text + "': N must be at least 1";
        return std::nullopt;
    }
    if (s.index >= s.count) {
        why = "'" + text + "': K must be below N (parts are numbered from 0)";
        return std::nullopt;
    }
    return s;
}

std::uint64_t header_pixels(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 26> h{};
    if (!in.read(reinterpret_cast<char*>(h.data()), h.size()))
        return 0;
    auto be32 = [&](std::size_t at) {
        return std::uint64_t{h[at]} << 24 | std::uint64_t{h[at + 1]} << 16 | std::uint64_t{h[at + 2]} << 8 | h[at + 3];
    };
    // A BMP's height may be negative, for rows stored top down; its magnitude counts. It is
    // widened to 64 bits before the sign changes, as -2^31 has no positive counterpart in 32.
    auto le32 = [&](std::size_t at) {
        const std::uint32_t u = h[at] | std::uint32_t{h[at + 1]} << 8 | std::uint32_t{h[at + 2]} << 16 |
                                std::uint32_t{h[at + 3]} << 24;
        const auto s = static_cast<std::int32_t>(u);
        return s < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(s)) : std::uint64_t{u};
    };
    static constexpr unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint64_t pixels = 0;
    if (std::memcmp(h.data(), png, sizeof png) == 0)
        pixels = be32(16) * be32(20); // IHDR's width and height
    else if (h[0] == 'B' && h[1] == 'M')
        pixels = le32(18) * le32(22);
    // A header's claim beyond any picture the lab can read must not overflow a cost.
    return std::min<std::uint64_t>(pixels, std::uint64_t{1} << 40);
}

std::vector<std::size_t> shard_rows(const std::vector<std::uint64_t>& pixels,
                                    const std::vector<std::uint64_t>& weights, Shard shard)
{
    const std::size_t per_picture = weights.size();
    const std::size_t n = pixels.size() * per_picture;
    // Rows run picture by picture: with 3 weights, row 7 is picture 2 with weight 1.
    auto cost = [&](std::size_t row) { return row_cost(pixels[row / per_picture], weights[row % per_picture]); };
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so that equal costs stay in plan order and each run deals the rows alike.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost(a) > cost(b); });
    // Every cost is above 0, so no part past the n-th ever gets a row: the
    // parts' loads are held for at most n, whatever N is, in a heap whose
    // top is the least load and, among equal loads, the lowest part.
    using Load = std::pair<std::uint64_t, unsigned>;
    std::vector<Load> parts;
    for (unsigned k = 0; k < shard.count && k < n; ++k)
        parts.emplace_back(0, k);
    std::priority_queue<Load, std::vector<Load>, std::greater<>> load(std::greater<>(), std::move(parts));
    std::vector<std::size_t> mine;
    for (const std::size_t row : order) {
        // Costs 9, 5, 4, 3 for two parts: 9 goes to part 0, then 5 and 4 to part 1, and at 9
        // against 9 the tie gives 3 to part 0.
        auto [sum, least] = load.top();
        load.pop();
        load.emplace(sum + cost(row), least);
        if (least == shard.index)
            mine.push_back(row);
    }
    // Back from cost order to plan order, which RowPlan keeps its rows in.
    std::sort(mine.begin(), mine.end());
    return mine;
}

} // namespace tarvelon::lab
