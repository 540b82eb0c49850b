// SSIM's and MS-SSIM's row kernels (ssim_rows.hpp) in Highway's vectors, the
// widest the machine has picked at run time. Each output sample is computed
// lane by lane with the operations, and in the order, of the scalar formula,
// and the file is compiled without fused multiply-adds: every instruction
// set gives the same bits as the scalar one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lab/metrics/ssim_rows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "lab/metrics/ssim_rows.hpp"

HWY_BEFORE_NAMESPACE();
namespace tarvelon::lab::ssim_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Runs body(d, j) over [0, n): whole vectors of tag D, then the rest one lane
// at a time, with the same code.
template <class D, class Body>
HWY_INLINE void each(D d, std::size_t n, const Body& body)
{
    const std::size_t step = hn::Lanes(d);
    std::size_t j = 0;
    for (; j + step <= n; j += step)
        body(d, j);
    const hn::CappedTag<hn::TFromD<D>, 1> one;
    for (; j < n; ++j)
        body(one, j);
}

template <class Sample>
HWY_INLINE void products_of(const Sample* a, const Sample* b, std::size_t n, float* out)
{
    float* x = out;
    float* y = out + n;
    float* xx = out + 2 * n;
    float* yy = out + 3 * n;
    float* xy = out + 4 * n;
    each(hn::ScalableTag<float>(), n, [&](auto d, std::size_t j) HWY_ATTR {
        hn::VFromD<decltype(d)> p, q;
        if constexpr (std::is_same_v<Sample, float>) {
            p = hn::LoadU(d, a + j);
            q = hn::LoadU(d, b + j);
        } else {
            const hn::Rebind<std::uint8_t, decltype(d)> d8;
            const hn::Rebind<std::int32_t, decltype(d)> d32;
            p = hn::ConvertTo(d, hn::PromoteTo(d32, hn::LoadU(d8, a + j)));
            q = hn::ConvertTo(d, hn::PromoteTo(d32, hn::LoadU(d8, b + j)));
        }
        hn::StoreU(p, d, x + j);
        hn::StoreU(q, d, y + j);
        hn::StoreU(hn::Mul(p, p), d, xx + j);
        hn::StoreU(hn::Mul(q, q), d, yy + j);
        hn::StoreU(hn::Mul(p, q), d, xy + j);
    });
}

void ProductsU8(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, float* out)
{
    products_of(a, b, n, out);
}

void ProductsF32(const float* a, const float* b, std::size_t n, float* out)
{
    products_of(a, b, n, out);
}

// With ExactPairs (any two samples add exactly in float), each folded pair is
// added in float and only its sum is widened: the bits of the double sum, in
// half the conversions. Two rows of windows at once share 10 of their 11
// rows: each sample is loaded once for both (the ring comes from the core's
// second cache, whose bandwidth the pass otherwise waits on).
template <bool ExactPairs, std::size_t Outputs>
HWY_INLINE void down_of(const float* const* rows, std::size_t len, const double* g, double* out)
{
    const double g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3], g4 = g[4], g5 = g[5];
    each(hn::ScalableTag<double>(), len, [&](auto d, std::size_t j) HWY_ATTR {
        const hn::Rebind<float, decltype(d)> df;
        hn::VFromD<decltype(df)> v[10 + Outputs];
        for (std::size_t k = 0; k < 10 + Outputs; ++k)
            v[k] = hn::LoadU(df, rows[k] + j);
        for (std::size_t o = 0; o < Outputs; ++o) {
            const auto* r = v + o;
            const auto pair = [&](std::size_t a, std::size_t b) HWY_ATTR {
                if constexpr (ExactPairs)
                    return hn::PromoteTo(d, hn::Add(r[a], r[b]));
                else
                    return hn::Add(hn::PromoteTo(d, r[a]), hn::PromoteTo(d, r[b]));
            };
            auto s = hn::Add(hn::Mul(hn::Set(d, g5), hn::PromoteTo(d, r[5])), hn::Mul(hn::Set(d, g0), pair(0, 10)));
            s = hn::Add(s, hn::Mul(hn::Set(d, g1), pair(1, 9)));
            s = hn::Add(s, hn::Mul(hn::Set(d, g2), pair(2, 8)));
            s = hn::Add(s, hn::Mul(hn::Set(d, g3), pair(3, 7)));
            s = hn::Add(s, hn::Mul(hn::Set(d, g4), pair(4, 6)));
            hn::StoreU(s, d, out + o * len + j);
        }
    });
}

void Down(const float* const* rows, std::size_t outputs, std::size_t len, const double* g, double* out,
          bool exact_pairs)
{
    if (exact_pairs && outputs == 2)
        down_of<true, 2>(rows, len, g, out);
    else if (exact_pairs)
        down_of<true, 1>(rows, len, g, out);
    else if (outputs == 2)
        down_of<false, 2>(rows, len, g, out);
    else
        down_of<false, 1>(rows, len, g, out);
}

