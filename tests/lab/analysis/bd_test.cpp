// BD-rate and BD-metric: exact values of curves whose deltas can be worked
// out by hand, the cases that have no value, and scipy's interpolators
// (Debian's python3-scipy) as an independent reference for all three methods.
#include "lab/analysis/bd/bd.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace {

namespace bd = tarvelon::lab::bd;
using bd::Method;
using bd::Point;

constexpr Method methods[] = {Method::pchip, Method::akima, Method::cubic};

// A concave PSNR curve over 0.1 to 3.2 bpp, unevenly spaced.
std::vector<Point> photo_curve()
{
    std::vector<Point> p;
    for (double r : {0.1, 0.17, 0.33, 0.6, 1.1, 1.9, 3.2}) {
        const double l = std::log2(r / 0.1);
        p.push_back({r, 26 + 4.1 * l - 0.18 * l * l});
    }
    return p;
}

TEST(BdExact, ParallelInLogRateGivesTenToTheShiftMinusOne)
{
    // The test needs 10^Δ times the anchor's rate at every quality: its
    // log-rate curve is the anchor's moved by Δ, whatever the interpolant.
    const std::vector<Point> anchor = photo_curve();
    for (const double delta : {-0.05, 0.13}) {
        std::vector<Point> test;
        for (const Point& p : anchor)
            test.push_back({p.rate * std::pow(10.0, delta), p.quality});
        for (const Method m : methods) {
            SCOPED_TRACE(std::string(bd::method_name(m)) + " " + std::to_string(delta));
            const bd::Delta d = bd::bd_rate({anchor, test, false, m});
            ASSERT_TRUE(d.value) << d.note;
            EXPECT_NEAR(*d.value, (std::pow(10.0, delta) - 1) * 100, 1e-9);
        }
    }
}

TEST(BdExact, ConstantQualityShiftIsTheBdMetric)
{
    const std::vector<Point> anchor = photo_curve();
    std::vector<Point> up, butteraugli_anchor, butteraugli_better;
    for (const Point& p : anchor) {
        up.push_back({p.rate, p.quality + 0.7});
        // A distance falling with the rate; the test's 0.3 lower everywhere.
        butteraugli_anchor.push_back({p.rate, 40 - p.quality});
        butteraugli_better.push_back({p.rate, 40 - p.quality - 0.3});
    }
    for (const Method m : methods) {
        SCOPED_TRACE(bd::method_name(m));
        const bd::Delta d = bd::bd_metric({anchor, up, false, m});
        ASSERT_TRUE(d.value) << d.note;
        EXPECT_NEAR(*d.value, 0.7, 1e-9);
        // Lower is better: the quality axis is negated, so the better test
        // has a positive BD-metric and (needing fewer bits) a negative BD-rate.
        const bd::Curves b{butteraugli_anchor, butteraugli_better, true, m};
        const bd::Delta bm = bd::bd_metric(b);
        ASSERT_TRUE(bm.value) << bm.note;
        EXPECT_NEAR(*bm.value, 0.3, 1e-9);
        const bd::Delta br = bd::bd_rate(b);
        ASSERT_TRUE(br.value) << br.note;
        EXPECT_LT(*br.value, 0);
        // The same pair the other way round is its mirror.
        const bd::Delta back = bd::bd_metric({butteraugli_better, butteraugli_anchor, true, m});
        EXPECT_NEAR(*back.value, -0.3, 1e-9);
    }
}

TEST(BdExact, OnlyTheOverlapCounts)
{
    // Straight lines log10(rate) = a + q / 10: every method reproduces them,
    // so the deltas are exact; the anchor spans q 30..40, the test 35..45
    // with a = −3.1 against −3. Only q 35..40 (and its rates) is shared.
    std::vector<Point> anchor, test;
    for (int i = 0; i < 5; ++i) {
        const double qa = 30 + 2.5 * i, qt = 35 + 2.5 * i;
        anchor.push_back({std::pow(10.0, -3 + qa / 10), qa});
        test.push_back({std::pow(10.0, -3.1 + qt / 10), qt});
    }
    for (const Method m : methods) {
        SCOPED_TRACE(bd::method_name(m));
        const bd::Delta r = bd::bd_rate({anchor, test, false, m});
        ASSERT_TRUE(r.value) << r.note;
        EXPECT_NEAR(*r.value, (std::pow(10.0, -0.1) - 1) * 100, 1e-9);
        const bd::Delta q = bd::bd_metric({anchor, test, false, m});
        ASSERT_TRUE(q.value) << q.note;
        EXPECT_NEAR(*q.value, 1.0, 1e-9); // q = 10 (log r + 3.1) against 10 (log r + 3)
    }
}

