// CIEDE2000 a row of pixel pairs at a time, in double lanes of whatever
// width the machine has (Highway's dispatch). The cube roots, arc tangents,
// sines and exponential are this file's own polynomials built from
// additions, multiplications, divisions and square roots only: each of those
// is exactly rounded in every instruction set, and the file is compiled
// without fused multiply-adds, so every lane of every target gives the same
// bits as the scalar build. The polynomials are least-squares fits on
// Chebyshev nodes (tools/fit_ciede2000_polynomials.py), each as short as
// keeps it within some 1e-13 of its function on its reduced range: the
// kernel waits on its multiplications, and each pixel's Delta E stays within
// 1e-9 of the scalar formula's (tests/lab/metrics).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lab/metrics/colour/ciede2000_rows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "lab/metrics/colour/ciede2000_rows.hpp"

#include <algorithm>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace tarvelon::lab::ciede2000_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<double, lane_multiple / 2>;
using V = hn::Vec<D>;

constexpr double pi = 3.14159265358979323846;

template <std::size_t N>
HWY_INLINE V horner(D d, V x, const double (&c)[N])
{
    V s = hn::Set(d, c[N - 1]);
    for (std::size_t i = N - 1; i-- > 0;)
        s = hn::Add(hn::Mul(s, x), hn::Set(d, c[i]));
    return s;
}

// x^(1/3) for x in [0, 1.001]; lanes at 0 give garbage the caller discards.
HWY_INLINE V cbrt(D d, V x)
{
    // Into [1/8, 1] by factors of 8 (cube root 2, exact); CIELAB's cube roots
    // start at 0.008856, two factors above 1/512.
    const V eight = hn::Set(d, 8.0), half = hn::Set(d, 0.5), eighth = hn::Set(d, 0.125);
    auto small = hn::Lt(x, eighth);
    V scale = hn::IfThenElse(small, half, hn::Set(d, 1.0));
    x = hn::IfThenElse(small, hn::Mul(x, eight), x);
    small = hn::Lt(x, eighth);
    scale = hn::IfThenElse(small, hn::Mul(scale, half), scale);
    x = hn::IfThenElse(small, hn::Mul(x, eight), x);
    // x^(-1/3) within 2e-4, then two of Newton's steps for it (no division),
    // each squaring the error: within 1.2e-14.
    static constexpr double guess[] = {3.3627879794500792, -20.25401831276854,  116.03577565242088,
                                       -446.40264820694307, 1145.381745735429,   -1963.5384360967341,
                                       2217.7754291578044,  -1582.075563823575,  645.3487046157003,
                                       -114.63383252791938};
    V r = horner(d, x, guess);
    const V third = hn::Set(d, 1.0 / 3.0), one = hn::Set(d, 1.0);
    for (int i = 0; i < 2; ++i) {
        const V r3 = hn::Mul(hn::Mul(r, r), r);
        r = hn::Add(r, hn::Mul(hn::Mul(r, third), hn::Sub(one, hn::Mul(x, r3))));
    }
    return hn::Mul(scale, hn::Mul(x, hn::Mul(r, r)));
}

// atan2(y, x) in [0, 2 pi): the hue angle; 0 where both are 0.
HWY_INLINE V hue(D d, V y, V x)
{
    const V ax = hn::Abs(x), ay = hn::Abs(y);
    const V lo = hn::Min(ax, ay), hi = hn::Max(ax, ay);
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
    // atan(lo/hi), past tan(pi/8) as pi/4 + atan((lo - hi)/(lo + hi)): one
    // division either way, into [-tan(pi/8), tan(pi/8)].
    const auto far = hn::Gt(lo, hn::Mul(hn::Set(d, 0.41421356237309503), hi));
    const V r = hn::Div(hn::IfThenElse(far, hn::Sub(lo, hi), lo),
                        hn::IfThenElse(far, hn::Add(lo, hi), hn::IfThenElse(hn::Eq(hi, zero), one, hi)));
    static constexpr double c[] = {-0.33333333333265336, 0.19999999949366082,  -0.1428570806489511,
                                   0.11110818126836486,  -0.09084075376761908, 0.0760457273118217,
                                   -0.06026340437871323, 0.03294062378700741};
    const V z = hn::Mul(r, r);
    V a = hn::Add(r, hn::Mul(hn::Mul(r, z), horner(d, z, c)));
    a = hn::IfThenElse(far, hn::Add(a, hn::Set(d, pi / 4)), a);
    a = hn::IfThenElse(hn::Gt(ay, ax), hn::Sub(hn::Set(d, pi / 2), a), a);
    a = hn::IfThenElse(hn::Lt(x, zero), hn::Sub(hn::Set(d, pi), a), a);
    // Below the axis: 2 pi less the angle above it (std::atan2's negative
    // angle plus 2 pi); on it, x < 0 gives pi as atan2(+0, x) does.
    return hn::IfThenElse(hn::Lt(y, zero), hn::Sub(hn::Set(d, 2 * pi), a), a);
}

