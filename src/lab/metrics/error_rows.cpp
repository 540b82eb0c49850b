// error_rows.hpp's kernel in Highway's vectors: 32-bit lanes, so that the
// squares (at most 255^2) add to the sums as they are.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lab/metrics/error_rows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "lab/metrics/error_rows.hpp"

#include <algorithm>
#include <cstdlib>

HWY_BEFORE_NAMESPACE();
namespace tarvelon::lab::error_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

int AddSquares(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::uint32_t* sq)
{
    // The tail loop below gives the same integers as the vector loop, so the lane count changes
    // the speed and not the result.
    const hn::ScalableTag<std::uint32_t> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t step = hn::Lanes(d);
    auto largest = hn::Zero(d);
    std::size_t j = 0;
    // Stops while a whole vector still fits, so no load or store passes n: with 8 lanes and n =
    // 21, two steps take 16 samples and the tail takes 5.
    for (; j + step <= n; j += step) {
        const auto p = hn::PromoteTo(d, hn::LoadU(d8, a + j));
        const auto q = hn::PromoteTo(d, hn::LoadU(d8, b + j));
        // The lanes are unsigned and a plain a - b would wrap where b is larger; larger minus
        // smaller gives the absolute difference, 10 and 250 giving 240.
        const auto e = hn::Sub(hn::Max(p, q), hn::Min(p, q));
        hn::StoreU(hn::Add(hn::LoadU(d, sq + j), hn::Mul(e, e)), d, sq + j);
        largest = hn::Max(largest, e);
    }
    // Each lane kept its own maximum; for n below one vector this is still 0.
    int out = static_cast<int>(hn::GetLane(hn::MaxOfLanes(d, largest)));
    for (; j < n; ++j) {
        const int e = std::abs(int{a[j]} - int{b[j]});
        sq[j] += static_cast<std::uint32_t>(e * e);
        out = std::max(out, e);
    }
    return out;
}

} // namespace HWY_NAMESPACE
} // namespace tarvelon::lab::error_rows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tarvelon::lab::error_rows {

HWY_EXPORT(AddSquares);

int add_squares(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::uint32_t* sq)
{
    return HWY_DYNAMIC_DISPATCH(AddSquares)(a, b, n, sq);
}

} // namespace tarvelon::lab::error_rows
#endif