TEST(BdNoValue, EachReasonIsANoteNeverANumber)
{
    const std::vector<Point> good = photo_curve();
    std::vector<Point> three(good.begin(), good.begin() + 3);
    std::vector<Point> bent = good;
    bent[3].quality = bent[2].quality - 0.1; // quality falls once as the rate rises
    std::vector<Point> far;
    for (const Point& p : good)
        far.push_back({p.rate * 1000, p.quality + 100});
    std::vector<Point> zero_rate = good;
    zero_rate[0].rate = 0;
    std::vector<Point> nan_quality = good;
    nan_quality[1].quality = NAN;
    std::vector<Point> tie = good;
    tie[4].rate = tie[3].rate;
    // Finite points whose differences and areas overflow a double.
    std::vector<Point> extreme = good, extreme_anchor = good;
    for (std::size_t i = 0; i < good.size(); ++i) {
        extreme[i].quality = (static_cast<double>(i) - 3) * 5e307;
        extreme_anchor[i].quality = (static_cast<double>(i) - 3.1) * 5e307;
    }
    struct Case {
        const std::vector<Point>& anchor;
        const std::vector<Point>& test;
        bool lower;
        const char* note;
    };
    const Case cases[] = {
        {three, good, false, "the anchor has 3 points, fewer than 4"},
        {good, three, false, "the test curve has 3 points, fewer than 4"},
        {good, bent, false, "the test curve is not monotone (its quality must rise strictly with its rate)"},
        {good, tie, false, "the test curve is not monotone (its quality must rise strictly with its rate)"},
        {good, good, true, "the anchor is not monotone (its quality must fall strictly with its rate)"},
        {good, far, false, "the curves do not overlap"},
        {zero_rate, good, false, "the anchor has a rate that is not positive"},
        {good, nan_quality, false, "the test curve has a value that is not finite"},
    };
    for (const Case& c : cases) {
        for (const Method m : methods) {
            SCOPED_TRACE(std::string(c.note) + ", " + std::string(bd::method_name(m)));
            for (const bd::Delta& d : {bd::bd_rate({c.anchor, c.test, c.lower, m}),
                                       bd::bd_metric({c.anchor, c.test, c.lower, m})}) {
                EXPECT_FALSE(d.value);
                EXPECT_EQ(d.note, c.note);
            }
        }
    }
    // Finite points whose differences and areas overflow a double: a delta
    // is a finite number or none with the reason, by every method.
    for (const Method m : methods)
        for (const bd::Delta& d : {bd::bd_rate({extreme_anchor, extreme, false, m}),
                                   bd::bd_metric({extreme_anchor, extreme, false, m})}) {
            SCOPED_TRACE(bd::method_name(m));
            if (d.value)
                EXPECT_TRUE(std::isfinite(*d.value)) << *d.value;
            else
                EXPECT_EQ(d.note, "no finite value: the curves' values are too extreme for the arithmetic");
        }
    EXPECT_FALSE(bd::bd_metric({extreme_anchor, extreme, false, Method::akima}).value);
}

TEST(BdNoValue, MethodNames)
{
    for (const Method m : methods)
        EXPECT_EQ(bd::parse_method(bd::method_name(m)), m);
    EXPECT_FALSE(bd::parse_method("linear"));
}

// scipy's PchipInterpolator and Akima1DInterpolator integrated exactly, and
// numpy's polyfit + polyint: each case's BD-rate and BD-metric per method.
const char* const reference_script = R"(
import sys, numpy as np
from scipy.interpolate import PchipInterpolator, Akima1DInterpolator
def integral(x, y, method, lo, hi):
    o = np.argsort(x); x = np.asarray(x)[o]; y = np.asarray(y)[o]
    if method == 'pchip': return PchipInterpolator(x, y).integrate(lo, hi)
    if method == 'akima': return Akima1DInterpolator(x, y).integrate(lo, hi)
    p = np.polyint(np.polyfit(x, y, 3))
    return np.polyval(p, hi) - np.polyval(p, lo)