// sin x and cos x for |x| below a few turns.
HWY_INLINE void sincos(D d, V x, V& s, V& c)
{
    // x = k pi/2 + r, |r| <= pi/4, with pi/2 in two parts so that k pi/2 is exact.
    const V k = hn::Round(hn::Mul(x, hn::Set(d, 2 / pi)));
    const V r = hn::Sub(hn::Sub(x, hn::Mul(k, hn::Set(d, 1.5707963109016418))),
                        hn::Mul(k, hn::Set(d, 1.5893254712295857e-08)));
    static constexpr double sc[] = {-0.16666666666666666,   0.0083333333333308,      -0.00019841269836542115,
                                    2.7557315993094767e-06, -2.505110950967244e-08, 1.5916548938394765e-10};
    static constexpr double cc[] = {0.041666666666664555, -0.0013888888887201556, 2.4801585139394524e-05,
                                    -2.7556348513348673e-07, 2.0698673914331315e-09};
    const V z = hn::Mul(r, r);
    const V sr = hn::Add(r, hn::Mul(hn::Mul(r, z), horner(d, z, sc)));
    const V cr = hn::Add(hn::Sub(hn::Set(d, 1.0), hn::Mul(z, hn::Set(d, 0.5))),
                         hn::Mul(hn::Mul(z, z), horner(d, z, cc)));
    // The quadrant, k mod 4, exactly in double.
    const V quadrant = hn::Sub(k, hn::Mul(hn::Set(d, 4.0), hn::Floor(hn::Mul(k, hn::Set(d, 0.25)))));
    const auto odd = hn::Eq(hn::Sub(quadrant, hn::Mul(hn::Set(d, 2.0), hn::Floor(hn::Mul(quadrant, hn::Set(d, 0.5))))),
                            hn::Set(d, 1.0));
    const V s0 = hn::IfThenElse(odd, cr, sr), c0 = hn::IfThenElse(odd, sr, cr);
    const auto sin_neg = hn::Ge(quadrant, hn::Set(d, 2.0));
    const auto cos_neg = hn::Or(hn::Eq(quadrant, hn::Set(d, 1.0)), hn::Eq(quadrant, hn::Set(d, 2.0)));
    s = hn::IfThenElse(sin_neg, hn::Neg(s0), s0);
    c = hn::IfThenElse(cos_neg, hn::Neg(c0), c0);
}

HWY_INLINE V sin(D d, V x)
{
    V s, c;
    sincos(d, x, s, c);
    return s;
}

// e^x for x in [-700, 0].
HWY_INLINE V exp(D d, V x)
{
    x = hn::Max(x, hn::Set(d, -700.0));
    const V k = hn::Round(hn::Mul(x, hn::Set(d, 1.4426950408889634)));
    const V r = hn::Sub(hn::Sub(x, hn::Mul(k, hn::Set(d, 0.6931471526622772))),
                        hn::Mul(k, hn::Set(d, 2.7897668087749003e-08)));
    static constexpr double c[] = {0.4999999999995179,    0.16666666666759894,    0.04166666679303767,
                                   0.008333333281010958,  0.0013888837216254175,  0.00019841327105941275,
                                   2.486913417178206e-05, 2.7570081429859533e-06};
    const V er = hn::Add(hn::Add(hn::Set(d, 1.0), r), hn::Mul(hn::Mul(r, r), horner(d, r, c)));
    // 2^k from its exponent bits.
    const hn::RebindToSigned<D> di;
    const auto bits = hn::ShiftLeft<52>(hn::Add(hn::ConvertTo(di, k), hn::Set(di, 1023)));
    return hn::Mul(er, hn::BitCast(d, bits));
}

