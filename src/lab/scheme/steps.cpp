/*
 * Groups the codec core's calls into the scheme's steps, which work in place on one value buffer.
 * Going forward, spread_picture() comes before level_picture(); coming back, unlevel_picture()
 * undoes both and low_bytes() makes pixels of the values. The way back needs the same factor and
 * the bounds that level_picture() reported.
 */
#include "lab/scheme/steps.hpp"

#include <algorithm>

namespace tarvelon::lab {

Error spread_picture(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h, std::uint16_t s,
                     std::vector<std::uint32_t>& buf)
{
    buf.assign(bytes.begin(), bytes.end());
    const Error e = spread_forward(buf, w, h, s);
    // Puts row 0 back as plain pixel bytes, the form in which it is stored. The min() keeps the
    // copy within an input shorter than one row.
    if (e == Error::none)
        std::copy_n(bytes.begin(), std::min(bytes.size(), 3 * std::size_t{w}), buf.begin());
    return e;
}

Error level_picture(std::vector<std::uint32_t>& buf, std::uint32_t w, std::uint32_t h, Bounds& bounds)
{
    // The bounds come first because the quantiser takes its minimum and range from them.
    if (const Error e = coded_bounds(buf, w, h, bounds); e != Error::none)
        return e;
    return quantise(buf, w, h, bounds.min, bounds.max - bounds.min);
}

Error unlevel_picture(std::vector<std::uint32_t>& buf, std::uint32_t w, std::uint32_t h, std::uint16_t s,
                      const Bounds& bounds)
{
    if (const Error e = dequantise(buf, w, h, bounds.min, bounds.max - bounds.min); e != Error::none)
        return e;
    return spread_inverse(buf, w, h, s);
}

std::vector<std::uint8_t> low_bytes(const std::vector<std::uint32_t>& buf)
{
    std::vector<std::uint8_t> out(buf.size());
    // Keeps each value modulo 256, so 300 becomes 44 and not 255.
    std::transform(buf.begin(), buf.end(), out.begin(),
                   [](std::uint32_t v) { return static_cast<std::uint8_t>(v); }); // unclamped
    return out;
}

} // namespace tarvelon::lab
