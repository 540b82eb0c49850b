// Exact unsigned 32-bit division by a divisor fixed before the loop.
//
// Every element of the buffer is divided by the same weight (the inverse
// spreading pass) or by the same range (the quantiser). A hardware divide per
// element would dominate those loops, so the quotient is taken as a multiply
// and two shifts instead (Granlund and Montgomery, "Division by invariant
// integers using multiplication", 1994, figure 4.1). It is exact for every
// 32-bit dividend and every divisor from 1 to 2^32 - 1, needs only a 32 x 32
// to 64-bit product (no 128-bit type), and has no branch, so the loops that
// use it vectorise.
#pragma once

#include <bit>
#include <cstdint>

namespace tarvelon {

class Divider {
public:
    // d must not be 0; the callers refuse a zero weight or range first.
    explicit constexpr Divider(std::uint32_t d) noexcept
    {
        const unsigned l = static_cast<unsigned>(std::bit_width(d - 1)); // ceil(log2 d)
        // m = floor(2^32 * (2^l - d) / d) + 1, which fits in 32 bits.
        multiplier_ = static_cast<std::uint32_t>(
            ((((std::uint64_t{1} << l) - d) << 32) / d) + 1);
        shift1_ = l > 0 ? 1u : 0u;
        shift2_ = l > 0 ? l - 1 : 0u;
    }

    [[nodiscard]] constexpr std::uint32_t divide(std::uint32_t n) const noexcept
    {
        const auto t = static_cast<std::uint32_t>((std::uint64_t{multiplier_} * n) >> 32);
        return (t + ((n - t) >> shift1_)) >> shift2_;
    }

    // The constants, for vector forms of divide().
    [[nodiscard]] constexpr std::uint32_t multiplier() const noexcept { return multiplier_; }
    [[nodiscard]] constexpr unsigned shift1() const noexcept { return shift1_; }
    [[nodiscard]] constexpr unsigned shift2() const noexcept { return shift2_; }

private:
    std::uint32_t multiplier_ = 0;
    unsigned shift1_ = 0;
    unsigned shift2_ = 0;
};

} // namespace tarvelon