// CIELAB's f(t): the cube root above (6/29)^3, its tangent line below.
HWY_INLINE V lab_f(D d, V t)
{
    const V line = hn::Add(hn::Mul(hn::Set(d, 7.787), t), hn::Set(d, 16.0 / 116.0));
    return hn::IfThenElse(hn::Gt(t, hn::Set(d, 0.008856)), cbrt(d, t), line);
}

struct LabV {
    V l, a, b;
};

HWY_INLINE LabV lab(D d, V r, V g, V b)
{
    // sRGB's primaries to XYZ, each divided by the D65 white's (in the
    // constants: the scalar formula divides, a unit in the last place apart).
    const V x = hn::Add(hn::Add(hn::Mul(hn::Set(d, 0.412453 / 0.95047), r), hn::Mul(hn::Set(d, 0.357580 / 0.95047), g)),
                        hn::Mul(hn::Set(d, 0.180423 / 0.95047), b));
    const V y = hn::Add(hn::Add(hn::Mul(hn::Set(d, 0.212671), r), hn::Mul(hn::Set(d, 0.715160), g)),
                        hn::Mul(hn::Set(d, 0.072169), b));
    const V z = hn::Add(hn::Add(hn::Mul(hn::Set(d, 0.019334 / 1.08883), r), hn::Mul(hn::Set(d, 0.119193 / 1.08883), g)),
                        hn::Mul(hn::Set(d, 0.950227 / 1.08883), b));
    const V fx = lab_f(d, x), fy = lab_f(d, y), fz = lab_f(d, z);
    return {hn::Sub(hn::Mul(hn::Set(d, 116.0), fy), hn::Set(d, 16.0)), hn::Mul(hn::Set(d, 500.0), hn::Sub(fx, fy)),
            hn::Mul(hn::Set(d, 200.0), hn::Sub(fy, fz))};
}

HWY_INLINE V seventh(V x)
{
    const V x2 = hn::Mul(x, x);
    return hn::Mul(hn::Mul(hn::Mul(x2, x2), x2), x);
}

HWY_INLINE V radians(D d, double degrees)
{
    return hn::Set(d, degrees * pi / 180.0);
}

