#include "lab/analysis/bd/bd.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace tarvelon::lab::bd {

namespace {

// One curve ready to integrate: x strictly increasing.
struct Samples {
    std::vector<double> x, y;
};

// log10(rate) and quality (negated when lower is better), sorted by rate;
// a note instead when the curve cannot be used.
struct Prepared {
    std::vector<double> log_rate, quality;
    std::string note;
};

Prepared prepare(std::span<const Point> points, bool lower_is_better, const char* who)
{
    Prepared p;
    const std::string name = who;
    if (points.size() < 4) {
        p.note = name + " has " + std::to_string(points.size()) + " point" + (points.size() == 1 ? "" : "s") +
                 ", fewer than 4";
        return p;
    }
    std::vector<Point> sorted(points.begin(), points.end());
    for (const Point& q : sorted) {
        if (!std::isfinite(q.rate) || !std::isfinite(q.quality)) {
            p.note = name + " has a value that is not finite";
            return p;
        }
        if (q.rate <= 0) {
            p.note = name + " has a rate that is not positive";
            return p;
        }
    }
    std::sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.rate < b.rate; });
    for (const Point& q : sorted) {
        p.log_rate.push_back(std::log10(q.rate));
        p.quality.push_back(lower_is_better ? -q.quality : q.quality);
    }
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (!(p.log_rate[i] > p.log_rate[i - 1]) || !(p.quality[i] > p.quality[i - 1])) {
            p.note = name + " is not monotone (its quality must " + (lower_is_better ? "fall" : "rise") +
                     " strictly with its rate)";
            return p;
        }
    }
    return p;
}

double sign(double v)
{
    return (v > 0) - (v < 0);
}

// The end slope of the monotone cubic: a one-sided three-point estimate,
// kept from overshooting (Fritsch–Carlson, as Moler's pchip has it).
double pchip_end(double h0, double h1, double m0, double m1)
{
    double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (sign(d) != sign(m0)) {
        d = 0;
    } else if (sign(m0) != sign(m1) && std::abs(d) > 3 * std::abs(m0)) {
        d = 3 * m0;
    }
    return d;
}

// Slopes at the points; x strictly increasing, at least 3 points.
std::vector<double> pchip_slopes(const Samples& s)
{
    const std::size_t n = s.x.size();
    std::vector<double> h(n - 1), m(n - 1), d(n);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = s.x[k + 1] - s.x[k];
        m[k] = (s.y[k + 1] - s.y[k]) / h[k];
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        if (sign(m[k]) != sign(m[k - 1]) || m[k] == 0 || m[k - 1] == 0) {
            d[k] = 0;
        } else {
            // Weighted harmonic mean of the two secants.
            const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
            const double reciprocals = w1 / m[k - 1] + w2 / m[k];
            // Secants too steep for a double leave reciprocals of 0: their
            // mean's limit, which the area then says is no value.
            d[k] = reciprocals != 0 ? (w1 + w2) / reciprocals : std::copysign(HUGE_VAL, m[k]);
        }
    }
    d[0] = pchip_end(h[0], h[1], m[0], m[1]);
    d[n - 1] = pchip_end(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);
    return d;
}

// Akima's slopes: each point's from the secants two either side, the curve
// extended past each end by two secants that continue its trend linearly.
std::vector<double> akima_slopes(const Samples& s)
{
    const std::size_t n = s.x.size();
    // m[2 .. n] are the n − 1 secants; m[0], m[1], m[n + 1], m[n + 2] the
    // extension.
    std::vector<double> m(n + 3);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        m[k + 2] = (s.y[k + 1] - s.y[k]) / (s.x[k + 1] - s.x[k]);
    }
    m[1] = 2 * m[2] - m[3];
    m[0] = 2 * m[1] - m[2];
    m[n + 1] = 2 * m[n] - m[n - 1];
    m[n + 2] = 2 * m[n + 1] - m[n];
    std::vector<double> f1(n), f2(n);
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        f1[i] = std::abs(m[i + 3] - m[i + 2]);
        f2[i] = std::abs(m[i + 1] - m[i]);
        largest = std::max(largest, f1[i] + f2[i]);
    }
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double f12 = f1[i] + f2[i];
        // Where both neighbouring pairs of secants agree the weights vanish;
        // the mean of the outer secants stands in.
        d[i] = f12 > 1e-9 * largest ? (f1[i] * m[i + 1] + f2[i] * m[i + 2]) / f12 : 0.5 * (m[i + 3] + m[i]);
    }
    return d;
}

// ∫ from lo to hi of the cubic Hermite interpolant with slopes d, lo and hi
// inside the points' range.
double hermite_integral(const Samples& s, const std::vector<double>& d, double lo, double hi)
{
    double sum = 0;
    for (std::size_t k = 0; k + 1 < s.x.size(); ++k) {
        const double x0 = s.x[k], x1 = s.x[k + 1];
        const double a = std::max(lo, x0), b = std::min(hi, x1);
        if (!(a < b))
            continue;
        const double h = x1 - x0, delta = (s.y[k + 1] - s.y[k]) / h;
        const double c0 = s.y[k], c1 = d[k];
        const double c2 = (3 * delta - 2 * d[k] - d[k + 1]) / h;
        const double c3 = (d[k] + d[k + 1] - 2 * delta) / (h * h);
        const auto primitive = [&](double t) { return t * (c0 + t * (c1 / 2 + t * (c2 / 3 + t * c3 / 4))); };
        sum += primitive(b - x0) - primitive(a - x0);
    }
    return sum;
}

