// The standard normal's distribution function in the forms a likelihood
// needs far into its tails: its logarithm, and φ/Φ (the inverse Mills
// ratio), both finite where Φ itself underflows.
#pragma once

#include <cmath>

namespace tarvelon::lab::jnd {

inline constexpr double half_log_two_pi = 0.91893853320467274;

[[nodiscard]] inline double normal_cdf(double x)
{
    return 0.5 * std::erfc(-x * 0.70710678118654752);
}

// Below this erfc underflows towards the smallest doubles: the asymptotic
// series takes over.
inline constexpr double normal_tail = -30;

[[nodiscard]] inline double log_normal_cdf(double x)
{
    if (x > normal_tail)
        return std::log(normal_cdf(x));
    const double r = 1 / (x * x);
    return -0.5 * x * x - std::log(-x) - half_log_two_pi + std::log1p(-r + 3 * r * r);
}

// φ(x) / Φ(x).
[[nodiscard]] inline double normal_mills(double x)
{
    if (x > normal_tail)
        return std::exp(-0.5 * x * x - half_log_two_pi) / normal_cdf(x);
    const double r = 1 / (x * x);
    return -x / (1 - r + 3 * r * r);
}

} // namespace tarvelon::lab::jnd