// The formula as delta_e2000() (ciede2000.cpp) has it, lane by lane.
HWY_INLINE V delta_e(D d, const LabV& x, const LabV& y)
{
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0), half = hn::Set(d, 0.5), two_pi = hn::Set(d, 2 * pi);
    const V p7 = hn::Set(d, 6103515625.0); // 25^7
    const auto hypot = [](V a, V b) HWY_ATTR { return hn::Sqrt(hn::Add(hn::Mul(a, a), hn::Mul(b, b))); };
    const V c_mean = hn::Mul(half, hn::Add(hypot(x.a, x.b), hypot(y.a, y.b)));
    const V c7 = seventh(c_mean);
    const V g = hn::Mul(half, hn::Sub(one, hn::Sqrt(hn::Div(c7, hn::Add(c7, p7)))));
    const V a1 = hn::Mul(x.a, hn::Add(one, g)), a2 = hn::Mul(y.a, hn::Add(one, g));
    const V c1 = hypot(a1, x.b), c2 = hypot(a2, y.b);
    const V h1 = hue(d, x.b, a1), h2 = hue(d, y.b, a2);

    const V l_mean = hn::Mul(half, hn::Add(x.l, y.l));
    const V l50 = hn::Mul(hn::Sub(l_mean, hn::Set(d, 50.0)), hn::Sub(l_mean, hn::Set(d, 50.0)));
    const V sl = hn::Add(one, hn::Div(hn::Mul(hn::Set(d, 0.015), l50), hn::Sqrt(hn::Add(hn::Set(d, 20.0), l50))));
    const V l_term = hn::Div(hn::Sub(y.l, x.l), sl);

    const V cp_mean = hn::Mul(half, hn::Add(c1, c2));
    const V c_term = hn::Div(hn::Sub(c2, c1), hn::Add(one, hn::Mul(hn::Set(d, 0.045), cp_mean)));

    const V cc = hn::Mul(c1, c2), h_diff = hn::Sub(h2, h1), h_sum = hn::Add(h1, h2);
    const auto neutral = hn::Eq(cc, zero);
    const V pi_v = hn::Set(d, pi);
    V dh = hn::IfThenElse(hn::Gt(h_diff, pi_v), hn::Sub(h_diff, two_pi),
                          hn::IfThenElse(hn::Lt(h_diff, hn::Neg(pi_v)), hn::Add(h_diff, two_pi), h_diff));
    dh = hn::IfThenElse(neutral, zero, dh);
    const V dh_big = hn::Mul(hn::Mul(hn::Set(d, 2.0), hn::Sqrt(cc)), sin(d, hn::Div(dh, hn::Set(d, 2.0))));
    // The mean hue, taken the short way round the circle.
    const auto wraps = hn::AndNot(neutral, hn::Gt(hn::Abs(h_diff), pi_v));
    const V turn = hn::IfThenElse(hn::Lt(h_sum, two_pi), two_pi, hn::Neg(two_pi));
    V h_mean = hn::IfThenElse(wraps, hn::Add(h_sum, turn), h_sum);
    h_mean = hn::IfThenElse(neutral, h_mean, hn::Mul(half, h_mean));
    // The four cosines of T from one sine and cosine of the mean hue.
    V s1, c1h;
    sincos(d, h_mean, s1, c1h);
    const V s2 = hn::Mul(hn::Mul(hn::Set(d, 2.0), s1), c1h);
    const V c2h = hn::Sub(hn::Mul(c1h, c1h), hn::Mul(s1, s1));
    const V s3 = hn::Add(hn::Mul(s2, c1h), hn::Mul(c2h, s1));
    const V c3h = hn::Sub(hn::Mul(c2h, c1h), hn::Mul(s2, s1));
    const V s4 = hn::Mul(hn::Mul(hn::Set(d, 2.0), s2), c2h);
    const V c4h = hn::Sub(hn::Mul(c2h, c2h), hn::Mul(s2, s2));
    // cos(angle + shift) from the angle's cosine and sine and the shift's.
    const auto cos_shift = [&](V c, V s, double cos_shift, double sin_shift) HWY_ATTR {
        return hn::Sub(hn::Mul(c, hn::Set(d, cos_shift)), hn::Mul(s, hn::Set(d, sin_shift)));
    };
    V t = hn::Sub(one, hn::Mul(hn::Set(d, 0.17), cos_shift(c1h, s1, 0.8660254037844387, -0.5))); // -30 degrees
    t = hn::Add(t, hn::Mul(hn::Set(d, 0.24), c2h));
    t = hn::Add(t, hn::Mul(hn::Set(d, 0.32), cos_shift(c3h, s3, 0.9945218953682733, 0.10452846326765347))); // 6
    t = hn::Sub(t, hn::Mul(hn::Set(d, 0.20), cos_shift(c4h, s4, 0.4539904997395468, -0.8910065241883678))); // -63
    const V h_term = hn::Div(dh_big, hn::Add(one, hn::Mul(hn::Mul(hn::Set(d, 0.015), cp_mean), t)));

    // The rotation of the blue region's ellipses.
    const V cp7 = seventh(cp_mean);
    const V rc = hn::Mul(hn::Set(d, 2.0), hn::Sqrt(hn::Div(cp7, hn::Add(cp7, p7))));
    const V hue_off = hn::Div(hn::Sub(hn::Mul(h_mean, hn::Set(d, 180 / pi)), hn::Set(d, 275.0)), hn::Set(d, 25.0));
    const V theta = hn::Mul(radians(d, 30), exp(d, hn::Neg(hn::Mul(hue_off, hue_off))));
    const V r_term = hn::Neg(hn::Mul(hn::Mul(hn::Mul(sin(d, hn::Add(theta, theta)), rc), c_term), h_term));

    const V e2 = hn::Add(hn::Add(hn::Add(hn::Mul(l_term, l_term), hn::Mul(c_term, c_term)), hn::Mul(h_term, h_term)),
                         r_term);
    return hn::Sqrt(hn::Max(e2, zero));
}

