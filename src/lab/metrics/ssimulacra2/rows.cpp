// SSIMULACRA 2's arithmetic row loops (kernels.hpp: xyb, along, down,
// down_pair, maps, norms) in Highway's vectors, the widest the machine has
// picked at run time. Each lane does the scalar loop's operations in its order, and the
// file is compiled without fused multiply-adds: every instruction set gives
// the same bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lab/metrics/ssimulacra2/rows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "lab/metrics/ssimulacra2/rows.hpp"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace tarvelon::lab::ssimulacra2_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// body(d, i) over [0, n): whole vectors, then one lane at a time.
template <class Body>
HWY_INLINE void each(std::size_t n, const Body& body)
{
    const hn::ScalableTag<float> d;
    const std::size_t step = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + step <= n; i += step)
        body(d, i);
    const hn::CappedTag<float, 1> one;
    for (; i < n; ++i)
        body(one, i);
}

// The cube root of a positive value: an exponent's third from the bits
// (within a few per cent), then three of Newton's steps, which reach float's
// precision. (Two of Halley's, as precise on their own, moved scores by
// 1e-3: the SSIM map's variances are small differences of large values.)
template <class D>
HWY_INLINE hn::VFromD<D> cube_root(D d, hn::VFromD<D> x)
{
    const hn::RebindToSigned<D> di;
    // The bits' third through float (no integer division in every
    // instruction set): off by a few hundred units of the bits at most.
    const auto bits = hn::ConvertTo(d, hn::BitCast(di, x));
    const auto third = hn::ConvertTo(di, hn::Mul(bits, hn::Set(d, 1.0f / 3.0f)));
    auto y = hn::BitCast(d, hn::Add(third, hn::Set(di, 709921077)));
    const auto k = hn::Set(d, 1.0f / 3.0f);
    for (int i = 0; i < 3; ++i)
        y = hn::Mul(hn::Add(hn::Add(y, y), hn::Div(x, hn::Mul(y, y))), k);
    return y;
}

void Xyb(const float* r, const float* g, const float* b, std::size_t w, float* x, float* y, float* bb)
{
    // The bias's cube root, which each channel's root is taken less: once a
    // row, in one lane, whose operations are a vector lane's (the same bits).
    const hn::CappedTag<float, 1> lane;
    const float offset_root = hn::GetLane(cube_root(lane, hn::Set(lane, bias)));
    each(w, [&](auto d, std::size_t i) HWY_ATTR {
        const auto offset = hn::Set(d, offset_root);
        const auto red = hn::LoadU(d, r + i), green = hn::LoadU(d, g + i), blue = hn::LoadU(d, b + i);
        const auto opsin = [&](std::size_t k) HWY_ATTR {
            const auto v = hn::Add(hn::Add(hn::Add(hn::Mul(hn::Set(d, mix[k][0]), red), hn::Mul(hn::Set(d, mix[k][1]), green)),
                                           hn::Mul(hn::Set(d, mix[k][2]), blue)),
                                   hn::Set(d, bias));
            return hn::Sub(cube_root(d, hn::Max(v, hn::Zero(d))), offset);
        };
        const auto m0 = opsin(0), m1 = opsin(1), m2 = opsin(2);
        const auto half = hn::Set(d, 0.5f);
        const auto ox = hn::Mul(hn::Sub(m0, m1), half), oy = hn::Mul(hn::Add(m0, m1), half);
        // Made positive, the blue as its difference from the luminance.
        hn::StoreU(hn::Add(hn::Mul(ox, hn::Set(d, 14.0f)), hn::Set(d, 0.42f)), d, x + i);
        hn::StoreU(hn::Add(oy, hn::Set(d, 0.01f)), d, y + i);
        hn::StoreU(hn::Add(hn::Sub(m2, oy), hn::Set(d, 0.55f)), d, bb + i);
    });
}

// The blur's taps, copied where no store can alias them, so that the loops
// keep them in registers.
struct Taps {
    float t[reach + 1];
    explicit Taps(const float* taps) { std::copy_n(taps, reach + 1, t); }
};

// The nine samples' weighted sum, v[reach] the centre, in the one order both
// blurs add it: the centre, then each pair of samples from the inside out.
template <class D, class V>
HWY_INLINE V tap_sum(D d, const Taps& taps, const V* v)
{
    static_assert(reach == 4);
    auto s = hn::Add(hn::Mul(hn::Set(d, taps.t[0]), v[4]), hn::Mul(hn::Set(d, taps.t[1]), hn::Add(v[3], v[5])));
    s = hn::Add(s, hn::Mul(hn::Set(d, taps.t[2]), hn::Add(v[2], v[6])));
    s = hn::Add(s, hn::Mul(hn::Set(d, taps.t[3]), hn::Add(v[1], v[7])));
    return hn::Add(s, hn::Mul(hn::Set(d, taps.t[4]), hn::Add(v[0], v[8])));
}

