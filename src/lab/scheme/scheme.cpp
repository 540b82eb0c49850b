/*
 * Takes one picture through the spreading scheme in both directions and measures the result. The
 * forward steps leave a CodedForm, and the reconstruction is decoded from that form alone, while a
 * copy of the values kept from before quantising is inverted separately to show the transform's
 * own loss. A step runs only when the one before it returned Error::none. The entropy figures are
 * worked out from the histogram that run_scheme() fills on the way.
 */
#include "lab/scheme/scheme.hpp"
#include "lab/scheme/steps.hpp"
#include "lab/timing.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

namespace tarvelon::lab {
SchemeRun run_scheme(const std::vector<std::uint8_t>& bytes, std::uint32_t w, std::uint32_t h,
                     std::uint16_t s)
{
    SchemeRun run;
    run.factor = s;
    run.weight = weight(s);
    const auto elements = buffer_elements(w, h);
    // The size is checked before the weight, so a picture of the wrong size with a factor of
    // weight 0 reports bad_dimensions.
    if (!elements || bytes.size() != *elements) {
        run.error = Error::bad_dimensions;
        return run;
    }
    if (run.weight == 0) {
        run.error = Error::zero_weight;
        return run;
    }

    std::vector<std::uint32_t> buf;
    run.forward_ms = time_ms([&] { run.error = spread_picture(bytes, w, h, s, buf); });
    if (run.error != Error::none)
        return run;
    // level_picture() overwrites buf with levels, so the copy for the transform-only decoding has
    // to be taken here.
    std::vector<std::uint32_t> unquantised = buf;

    run.forward_ms += time_ms([&] { run.error = level_picture(buf, w, h, run.bounds); });
    if (run.error != Error::none)
        return run;
    run.range = run.bounds.max - run.bounds.min;
    // Levels cannot pass 256: (v - min) <= range keeps ((v - min) << 8) / range
    // at 256 or below, and a wrapped shift only makes it smaller.
    const std::size_t row = 3 * std::size_t{w};
    run.coded = {w, h, s, run.bounds, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(row)}, {}};
    run.coded.levels.reserve(buf.size() - row);
    // Starts past row 0, which is kept as raw bytes and has no levels: with w = 2 the first level
    // is at index 6.
    for (std::size_t i = row; i < buf.size(); ++i) {
        ++run.levels.at(buf[i]);
        run.coded.levels.push_back(static_cast<std::uint16_t>(buf[i]));
    }
    // Decoded from the coded form alone, as a decoder of its file would.
    std::vector<std::uint32_t>().swap(buf);
    run.inverse_ms = time_ms([&] { run.error = decode_coded_form(run.coded, run.reconstruction); });
    if (run.error != Error::none)
        return run;

    if ((run.error = spread_inverse(unquantised, w, h, s)) != Error::none)
        return run;
    run.transform_only = low_bytes(unquantised);
    return run;
}

std::string failure(const SchemeRun& run)
{
    return run.error == Error::zero_weight
               ? "factor " + std::to_string(run.factor) +
                     " has weight 0: its coded form cannot be decoded"
               : describe(run.error);
}

Error decode_coded_form(const CodedForm& form, std::vector<std::uint8_t>& picture)
{
    const std::uint32_t w = form.width, h = form.height;
    const auto elements = buffer_elements(w, h);
    const std::size_t row = 3 * std::size_t{w};
    if (!elements || form.first_row.size() != row || form.levels.size() != *elements - row)
        return Error::bad_dimensions;
    if (weight(form.factor) == 0)
        return Error::zero_weight;
    // Rebuilds the value buffer as it stood after quantising, row 0 first and the levels behind
    // it. The caller's picture is assigned only if the decoding succeeds.
    std::vector<std::uint32_t> buf(*elements);
    std::copy(form.first_row.begin(), form.first_row.end(), buf.begin());
    std::copy(form.levels.begin(), form.levels.end(), buf.begin() + static_cast<std::ptrdiff_t>(row));
    const Error e = unlevel_picture(buf, w, h, form.factor, form.bounds);
    if (e == Error::none)
        picture = low_bytes(buf);
    return e;
}

double entropy(const std::array<std::uint64_t, 257>& histogram)
{
    std::uint64_t total = 0;
    for (auto n : histogram)
        total += n;
    if (total == 0)
        return 0.0;
    double bits = 0.0;
    // Counts of 3 and 1 give p = 0.75 and 0.25, so 0.311 + 0.5 = 0.811 bits. Empty bins are
    // skipped because 0 * log2(0) is not a number.
    for (auto n : histogram) {
        if (n == 0)
            continue;
        const double p = static_cast<double>(n) / static_cast<double>(total);
        bits -= p * std::log2(p);
    }
    return bits > 0.0 ? bits : 0.0; // a single level gives -0.0
}

double entropy_bpp(const SchemeRun& run, std::uint32_t w, std::uint32_t h)
{
    // For a 2 x 2 picture whose levels have an entropy of 1 bit: 48 bits for row 0, 6 for the
    // other row and 64 for the bounds, 118 / 4 = 29.5 bits per pixel.
    const double first_row = 8.0 * 3.0 * w;
    const double rest = entropy(run.levels) * 3.0 * w * (h - 1.0);
    return (first_row + rest + 64.0) / (static_cast<double>(w) * h);
}

} // namespace tarvelon::lab