// One picture's pixels [0, lanes) of a row of B G R bytes, in linear light.
struct Rgb {
    V r, g, b;
};

HWY_INLINE Rgb linear_light(D d, const std::uint8_t* bgr, const double* table)
{
    const hn::Rebind<std::uint8_t, D> d8;
    const hn::Rebind<std::int32_t, D> d32;
    const hn::Rebind<std::int64_t, D> d64;
    hn::VFromD<decltype(d8)> b, g, r;
    hn::LoadInterleaved3(d8, bgr, b, g, r);
    const auto at = [&](hn::VFromD<decltype(d8)> v) HWY_ATTR {
        return hn::GatherIndex(d, table, hn::PromoteTo(d64, hn::PromoteTo(d32, v)));
    };
    return {at(r), at(g), at(b)};
}

// The block's Delta E added to its partial sums.
HWY_INLINE void add_block(D d, const std::uint8_t* a, const std::uint8_t* b, const double* table, V* sums)
{
    constexpr std::size_t width = hn::MaxLanes(D()), vectors = lane_multiple / width;
    for (std::size_t k = 0; k < vectors; ++k) {
        const Rgb x = linear_light(d, a + 3 * k * width, table), y = linear_light(d, b + 3 * k * width, table);
        // The same colour is exactly 0, as the scalar formula gives it (the
        // table is strictly increasing).
        const auto same = hn::And(hn::And(hn::Eq(x.r, y.r), hn::Eq(x.g, y.g)), hn::Eq(x.b, y.b));
        const V e = delta_e(d, lab(d, x.r, x.g, x.b), lab(d, y.r, y.g, y.b));
        sums[k] = hn::Add(sums[k], hn::IfThenZeroElse(same, e));
    }
}

double SumDeltaE(const std::uint8_t* a, const std::uint8_t* b, std::size_t w, const double* table)
{
    constexpr std::size_t lanes = lane_multiple;
    const D d;
    constexpr std::size_t width = hn::MaxLanes(d), vectors = lanes / width;
    static_assert(lanes % width == 0);
    V sums[vectors];
    for (auto& v : sums)
        v = hn::Zero(d);
    std::size_t x = 0;
    for (; x + lanes <= w; x += lanes)
        add_block(d, a + 3 * x, b + 3 * x, table, sums);
    if (x < w) {
        // The row's last pixels, and black pairs past them (0).
        std::uint8_t ta[3 * lanes] = {}, tb[3 * lanes] = {};
        std::copy_n(a + 3 * x, 3 * (w - x), ta);
        std::copy_n(b + 3 * x, 3 * (w - x), tb);
        add_block(d, ta, tb, table, sums);
    }
    double partial[lanes];
    for (std::size_t k = 0; k < vectors; ++k)
        hn::StoreU(sums[k], d, partial + k * width);
    double total = 0;
    for (const double p : partial)
        total += p;
    return total;
}

const char* TargetName()
{
    return hwy::TargetName(HWY_TARGET);
}

} // namespace HWY_NAMESPACE
} // namespace tarvelon::lab::ciede2000_rows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvelon::lab::ciede2000_rows {

HWY_EXPORT(SumDeltaE);
HWY_EXPORT(TargetName);

double sum_delta_e(const std::uint8_t* a, const std::uint8_t* b, std::size_t w, const double* linear)
{
    return HWY_DYNAMIC_DISPATCH(SumDeltaE)(a, b, w, linear);
}

const char* target_name()
{
    return HWY_DYNAMIC_DISPATCH(TargetName)();
}

} // namespace tarvelon::lab::ciede2000_rows
#endif
