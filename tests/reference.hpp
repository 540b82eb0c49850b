// Plain references for the tests: the window walk of the spreading transform
// and the quantiser written as directly as they are defined, one element at a
// time. The fast code is checked against these, never the other way round.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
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

namespace ref {

// The whole console run on a picture file, byte at a time as the console is
// described: what it prints after the three prompts, and "out.bmp". The
// dimensions must pass the console's checks (the file holds the pixel data).
struct WholeRun {
    std::string printed;
    std::string out_bmp;
};

inline std::string progress(std::uint32_t h)
{
    std::string s;
    char line[32];
    for (std::uint32_t y = 0; y < h; ++y) {
        std::snprintf(line, sizeof line, "%3d\b\b\b", static_cast<int>(y));
        s += line;
    }
    return s;
}

inline WholeRun whole_run(const std::string& file, std::uint32_t w, std::uint32_t h,
                          std::uint32_t s)
{
    const std::size_t row = 3 * std::size_t{w};
    const std::uint64_t dummy = (file.size() - 54 - row * h) / h;
    auto byte_at = [&](std::uint64_t pos, std::uint32_t past_end) -> std::uint32_t {
        return pos < file.size() ? static_cast<unsigned char>(file[pos]) : past_end;
    };
    std::vector<std::uint32_t> p(row * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::size_t i = 0; i < row; ++i)
            p[y * row + i] = byte_at(54 + y * (row + dummy) + i, 65535);
    auto buf = forward(p, w, h, s);
    for (std::size_t i = 0; i < row; ++i)
        buf[i] = byte_at(54 + i, 0xFFFFFFFFu);
    const Bounds b = bounds(buf, w);
    char line[64];
    std::snprintf(line, sizeof line, "%10d %10d\n", static_cast<std::int32_t>(b.max),
                  static_cast<std::int32_t>(b.min));
    quantise(buf, w, b.min, b.max - b.min);
    dequantise(buf, w, b.min, b.max - b.min);
    inverse(buf, w, h, s);

    WholeRun r;
    r.printed = progress(h) + line + progress(h);
    for (std::uint64_t i = 0; i < 54; ++i)
        r.out_bmp += static_cast<char>(byte_at(i, 255));
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::size_t i = 0; i < row; ++i)
            r.out_bmp += static_cast<char>(buf[y * row + i] & 0xFF);
        r.out_bmp.append(dummy, '\0');
    }
    return r;
}

} // namespace ref
