/*
 * Reduces a set of timings to their median and turns a time into a throughput.
 */
#include "lab/timing.hpp"

#include <algorithm>

namespace tarvelon::lab {

double median(std::vector<double> times)
{
    if (times.empty())
        return 0;
    const std::size_t mid = times.size() / 2;
    // For {4, 1, 3, 2}, mid is 2 and nth_element puts 3 there with nothing larger before it; the
    // largest before it is 2, giving 2.5.
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(mid), times.end());
    const double upper = times[mid];
    if (times.size() % 2)
        return upper;
    const double lower = *std::max_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2;
}

double megapixels_per_second(std::uint32_t w, std::uint32_t h, double ms)
{
    // Written as a negation so that NaN gives 0 too.
    if (!(ms > 0))
        return 0;
    return static_cast<double>(w) * h / 1e6 / (ms / 1e3);
}

} // namespace tarvelon::lab