// tap_sum() of the samples' products x[k] y[k].
template <class D, class V>
HWY_INLINE V product_sum(D d, const Taps& taps, const V* x, const V* y)
{
    V p[2 * reach + 1];
    for (std::size_t k = 0; k < 2 * reach + 1; ++k)
        p[k] = hn::Mul(x[k], y[k]);
    return tap_sum(d, taps, p);
}

// The five rows' blurs from the two rows' samples: each sample loaded once
// for all five, its products made as they are blurred, where a pass of
// products to blur after would store and load them again. (Flattened: left
// to itself, the compiler calls the loop's body a vector at a time.)
HWY_FLATTEN void Along(const float* a, const float* b, std::size_t n, const float* t, float* out)
{
    const Taps taps(t);
    float *pa = out, *pb = pa + n, *paa = pb + n, *pbb = paa + n, *pab = pbb + n;
    each(n, [&](auto d, std::size_t i) HWY_ATTR {
        using V = hn::VFromD<decltype(d)>;
        const float *x = a + i - reach, *y = b + i - reach;
        const V va[2 * reach + 1] = {hn::LoadU(d, x),     hn::LoadU(d, x + 1), hn::LoadU(d, x + 2),
                                     hn::LoadU(d, x + 3), hn::LoadU(d, x + 4), hn::LoadU(d, x + 5),
                                     hn::LoadU(d, x + 6), hn::LoadU(d, x + 7), hn::LoadU(d, x + 8)};
        const V vb[2 * reach + 1] = {hn::LoadU(d, y),     hn::LoadU(d, y + 1), hn::LoadU(d, y + 2),
                                     hn::LoadU(d, y + 3), hn::LoadU(d, y + 4), hn::LoadU(d, y + 5),
                                     hn::LoadU(d, y + 6), hn::LoadU(d, y + 7), hn::LoadU(d, y + 8)};
        hn::StoreU(tap_sum(d, taps, va), d, pa + i);
        hn::StoreU(tap_sum(d, taps, vb), d, pb + i);
        hn::StoreU(product_sum(d, taps, va, va), d, paa + i);
        hn::StoreU(product_sum(d, taps, vb, vb), d, pbb + i);
        hn::StoreU(product_sum(d, taps, va, vb), d, pab + i);
    });
}

void Down(const float* const* rows, std::size_t n, const float* t, float* out)
{
    const Taps taps(t);
    const float* r[2 * reach + 1];
    std::copy_n(rows, 2 * reach + 1, r);
    each(n, [&](auto d, std::size_t i) HWY_ATTR {
        hn::VFromD<decltype(d)> v[2 * reach + 1];
        for (std::size_t k = 0; k < 2 * reach + 1; ++k)
            v[k] = hn::LoadU(d, r[k] + i);
        hn::StoreU(tap_sum(d, taps, v), d, out + i);
    });
}

// Two rows down at once from the 2 reach + 2 rows about them: each row read
// once for both, which halves what the loop loads.
void DownPair(const float* const* rows, std::size_t n, const float* t, float* out0, float* out1)
{
    const Taps taps(t);
    const float* r[2 * reach + 2];
    std::copy_n(rows, 2 * reach + 2, r);
    each(n, [&](auto d, std::size_t i) HWY_ATTR {
        hn::VFromD<decltype(d)> v[2 * reach + 2];
        for (std::size_t k = 0; k < 2 * reach + 2; ++k)
            v[k] = hn::LoadU(d, r[k] + i);
        hn::StoreU(tap_sum(d, taps, v), d, out0 + i);
        hn::StoreU(tap_sum(d, taps, v + 1), d, out1 + i);
    });
}

