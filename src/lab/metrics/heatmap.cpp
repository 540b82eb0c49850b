/*
 * Draws the error picture in two stages: error_map() reduces each pixel to its largest channel
 * difference and colours it against the largest of the whole picture, then error_heatmap() lays
 * that layer, a colour bar and two labels on a white canvas and converts the canvas to a picture.
 * Picture rows run bottom-up in blue, green, red order, while the canvas runs top-down in red,
 * green, blue, so both the rows and the channels are reversed on the way in and again on the way
 * out. Layer and bar share colour(), which makes the bar a true key to the layer.
 */
#include "lab/metrics/heatmap.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tarvelon::lab {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Viridis at ten evenly spaced stops: perceptually uniform and readable in grey.
constexpr Rgb viridis[] = {{0x44, 0x01, 0x54}, {0x48, 0x28, 0x78}, {0x3e, 0x4a, 0x89},
                           {0x31, 0x68, 0x8e}, {0x26, 0x82, 0x8e}, {0x1f, 0x9e, 0x89},
                           {0x35, 0xb7, 0x79}, {0x6e, 0xce, 0x58}, {0xb5, 0xde, 0x2b},
                           {0xfd, 0xe7, 0x25}};

// Interpolates linearly between neighbouring stops, t outside 0 to 1 clamped. For t = 0.5 the
// position is 4.5, halfway between stops 4 and 5: red goes from 38 to 31, and 34.5 plus the
// rounding 0.5 gives 35.
Rgb colour(double t)
{
    t = std::clamp(t, 0.0, 1.0) * (std::size(viridis) - 1);
    // Capped at the last but one stop so that i + 1 exists: t = 1 gives position 9, i = 8 and f =
    // 1, which is the last stop itself.
    const auto i = std::min(static_cast<std::size_t>(t), std::size(viridis) - 2);
    const double f = t - static_cast<double>(i);
    Rgb c{};
    for (std::size_t k = 0; k < 3; ++k)
        c[k] = static_cast<std::uint8_t>(viridis[i][k] + f * (viridis[i + 1][k] - viridis[i][k]) + 0.5);
    return c;
}

// Digits 0-9, 3 x 5 pixels, one row a nibble (bit 2 = left column).
constexpr std::uint8_t glyphs[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
constexpr int glyph_scale = 2;

struct Canvas {
    std::uint32_t w, h;
    std::vector<Rgb> px; // top row first
    // Pixels outside the canvas are dropped, so text that runs over the right or bottom edge is
    // cut off.
    void set(std::uint32_t x, std::uint32_t y, Rgb c)
    {
        if (x < w && y < h)
            px[std::size_t{y} * w + x] = c;
    }
    void text(std::uint32_t x, std::uint32_t y, const std::string& digits)
    {
        for (char d : digits) {
            // Indexes the table directly, so the string may hold decimal digits only: no sign,
            // point or space.
            const auto& g = glyphs[d - '0'];
            for (std::uint32_t r = 0; r < 5 * glyph_scale; ++r)
                for (std::uint32_t c = 0; c < 3 * glyph_scale; ++c)
                    if (g[r / glyph_scale] >> (2 - c / glyph_scale) & 1)
                        set(x + c, y + r, {0, 0, 0});
            // Three columns of glyph and one blank, 8 pixels a digit at this scale.
            x += 4 * glyph_scale;
        }
    }
};

// The largest label is "255": 24 pixels after an offset of 4, within label_width.
constexpr std::uint32_t gap = 10, bar_width = 20, label_width = 40;
// Leaves room for both labels beside the bar even when the picture is only a few rows high.
constexpr std::uint32_t min_height = 80;

struct ErrorMap {
    imageio::Picture layer;
    int largest;
};

// Takes the size from a alone and reads b at the same offsets, so b must have a's dimensions.
ErrorMap error_map(const imageio::Picture& a, const imageio::Picture& b)
{
    const std::size_t pixels = std::size_t{a.width} * a.height;
    std::vector<int> error(pixels);
    int largest = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        int e = 0;
        for (std::size_t c = 0; c < 3; ++c)
            e = std::max(e, std::abs(int{a.bytes[3 * p + c]} - int{b.bytes[3 * p + c]}));
        error[p] = e;
        largest = std::max(largest, e);
    }
    // At least 1, so that identical pictures divide 0 by 1 and take the lowest colour throughout
    // instead of dividing by zero.
    const double scale = std::max(largest, 1);
    imageio::Picture out;
    out.width = a.width;
    out.height = a.height;
    out.bytes.resize(3 * pixels);
    for (std::size_t p = 0; p < pixels; ++p) { // same row order as the pictures
        const Rgb c = colour(error[p] / scale);
        out.bytes[3 * p] = c[2]; // blue first, as in the codec's layout
        out.bytes[3 * p + 1] = c[1];
        out.bytes[3 * p + 2] = c[0];
    }
    return {std::move(out), largest};
}

} // namespace

imageio::Picture error_heatmap(const imageio::Picture& a, const imageio::Picture& b)
{
    const std::uint32_t w = a.width, h = a.height;
    const auto [layer, largest] = error_map(a, b);

    // A picture lower than min_height sits at the top, with white below it.
    Canvas cv{w + gap + bar_width + label_width, std::max(h, min_height), {}};
    cv.px.assign(std::size_t{cv.w} * cv.h, Rgb{255, 255, 255});
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) { // the layer's rows run bottom-up
            const std::uint8_t* c = &layer.bytes[(std::size_t{h - 1 - y} * w + x) * 3];
            cv.set(x, y, {c[2], c[1], c[0]});
        }

    const std::uint32_t bar_x = w + gap, margin = 6;
    const std::uint32_t bar_top = margin, bar_bottom = cv.h - margin; // exclusive
    for (std::uint32_t y = bar_top; y < bar_bottom; ++y) {
        // The - 1 makes the last row exactly 0: at height 80 the bar covers rows 6 to 73, and t
        // falls from 1 to 0 over 67 steps.
        const double t = 1.0 - static_cast<double>(y - bar_top) / (bar_bottom - bar_top - 1);
        for (std::uint32_t x = bar_x; x < bar_x + bar_width; ++x)
            cv.set(x, y, colour(t));
    }
    cv.text(bar_x + bar_width + 4, bar_top, std::to_string(largest));
    cv.text(bar_x + bar_width + 4, bar_bottom - 5 * glyph_scale, "0");

    imageio::Picture out;
    out.width = cv.w;
    out.height = cv.h;
    out.bytes.resize(std::size_t{cv.w} * cv.h * 3);
    for (std::uint32_t y = 0; y < cv.h; ++y)
        for (std::uint32_t x = 0; x < cv.w; ++x) {
            const Rgb& c = cv.px[std::size_t{cv.h - 1 - y} * cv.w + x];
            std::uint8_t* o = &out.bytes[(std::size_t{y} * cv.w + x) * 3];
            o[0] = c[2]; // blue first, as in the codec's layout
            o[1] = c[1];
            o[2] = c[0];
        }
    return out;
}

} // namespace tarvelon::lab
