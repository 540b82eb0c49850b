// Bjøntegaard deltas between two rate-distortion curves: how many more or
// fewer bits a test curve needs than an anchor at equal quality (BD-rate),
// and how much better or worse its quality is at equal rate (BD-metric).
// Pure arithmetic on the points, no I/O.
//
// Rates are taken as log10(rate). Each curve is interpolated (rate as a
// function of quality for BD-rate, quality as a function of rate for
// BD-metric), both are integrated over the interval where the two curves
// overlap, and the mean difference over that interval is the delta:
//     BD-rate   = 10^((∫ r_test dq − ∫ r_anchor dq) / (q_hi − q_lo)) − 1, in %
//     BD-metric = (∫ q_test dr − ∫ q_anchor dr) / (r_hi − r_lo)
// For a lower-is-better metric (Butteraugli) the quality axis is negated, so
// that a negative BD-rate and a positive BD-metric always mean the test is
// better.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvelon::lab::bd {

struct Point {
    double rate;    // bits per pixel (any positive unit: only ratios count)
    double quality; // the metric's value
};

enum class Method {
    pchip, // piecewise cubic Hermite, Fritsch–Carlson monotone slopes
    akima, // piecewise cubic Hermite, Akima's slopes (1970)
    cubic, // Bjøntegaard's original: one least-squares cubic polynomial
};

[[nodiscard]] std::optional<Method> parse_method(std::string_view name);
[[nodiscard]] std::string_view method_name(Method m);

// A delta, or no value and a note that says why there is none (the curves
// do not overlap, a curve has fewer than 4 points, a curve is not monotone,
// a rate is not positive, a value is not finite).
struct Delta {
    std::optional<double> value;
    std::string note;
};

struct Curves {
    std::span<const Point> anchor;
    std::span<const Point> test;
    bool lower_is_better = false; // Butteraugli: the quality axis is negated
    Method method = Method::pchip;
};

// In percent: −10 means the test needs 10 % fewer bits than the anchor.
[[nodiscard]] Delta bd_rate(const Curves& c);
// In the metric's units (for a lower-is-better metric, the anchor's minus the
// test's, so that positive is better).
[[nodiscard]] Delta bd_metric(const Curves& c);

} // namespace tarvelon::lab::bd
