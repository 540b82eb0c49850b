#include "lab/corpus/shards.hpp"

#include "lab/codecs/avif.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string_view>

namespace tarvelon::lab {

std::optional<Shard> parse_shard(const std::string& text, std::string& why)
{
    const auto slash = text.find('/');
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

std::uint64_t setting_weight(const char* codec, bool butteraugli, int scheme_effort)
{
    // Seconds a row of astronaut (512 x 512), one thread, qualities 10 to 95:
    // jpeg 0.018, webp 0.045, jxl 0.14, avif 0.25 (with rav1e 0.91, with
    // SVT-AV1 0.75), jp2 0.10 (PSNR 20 to 50), heic 0.45; the scheme from
    // 0.075 (effort 1) through 0.5 (effort 7) to 6 (effort 9); Butteraugli 0.15.
    static constexpr std::pair<std::string_view, std::uint64_t> weights[] = {
        {"jpeg", 2}, {"webp", 5},  {"jxl", 15}, {"avif", 28}, {"avif rav1e", 99}, {"avif svt", 82},
        {"jp2", 11}, {"heic", 49}};
    static constexpr std::uint64_t scheme[] = {8, 8, 8, 9, 20, 37, 45, 56, 150, 680}; // by effort
    const std::string_view name = codec ? codec : "scheme";
    std::uint64_t w = 5; // a codec not timed yet: between the fast and the slow
    if (name == "scheme")
        w = scheme[static_cast<std::size_t>(std::clamp(scheme_effort, 1, 9))];
    for (const auto& [n, v] : weights)
        if (n == name)
            w = v;
    return w + (butteraugli ? 17 : 0);
}

std::string weight_name(const codecs::Setting& setting)
{
    const codecs::Options o = setting.options();
    const auto encoder = o.find("codec");
    return std::string(setting.codec->name) +
           (setting.codec == &codecs::avif && encoder != o.end() && encoder->second != "aom" ? " " + encoder->second
                                                                                               : "");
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
    auto cost = [&](std::size_t row) {
        // The +1 keeps rows of unreadable pictures in the balance as rows.
        return (pixels[row / per_picture] + 1) * weights[row % per_picture];
    };
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost(a) > cost(b); });
    std::vector<std::uint64_t> load(shard.count, 0);
    std::vector<std::size_t> mine;
    for (const std::size_t row : order) {
        const auto least = static_cast<unsigned>(std::min_element(load.begin(), load.end()) - load.begin());
        load[least] += cost(row);
        if (least == shard.index)
            mine.push_back(row);
    }
    std::sort(mine.begin(), mine.end());
    return mine;
}

} // namespace tarvelon::lab