def mean_diff(xa, ya, xt, yt, method):
    lo = max(min(xa), min(xt)); hi = min(max(xa), max(xt))
    return (integral(xt, yt, method, lo, hi) - integral(xa, ya, method, lo, hi)) / (hi - lo)
for line in sys.stdin:
    v = [float(t) for t in line.split()]
    lower = v[0]; n = int(v[1]); a = v[2:2 + 2 * n]; t = v[2 + 2 * n:]
    ra, qa = np.log10(a[0::2]), np.array(a[1::2]); rt, qt = np.log10(t[0::2]), np.array(t[1::2])
    if lower: qa, qt = -qa, -qt
    for m in ('pchip', 'akima', 'cubic'):
        print('%.17g %.17g' % ((10 ** mean_diff(qa, ra, qt, rt, m) - 1) * 100,
                                mean_diff(ra, qa, rt, qt, m)))
)";

TEST(BdReference, AgreesWithScipy)
{
    // The four rate (kbit/s) and PSNR points of the usual BD examples, with
    // their reference values from scipy; then curves of more points, partly
    // overlapping, for PSNR and for a lower-is-better distance.
    struct Case {
        std::vector<Point> anchor, test;
        bool lower;
    };
    std::vector<Case> cases{
        {{{9487.76, 40.037}, {4593.60, 38.615}, {2486.44, 36.845}, {1358.24, 34.851}},
         {{9787.80, 40.121}, {4469.00, 38.651}, {2451.52, 36.970}, {1356.24, 34.987}},
         false},
    };
    const std::vector<Point> photo = photo_curve();
    std::vector<Point> other, distance_a, distance_t;
    for (std::size_t i = 1; i < photo.size(); ++i) {
        const Point& p = photo[i];
        other.push_back({p.rate * (0.8 + 0.03 * static_cast<double>(i)), p.quality + 0.4 * std::sin(p.rate)});
    }
    other.push_back({5.5, 43.5});
    for (const Point& p : photo)
        distance_a.push_back({p.rate, 12 * std::exp(-p.rate)});
    for (const Point& p : other)
        distance_t.push_back({p.rate, 11 * std::exp(-1.1 * p.rate) + 0.05});
    cases.push_back({photo, other, false});
    cases.push_back({other, photo, false});
    cases.push_back({distance_a, distance_t, true});

    std::ostringstream in;
    in.precision(17);
    for (const Case& c : cases) {
        in << (c.lower ? 1 : 0) << ' ' << c.anchor.size();
        for (const auto* curve : {&c.anchor, &c.test})
            for (const Point& p : *curve)
                in << ' ' << p.rate << ' ' << p.quality;
        in << '\n';
    }
    labtest::TempDir dir;
    labtest::spit(dir / "cases.txt", in.str());
    const auto ran = labtest::run(
        {"/bin/sh", "-c", "exec /usr/bin/python3 -c \"$0\" < cases.txt", reference_script}, dir.path);
    ASSERT_EQ(ran.status, 0) << "scipy (python3-scipy) is needed: " << ran.err;
    std::istringstream out(ran.out);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const Method m : methods) {
            SCOPED_TRACE("case " + std::to_string(i) + ", " + std::string(bd::method_name(m)));
            double rate = 0, metric = 0;
            ASSERT_TRUE(out >> rate >> metric);
            const bd::Curves c{cases[i].anchor, cases[i].test, cases[i].lower, m};
            const bd::Delta r = bd::bd_rate(c), q = bd::bd_metric(c);
            ASSERT_TRUE(r.value && q.value) << r.note << q.note;
            EXPECT_NEAR(*r.value, rate, 1e-9 * std::max(1.0, std::abs(rate)));
            EXPECT_NEAR(*q.value, metric, 1e-9 * std::max(1.0, std::abs(metric)));
        }
    }
}

} // namespace