// The least-squares cubic through the points, integrated from lo to hi. The
// fit runs on x centred and scaled to [−1, 1], where the Vandermonde matrix
// is well conditioned; the polynomial is the same.
double cubic_integral(const Samples& s, double lo, double hi)
{
    const std::size_t n = s.x.size();
    const double centre = (s.x.front() + s.x.back()) / 2;
    const double scale = (s.x.back() - s.x.front()) / 2;
    constexpr std::size_t cols = 4;
    // Householder QR of the n × 4 matrix [1 u u² u³], applied to y as well.
    std::vector<std::array<double, cols + 1>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double u = (s.x[i] - centre) / scale;
        a[i] = {1, u, u * u, u * u * u, s.y[i]};
    }
    for (std::size_t j = 0; j < cols; ++j) {
        double norm = 0;
        for (std::size_t i = j; i < n; ++i)
            norm += a[i][j] * a[i][j];
        norm = std::sqrt(norm);
        const double alpha = a[j][j] > 0 ? -norm : norm;
        std::vector<double> v(n, 0);
        for (std::size_t i = j; i < n; ++i)
            v[i] = a[i][j];
        v[j] -= alpha;
        double vv = 0;
        for (std::size_t i = j; i < n; ++i)
            vv += v[i] * v[i];
        if (vv == 0)
            continue;
        for (std::size_t c = j; c <= cols; ++c) {
            double dot = 0;
            for (std::size_t i = j; i < n; ++i)
                dot += v[i] * a[i][c];
            const double f = 2 * dot / vv;
            for (std::size_t i = j; i < n; ++i)
                a[i][c] -= f * v[i];
        }
    }
    std::array<double, cols> coef{};
    for (std::size_t j = cols; j-- > 0;) {
        if (a[j][j] == 0) // no fit that a double holds: no value
            return std::numeric_limits<double>::quiet_NaN();
        double r = a[j][cols];
        for (std::size_t c = j + 1; c < cols; ++c)
            r -= a[j][c] * coef[c];
        coef[j] = r / a[j][j];
    }
    const auto primitive = [&](double x) {
        const double u = (x - centre) / scale;
        return scale * u * (coef[0] + u * (coef[1] / 2 + u * (coef[2] / 3 + u * coef[3] / 4)));
    };
    return primitive(hi) - primitive(lo);
}

double integral(const Samples& s, Method method, double lo, double hi)
{
    switch (method) {
    case Method::pchip:
        return hermite_integral(s, pchip_slopes(s), lo, hi);
    case Method::akima:
        return hermite_integral(s, akima_slopes(s), lo, hi);
    case Method::cubic:
        return cubic_integral(s, lo, hi);
    }
    return 0;
}

// No NaN or infinity is ever a value: values that overflow a double on the
// way (extreme rates or qualities) give none, and the reason.
Delta finite(double v)
{
    if (!std::isfinite(v))
        return {std::nullopt, "no finite value: the curves' values are too extreme for the arithmetic"};
    return {v, ""};
}

// The mean of test − anchor over the overlap of their x, y against x.
Delta mean_difference(const Samples& anchor, const Samples& test, Method method)
{
    const double lo = std::max(anchor.x.front(), test.x.front());
    const double hi = std::min(anchor.x.back(), test.x.back());
    if (!(lo < hi))
        return {std::nullopt, "the curves do not overlap"};
    // Spans a double does not hold make every method's arithmetic overflow.
    for (const Samples* s : {&anchor, &test})
        if (!std::isfinite(s->x.back() - s->x.front()) ||
            !std::isfinite(*std::max_element(s->y.begin(), s->y.end()) - *std::min_element(s->y.begin(), s->y.end())))
            return finite(std::numeric_limits<double>::quiet_NaN());
    const double diff = integral(test, method, lo, hi) - integral(anchor, method, lo, hi);
    return finite(diff / (hi - lo));
}

struct Both {
    Prepared anchor, test;
    std::string note;
};

Both prepare_both(const Curves& c)
{
    Both b{prepare(c.anchor, c.lower_is_better, "the anchor"),
           prepare(c.test, c.lower_is_better, "the test curve"), ""};
    b.note = !b.anchor.note.empty() ? b.anchor.note : b.test.note;
    return b;
}

} // namespace

std::optional<Method> parse_method(std::string_view name)
{
    if (name == "pchip")
        return Method::pchip;
    if (name == "akima")
        return Method::akima;
    if (name == "cubic")
        return Method::cubic;
    return std::nullopt;
}

std::string_view method_name(Method m)
{
    switch (m) {
    case Method::pchip:
        return "pchip";
    case Method::akima:
        return "akima";
    case Method::cubic:
        return "cubic";
    }
    return "";
}

Delta bd_rate(const Curves& c)
{
    Both b = prepare_both(c);
    if (!b.note.empty())
        return {std::nullopt, b.note};
    Delta d =
        mean_difference({b.anchor.quality, b.anchor.log_rate}, {b.test.quality, b.test.log_rate}, c.method);
    return d.value ? finite((std::pow(10.0, *d.value) - 1) * 100) : d;
}

Delta bd_metric(const Curves& c)
{
    Both b = prepare_both(c);
    if (!b.note.empty())
        return {std::nullopt, b.note};
    return mean_difference({b.anchor.log_rate, b.anchor.quality}, {b.test.log_rate, b.test.quality},
                           c.method);
}

} // namespace tarvelon::lab::bd
