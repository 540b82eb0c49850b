// Plain references for the tests: the window walk of the spreading transform
// and the quantiser written as directly as they are defined, one element at a
// time. The fast code is checked against these, never the other way round.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace ref {

inline std::uint32_t weight(std::uint32_t s) { return (s + 2u) ^ 3u; }

inline std::size_t at(std::uint32_t w, std::uint32_t x, std::uint32_t y, std::uint32_t c)
{
    return (std::size_t{y} * w + x) * 3 + c;
}

// Calls f(x', y') for every window position of (x, y) inside the picture. The
// loops run over the window as defined, only cut a little outside the picture
// (so that the bound test still sees positions that fail it) to keep factor
// 65535 affordable.
template <typename F>
void for_each_window_position(std::uint32_t w, std::uint32_t h, std::uint32_t s, std::uint32_t x,
                              std::uint32_t y, F f)
{
    const std::int64_t sx = s;
    const std::int64_t rx_from = std::max<std::int64_t>(-sx, -std::int64_t{x} - 2);
    const std::int64_t rx_to = std::min<std::int64_t>(sx, std::int64_t{w} - x + 1);
    const std::int64_t ry_to = std::min<std::int64_t>(2 * sx + 1, std::int64_t{h} - y + 1);
    for (std::int64_t rx = rx_from; rx <= rx_to; ++rx)
        for (std::int64_t ry = 1; ry <= ry_to; ++ry) {
            const auto px = static_cast<std::uint32_t>(x + rx); // wraps left of column 0
            const auto py = static_cast<std::uint32_t>(y + ry);
            if (px < w && py < h)
                f(px, py);
        }
}

// The forward pass: every value of `in`, in file order, added K times to its
// own element and once to each element of its window.
inline std::vector<std::uint32_t> forward(const std::vector<std::uint32_t>& in, std::uint32_t w,
                                          std::uint32_t h, std::uint32_t s)
{
    std::vector<std::uint32_t> out(in.size(), 0);
    const std::uint32_t k = weight(s);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) {
                const std::uint32_t b = in[at(w, x, y, c)];
                out[at(w, x, y, c)] += b * k;
                for_each_window_position(w, h, s, x, y, [&](std::uint32_t px, std::uint32_t py) {
                    out[at(w, px, py, c)] += b;
                });
            }
    return out;
}

// The inverse pass: row by row from row 0, each element's value taken from its
// window, then divided by K.
inline void inverse(std::vector<std::uint32_t>& buf, std::uint32_t w, std::uint32_t h,
                    std::uint32_t s)
{
    const std::uint32_t k = weight(s);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) {
                const std::uint32_t v = buf[at(w, x, y, c)];
                for_each_window_position(w, h, s, x, y, [&](std::uint32_t px, std::uint32_t py) {
                    buf[at(w, px, py, c)] -= v;
                });
                buf[at(w, x, y, c)] = v / k;
            }
}

struct Bounds {
    std::uint32_t max, min;
};

inline Bounds bounds(const std::vector<std::uint32_t>& buf, std::uint32_t w)
{
    Bounds b{buf[0], buf[0]};
    for (std::size_t p = 3 * std::size_t{w}; p < buf.size(); ++p) {
        if (buf[p] > b.max)
            b.max = buf[p];
        else if (buf[p] < b.min)
            b.min = buf[p];
    }
    return b;
}

inline void quantise(std::vector<std::uint32_t>& buf, std::uint32_t w, std::uint32_t min,
                     std::uint32_t range)
{
    for (std::size_t p = 3 * std::size_t{w}; p < buf.size(); ++p)
        buf[p] = range == 0 ? 0 : ((buf[p] - min) << 8) / range;
}

inline void dequantise(std::vector<std::uint32_t>& buf, std::uint32_t w, std::uint32_t min,
                       std::uint32_t range)
{
    for (std::size_t p = 3 * std::size_t{w}; p < buf.size(); ++p)
        buf[p] = ((buf[p] * range) >> 8) + min;
}

// Random element values with the awkward ones mixed in: bytes, the
// end-of-file value 65535, and values near 2^32.
inline std::vector<std::uint32_t> random_values(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> v(n);
    for (auto& e : v) {
        switch (rng() % 6) {
        case 0: e = 65535; break;
        case 1: e = 0xFFFFFFFFu - rng() % 16; break;
        case 2: e = rng(); break;
        default: e = rng() % 256; break;
        }
    }
    return v;
}

} // namespace ref