void Across(const double* v, std::size_t n, std::size_t count, const double* g, double* sums)
{
    const double g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3], g4 = g[4], g5 = g[5];
    for (std::size_t m = 0; m < moments; ++m) {
        const double* r = v + m * n;
        double* out = sums + m * count;
        each(hn::ScalableTag<double>(), count, [&](auto d, std::size_t i) HWY_ATTR {
            const double* at = r + i;
            const auto pair = [&](std::size_t a, std::size_t b) HWY_ATTR {
                return hn::Add(hn::LoadU(d, at + a), hn::LoadU(d, at + b));
            };
            auto s = hn::Add(hn::Mul(hn::Set(d, g5), hn::LoadU(d, at + 15)), hn::Mul(hn::Set(d, g0), pair(0, 30)));
            s = hn::Add(s, hn::Mul(hn::Set(d, g1), pair(3, 27)));
            s = hn::Add(s, hn::Mul(hn::Set(d, g2), pair(6, 24)));
            s = hn::Add(s, hn::Mul(hn::Set(d, g3), pair(9, 21)));
            s = hn::Add(s, hn::Mul(hn::Set(d, g4), pair(12, 18)));
            hn::StoreU(s, d, out + i);
        });
    }
}

// A window's four factors from its five sums, through its means and
// (co)variances: SSIM = (r p) / (s q), cs = p / q, with p = 2 sxy + C2,
// q = sx + sy + C2, r = 2 mx my + C1, s = mx^2 + my^2 + C1.
template <class D>
struct Factors {
    hn::VFromD<D> p, q, r, s;
};

template <class D>
HWY_INLINE Factors<D> factors_at(D d, const double* sums, std::size_t count, std::size_t i)
{
    const auto mx = hn::LoadU(d, sums + i), my = hn::LoadU(d, sums + count + i);
    const auto sx = hn::Sub(hn::LoadU(d, sums + 2 * count + i), hn::Mul(mx, mx));
    const auto sy = hn::Sub(hn::LoadU(d, sums + 3 * count + i), hn::Mul(my, my));
    const auto sxy = hn::Sub(hn::LoadU(d, sums + 4 * count + i), hn::Mul(mx, my));
    const auto two = hn::Set(d, 2.0), k1 = hn::Set(d, c1), k2 = hn::Set(d, c2);
    return {hn::Add(hn::Mul(two, sxy), k2), hn::Add(hn::Add(sx, sy), k2), hn::Add(hn::Mul(hn::Mul(two, mx), my), k1),
            hn::Add(hn::Add(hn::Mul(mx, mx), hn::Mul(my, my)), k1)};
}

template <class D>
HWY_INLINE void add_at(D d, double* acc, std::size_t i, hn::VFromD<D> v)
{
    hn::StoreU(hn::Add(hn::LoadU(d, acc + i), v), d, acc + i);
}

void SsimTerms(const double* sums, std::size_t count, double* acc)
{
    each(hn::ScalableTag<double>(), count, [&](auto d, std::size_t i) HWY_ATTR {
        const auto f = factors_at(d, sums, count, i);
        add_at(d, acc, i, hn::Div(hn::Mul(f.r, f.p), hn::Mul(f.s, f.q)));
    });
}

void CsTerms(const double* sums, std::size_t count, double* acc_cs, double* acc_ssim)
{
    each(hn::ScalableTag<double>(), count, [&](auto d, std::size_t i) HWY_ATTR {
        const auto f = factors_at(d, sums, count, i);
        const auto inv = hn::Div(hn::Set(d, 1.0), hn::Mul(f.q, f.s));
        add_at(d, acc_cs, i, hn::Mul(hn::Mul(f.p, f.s), inv));
        add_at(d, acc_ssim, i, hn::Mul(hn::Mul(f.r, f.p), inv));
    });
}

void CsAndSsimTerms(const double* sums, std::size_t count, double* acc_cs, double* acc_ssim)
{
    each(hn::ScalableTag<double>(), count, [&](auto d, std::size_t i) HWY_ATTR {
        const auto f = factors_at(d, sums, count, i);
        const auto qs = hn::Mul(f.q, f.s); // s q, the same bits
        add_at(d, acc_cs, i, hn::Mul(hn::Mul(f.p, f.s), hn::Div(hn::Set(d, 1.0), qs)));
        add_at(d, acc_ssim, i, hn::Div(hn::Mul(f.r, f.p), qs));
    });
}

