// A row's speed: wall-clock time of the library calls that encode and decode,
// on a monotonic clock, one thread a row, the median of the row's repeats.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace tarvelon::lab {

// Milliseconds that f() takes, on std::chrono::steady_clock.
template <class F>
double time_ms(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median of the times (the mean of the middle two of an even count); 0
// for none.
[[nodiscard]] double median(std::vector<double> times);

// w * h pixels in `ms` milliseconds as megapixels a second; 0 when ms is not
// positive.
[[nodiscard]] double megapixels_per_second(std::uint32_t w, std::uint32_t h, double ms);

struct Speed {
    double encode_ms = 0, decode_ms = 0; // medians of the repeats
};

} // namespace tarvelon::lab
