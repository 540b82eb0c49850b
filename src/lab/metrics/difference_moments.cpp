// difference_moments() in Highway's vectors, the widest the machine has
// picked at run time: each lane a pixel, its three differences in 32-bit
// integers.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lab/metrics/difference_moments.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "lab/metrics/difference_moments.hpp"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace tarvelon::lab::difference_moments_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A pixel's differences, then each product's sum and the largest |d| in
// every lane.
template <class D>
struct Lanes {
    hn::VFromD<D> s[6], largest;
};

template <class D, class D8>
HWY_INLINE void add_pixels(D d, D8 d8, const std::uint8_t* a, const std::uint8_t* b, Lanes<D>& l)
{
    hn::VFromD<D8> a0, a1, a2, b0, b1, b2;
    hn::LoadInterleaved3(d8, a, a0, a1, a2);
    hn::LoadInterleaved3(d8, b, b0, b1, b2);
    const auto diff = [&](hn::VFromD<D8> x, hn::VFromD<D8> y) HWY_ATTR {
        return hn::Sub(hn::BitCast(d, hn::PromoteTo(hn::RebindToUnsigned<D>(), x)),
                       hn::BitCast(d, hn::PromoteTo(hn::RebindToUnsigned<D>(), y)));
    };
    const auto d0 = diff(a0, b0), d1 = diff(a1, b1), d2 = diff(a2, b2);
    l.s[0] = hn::Add(l.s[0], hn::Mul(d0, d0));
    l.s[1] = hn::Add(l.s[1], hn::Mul(d0, d1));
    l.s[2] = hn::Add(l.s[2], hn::Mul(d0, d2));
    l.s[3] = hn::Add(l.s[3], hn::Mul(d1, d1));
    l.s[4] = hn::Add(l.s[4], hn::Mul(d1, d2));
    l.s[5] = hn::Add(l.s[5], hn::Mul(d2, d2));
    l.largest = hn::Max(l.largest, hn::Max(hn::Abs(d0), hn::Max(hn::Abs(d1), hn::Abs(d2))));
}

template <class D>
HWY_INLINE void add_lanes(D d, const Lanes<D>& l, DifferenceMoments& out)
{
    constexpr std::size_t at[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    HWY_ALIGN std::int32_t v[hn::MaxLanes(d)];
    for (std::size_t k = 0; k < 6; ++k) {
        hn::Store(l.s[k], d, v);
        for (std::size_t i = 0; i < hn::Lanes(d); ++i)
            out.sums[at[k][0]][at[k][1]] += v[i];
    }
    hn::Store(l.largest, d, v);
    for (std::size_t i = 0; i < hn::Lanes(d); ++i)
        out.max_error = std::max(out.max_error, int{v[i]});
}

// The moments of `pixels` pixels in vectors of tag D, added to `out`.
template <class D>
HWY_INLINE void add_moments(D d, const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels,
                            DifferenceMoments& out)
{
    const hn::Rebind<std::uint8_t, D> d8;
    Lanes<D> l;
    for (auto& v : l.s)
        v = hn::Zero(d);
    l.largest = hn::Zero(d);
    for (std::size_t x = 0; x < pixels; x += hn::Lanes(d))
        add_pixels(d, d8, a + 3 * x, b + 3 * x, l);
    add_lanes(d, l, out);
}

DifferenceMoments Moments(const std::uint8_t* a, const std::uint8_t* b, std::size_t w)
{
    DifferenceMoments out;
    const hn::ScalableTag<std::int32_t> d;
    const std::size_t vectors = w / hn::Lanes(d) * hn::Lanes(d);
    add_moments(d, a, b, vectors, out);
    add_moments(hn::CappedTag<std::int32_t, 1>(), a + 3 * vectors, b + 3 * vectors, w - vectors, out);
    return out;
}

// The squares alone, straight from the interleaved samples: three vectors
// of N lanes hold N pixels, so lane l of the k-th always holds channel
// (k N + l) mod 3, and each lane's sum goes to its channel at the end.
template <class D>
HWY_INLINE void add_squares(D d, const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels,
                            DifferenceMoments& out)
{
    const hn::Rebind<std::uint8_t, D> d8;
    const hn::RebindToUnsigned<D> du;
    const std::size_t n = hn::Lanes(d);
    hn::VFromD<D> s[3] = {hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    auto largest = hn::Zero(d);
    for (std::size_t x = 0; x < pixels; x += n)
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t at = 3 * x + k * n;
            const auto e = hn::Sub(hn::BitCast(d, hn::PromoteTo(du, hn::LoadU(d8, a + at))),
                                   hn::BitCast(d, hn::PromoteTo(du, hn::LoadU(d8, b + at))));
            s[k] = hn::Add(s[k], hn::Mul(e, e));
            largest = hn::Max(largest, hn::Abs(e));
        }
    HWY_ALIGN std::int32_t v[hn::MaxLanes(d)];
    for (std::size_t k = 0; k < 3; ++k) {
        hn::Store(s[k], d, v);
        for (std::size_t l = 0; l < n; ++l)
            out.sums[(k * n + l) % 3][(k * n + l) % 3] += v[l];
    }
    hn::Store(largest, d, v);
    for (std::size_t l = 0; l < n; ++l)
        out.max_error = std::max(out.max_error, int{v[l]});
}

DifferenceMoments Squares(const std::uint8_t* a, const std::uint8_t* b, std::size_t w)
{
    DifferenceMoments out;
    const hn::ScalableTag<std::int32_t> d;
    const std::size_t vectors = w / hn::Lanes(d) * hn::Lanes(d);
    add_squares(d, a, b, vectors, out);
    add_squares(hn::CappedTag<std::int32_t, 1>(), a + 3 * vectors, b + 3 * vectors, w - vectors, out);
    return out;
}

} // namespace HWY_NAMESPACE
} // namespace tarvelon::lab::difference_moments_rows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvelon::lab {
namespace difference_moments_rows {
HWY_EXPORT(Moments);
HWY_EXPORT(Squares);
} // namespace difference_moments_rows

DifferenceMoments difference_moments(const std::uint8_t* a, const std::uint8_t* b, std::size_t w)
{
    return HWY_DYNAMIC_DISPATCH(difference_moments_rows::Moments)(a, b, w);
}

DifferenceMoments difference_squares(const std::uint8_t* a, const std::uint8_t* b, std::size_t w)
{
    return HWY_DYNAMIC_DISPATCH(difference_moments_rows::Squares)(a, b, w);
}

} // namespace tarvelon::lab
#endif