template <class Sample>
HWY_INLINE void halve_of(const Sample* r0, const Sample* r1, std::size_t pixels, float* out)
{
    std::size_t x = 0;
#if HWY_TARGET != HWY_SCALAR // no pairs of lanes to split on one
    const hn::ScalableTag<float> d;
    using V = hn::VFromD<decltype(d)>;
    const std::size_t step = hn::Lanes(d);
    const auto channels = [&](const Sample* p, V* v) HWY_ATTR { // `step` pixels' three
        if constexpr (std::is_same_v<Sample, float>) {
            hn::LoadInterleaved3(d, p, v[0], v[1], v[2]);
        } else {
            const hn::Rebind<std::uint8_t, decltype(d)> d8;
            const hn::Rebind<std::int32_t, decltype(d)> d32;
            hn::VFromD<decltype(d8)> c[3];
            hn::LoadInterleaved3(d8, p, c[0], c[1], c[2]);
            for (std::size_t k = 0; k < 3; ++k)
                v[k] = hn::ConvertTo(d, hn::PromoteTo(d32, c[k]));
        }
    };
    for (; x + step <= pixels; x += step) {
        V lo0[3], hi0[3], lo1[3], hi1[3], o[3];
        channels(r0 + 6 * x, lo0);
        channels(r0 + 6 * x + 3 * step, hi0);
        channels(r1 + 6 * x, lo1);
        channels(r1 + 6 * x + 3 * step, hi1);
        for (std::size_t k = 0; k < 3; ++k) { // the even pixels and the odd ones
            const V top = hn::Add(hn::ConcatEven(d, hi0[k], lo0[k]), hn::ConcatOdd(d, hi0[k], lo0[k]));
            const V bottom = hn::Add(hn::ConcatEven(d, hi1[k], lo1[k]), hn::ConcatOdd(d, hi1[k], lo1[k]));
            o[k] = hn::Mul(hn::Add(top, bottom), hn::Set(d, 0.25f));
        }
        hn::StoreInterleaved3(o[0], o[1], o[2], d, out + 3 * x);
    }
#endif
    for (; x < pixels; ++x) {
        const Sample *p0 = r0 + 6 * x, *p1 = r1 + 6 * x;
        for (std::size_t c = 0; c < 3; ++c)
            out[3 * x + c] = (float(p0[c]) + float(p0[c + 3]) + (float(p1[c]) + float(p1[c + 3]))) * 0.25f;
    }
}

void HalveU8(const std::uint8_t* r0, const std::uint8_t* r1, std::size_t pixels, float* out)
{
    halve_of(r0, r1, pixels, out);
}

void HalveF32(const float* r0, const float* r1, std::size_t pixels, float* out)
{
    halve_of(r0, r1, pixels, out);
}

} // namespace HWY_NAMESPACE
} // namespace tarvelon::lab::ssim_rows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvelon::lab::ssim_rows {

HWY_EXPORT(ProductsU8);
HWY_EXPORT(ProductsF32);
HWY_EXPORT(Down);
HWY_EXPORT(Across);
HWY_EXPORT(SsimTerms);
HWY_EXPORT(CsTerms);
HWY_EXPORT(CsAndSsimTerms);
HWY_EXPORT(HalveU8);
HWY_EXPORT(HalveF32);

void products(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, float* out)
{
    HWY_DYNAMIC_DISPATCH(ProductsU8)(a, b, n, out);
}

void products(const float* a, const float* b, std::size_t n, float* out)
{
    HWY_DYNAMIC_DISPATCH(ProductsF32)(a, b, n, out);
}

void down(const float* const* rows, std::size_t outputs, std::size_t len, const double* g, double* out,
          bool exact_pairs)
{
    HWY_DYNAMIC_DISPATCH(Down)(rows, outputs, len, g, out, exact_pairs);
}

void across(const double* v, std::size_t n, std::size_t count, const double* g, double* sums)
{
    HWY_DYNAMIC_DISPATCH(Across)(v, n, count, g, sums);
}

void ssim_terms(const double* sums, std::size_t count, double* acc)
{
    HWY_DYNAMIC_DISPATCH(SsimTerms)(sums, count, acc);
}

void cs_terms(const double* sums, std::size_t count, double* acc_cs, double* acc_ssim)
{
    HWY_DYNAMIC_DISPATCH(CsTerms)(sums, count, acc_cs, acc_ssim);
}

void cs_and_ssim_terms(const double* sums, std::size_t count, double* acc_cs, double* acc_ssim)
{
    HWY_DYNAMIC_DISPATCH(CsAndSsimTerms)(sums, count, acc_cs, acc_ssim);
}

void halve(const std::uint8_t* r0, const std::uint8_t* r1, std::size_t pixels, float* out)
{
    HWY_DYNAMIC_DISPATCH(HalveU8)(r0, r1, pixels, out);
}

void halve(const float* r0, const float* r1, std::size_t pixels, float* out)
{
    HWY_DYNAMIC_DISPATCH(HalveF32)(r0, r1, pixels, out);
}

} // namespace tarvelon::lab::ssim_rows
#endif
