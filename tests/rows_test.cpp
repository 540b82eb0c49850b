// The row forms of the codec against the plain references: the forward
// direction fed from the top (whole, and started inside the picture as a band
// is), the inverse with its rows written as soon as they are final, and the
// levels and back of one row.
#include "core/codec.hpp"
#include "reference.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Shape {
    std::uint32_t w, h;
    std::uint16_t s;
};

const Shape shapes[] = {{1, 1, 0}, {3, 2, 2}, {7, 9, 3}, {12, 5, 0}, {5, 12, 4},
                        {16, 16, 7}, {9, 4, 65535}, {20, 3, 9}};

TEST(ForwardRows, FromAnyStartingRowMatchTheWindowWalk)
{
    for (const Shape& c : shapes) {
        const std::size_t n = 3 * std::size_t{c.w};
        const auto in = ref::random_values(n * c.h, c.w * 31 + c.h);
        const auto want = ref::forward(in, c.w, c.h, c.s);
        for (std::uint32_t from : {0u, c.h / 2, c.h - 1}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " factor " +
                         std::to_string(c.s) + " from row " + std::to_string(from));
            tarvelon::ForwardRows rows(c.w, c.s);
            const std::size_t depth = rows.depth();
            for (std::size_t y = from > depth ? from - depth : 0; y < from; ++y)
                rows.enter(&in[y * n]);
            std::vector<std::uint32_t> out(n);
            tarvelon::Bounds b{0, 0xFFFFFFFFu};
            for (std::size_t y = from; y < c.h; ++y) {
                rows.next(&in[y * n], y >= depth ? &in[(y - depth) * n] : nullptr, out.data(), &b);
                ASSERT_EQ(out, std::vector<std::uint32_t>(want.begin() + y * n,
                                                          want.begin() + (y + 1) * n))
                    << "row " << y;
            }
        }
    }
}

TEST(InverseRows, FinalRowsMatchTheWindowWalk)
{
    for (const Shape& c : shapes) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " factor " +
                     std::to_string(c.s));
        const std::size_t n = 3 * std::size_t{c.w};
        auto want = ref::random_values(n * c.h, c.w * 17 + c.h);
        auto buf = want;
        ref::inverse(want, c.w, c.h, c.s);
        tarvelon::InverseRows rows(c.w, c.s);
        std::vector<unsigned char> bytes(n);
        for (std::size_t y = 0; y < c.h; ++y) {
            rows.next(&buf[y * n]);
            if (y >= rows.depth())
                rows.leave(&buf[(y - rows.depth()) * n]);
            rows.low_bytes(&buf[y * n], bytes.data());
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(bytes[i], want[y * n + i] & 0xFF) << "row " << y << " element " << i;
        }
    }
}

TEST(RequantiseRow, IsQuantiseThenDequantise)
{
    const auto values = ref::random_values(3000, 5);
    const std::uint32_t ranges[][2] = {{0, 0}, {7, 6000}, {0, 0xFFFFFFFFu}, {100, 1u << 24},
                                       {3, 1}, {0xFFFFFF00u, 255}};
    for (const auto& [min, range] : ranges) {
        auto want = values;
        ref::quantise(want, 0, min, range);
        ref::dequantise(want, 0, min, range);
        auto got = values;
        tarvelon::requantise_row(got, min, range);
        EXPECT_EQ(got, want) << "min " << min << " range " << range;
    }
}

} // namespace