// The sum and the sum of fourth powers in eight partial sums, element i in
// sum i mod 8 whatever the vectors' width, added up in a fixed order.
void Norms(const float* v, std::size_t n, double* s)
{
    constexpr std::size_t lanes = 8;
    const hn::CappedTag<double, lanes> d;
    const hn::Rebind<float, decltype(d)> df;
    constexpr std::size_t width = hn::MaxLanes(d), vectors = lanes / width;
    static_assert(lanes % width == 0);
    hn::VFromD<decltype(d)> s1[vectors], s4[vectors];
    for (std::size_t k = 0; k < vectors; ++k)
        s1[k] = s4[k] = hn::Zero(d);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t k = 0; k < vectors; ++k) {
            const auto x = hn::PromoteTo(d, hn::LoadU(df, v + i + k * width)), x2 = hn::Mul(x, x);
            s1[k] = hn::Add(s1[k], x);
            s4[k] = hn::Add(s4[k], hn::Mul(x2, x2));
        }
    double p1[lanes], p4[lanes];
    for (std::size_t k = 0; k < vectors; ++k) {
        hn::StoreU(s1[k], d, p1 + k * width);
        hn::StoreU(s4[k], d, p4 + k * width);
    }
    for (std::size_t l = 0; i < n; ++i, ++l) {
        const double x = v[i], x2 = x * x;
        p1[l] += x;
        p4[l] += x2 * x2;
    }
    for (std::size_t l = 0; l < lanes; ++l) {
        s[0] += p1[l];
        s[1] += p4[l];
    }
}

void Maps(const float* blurred, const float* a, const float* b, std::size_t n, float* ssim, float* ringing,
          float* blurring)
{
    const float *mu1 = blurred, *mu2 = blurred + n, *s11 = blurred + 2 * n, *s22 = blurred + 3 * n,
                *s12 = blurred + 4 * n;
    each(n, [&](auto d, std::size_t i) HWY_ATTR {
        const auto one = hn::Set(d, 1.0f), zero = hn::Zero(d), k2 = hn::Set(d, c2);
        const auto m1 = hn::LoadU(d, mu1 + i), m2 = hn::LoadU(d, mu2 + i), diff = hn::Sub(m1, m2);
        // No luminance denominator: the values are perceptual already.
        const auto num_m = hn::Sub(one, hn::Mul(diff, diff));
        const auto num_s = hn::Add(hn::Mul(hn::Set(d, 2.0f), hn::Sub(hn::LoadU(d, s12 + i), hn::Mul(m1, m2))), k2);
        const auto den_s = hn::Add(hn::Add(hn::Sub(hn::LoadU(d, s11 + i), hn::Mul(m1, m1)),
                                           hn::Sub(hn::LoadU(d, s22 + i), hn::Mul(m2, m2))),
                                   k2);
        hn::StoreU(hn::Max(hn::Sub(one, hn::Div(hn::Mul(num_m, num_s), den_s)), zero), d, ssim + i);
        const auto e = hn::Sub(hn::Div(hn::Add(one, hn::Abs(hn::Sub(hn::LoadU(d, b + i), m2))),
                                       hn::Add(one, hn::Abs(hn::Sub(hn::LoadU(d, a + i), m1)))),
                               one);
        hn::StoreU(hn::Max(e, zero), d, ringing + i);
        hn::StoreU(hn::Max(hn::Neg(e), zero), d, blurring + i);
    });
}

} // namespace HWY_NAMESPACE
} // namespace tarvelon::lab::ssimulacra2_rows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvelon::lab::ssimulacra2_rows {

HWY_EXPORT(Xyb);
HWY_EXPORT(Along);
HWY_EXPORT(Down);
HWY_EXPORT(DownPair);
HWY_EXPORT(Maps);
HWY_EXPORT(Norms);

void xyb(const float* r, const float* g, const float* b, std::size_t w, float* x, float* y, float* bb)
{
    HWY_DYNAMIC_DISPATCH(Xyb)(r, g, b, w, x, y, bb);
}

void along(const float* a, const float* b, std::size_t n, const float* taps, float* out)
{
    HWY_DYNAMIC_DISPATCH(Along)(a, b, n, taps, out);
}

void down(const float* const* rows, std::size_t n, const float* taps, float* out)
{
    HWY_DYNAMIC_DISPATCH(Down)(rows, n, taps, out);
}

void down_pair(const float* const* rows, std::size_t n, const float* taps, float* out0, float* out1)
{
    HWY_DYNAMIC_DISPATCH(DownPair)(rows, n, taps, out0, out1);
}

void maps(const float* blurred, const float* a, const float* b, std::size_t n, float* ssim, float* ringing,
          float* blurring)
{
    HWY_DYNAMIC_DISPATCH(Maps)(blurred, a, b, n, ssim, ringing, blurring);
}

void norms(const float* v, std::size_t n, double* s)
{
    HWY_DYNAMIC_DISPATCH(Norms)(v, n, s);
}

} // namespace tarvelon::lab::ssimulacra2_rows
#endif
