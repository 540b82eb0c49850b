// The row forms of the codec against the plain references, with each set of
// row loops the processor has (portable, and AVX2 where present): the forward
// direction fed from the top (whole, from bytes as read, started inside the
// picture as a band is, moved on without coding, through the levels), the
// inverse with its rows written as soon as they are final (in place, and
// streaming with the window's rows in a ring), and the levels and back of
// one row.
#include "core/codec.hpp"
#include "reference.hpp"
#include "support/isa.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Shape {
    std::uint32_t w, h;
    std::uint16_t s;
};

// Widths around the vector steps (8 and 32 values), factors from 0 to wider
// than the picture.
const Shape shapes[] = {{1, 1, 0},  {3, 2, 2},  {7, 9, 3},    {12, 5, 0},  {5, 12, 4},
                        {16, 16, 7}, {9, 4, 65535}, {20, 3, 9}, {11, 14, 2}, {43, 6, 1000},
                        {2, 30, 0},  {33, 7, 5}};

std::string name(const Shape& c)
{
    return std::to_string(c.w) + "x" + std::to_string(c.h) + " factor " + std::to_string(c.s);
}

std::vector<std::uint32_t> row_of(const std::vector<std::uint32_t>& v, std::size_t n, std::size_t y)
{
    return {v.begin() + static_cast<std::ptrdiff_t>(y * n),
            v.begin() + static_cast<std::ptrdiff_t>((y + 1) * n)};
}

TEST(ForwardRows, FromAnyStartingRowMatchTheWindowWalk)
{
    isa::for_each([] {
        for (const Shape& c : shapes) {
            const std::size_t n = 3 * std::size_t{c.w};
            const auto in = ref::random_values(n * c.h, c.w * 31 + c.h);
            const auto want = ref::forward(in, c.w, c.h, c.s);
            for (std::uint32_t from : {0u, c.h / 2, c.h - 1}) {
                SCOPED_TRACE(name(c) + " from row " + std::to_string(from));
                tarvelon::ForwardRows rows(c.w, c.s);
                const std::size_t depth = rows.depth();
                for (std::size_t y = from > depth ? from - depth : 0; y < from; ++y)
                    rows.enter(&in[y * n]);
                std::vector<std::uint32_t> out(n);
                tarvelon::Bounds b{0, 0xFFFFFFFFu};
                for (std::size_t y = from; y < c.h; ++y) {
                    rows.next(&in[y * n], y >= depth ? &in[(y - depth) * n] : nullptr, out.data(),
                              &b);
                    ASSERT_EQ(out, row_of(want, n, y)) << "row " << y;
                }
            }
        }
    });
}

// Bytes as read code as their values do; moving on without coding, or
// emptying the window and entering the rows above, leaves the same sums; the
// levels and back are those of the quantiser; the bounds are those of the
// coded values.
TEST(ForwardRows, BytesPassesLevelsAndBoundsAgreeWithTheReference)
{
    isa::for_each([] {
        for (const Shape& c : shapes) {
            SCOPED_TRACE(name(c));
            const std::size_t n = 3 * std::size_t{c.w};
            std::vector<unsigned char> bytes(n * c.h);
            std::mt19937 rng(c.w * 7 + c.h);
            for (auto& b : bytes)
                b = static_cast<unsigned char>(rng());
            const std::vector<std::uint32_t> values(bytes.begin(), bytes.end());
            const auto coded = ref::forward(values, c.w, c.h, c.s);
            const tarvelon::Levels levels(coded[0] / 2, 0x00FFFFFFu);
            tarvelon::ForwardRows rows(c.w, c.s);
            const std::size_t depth = rows.depth();
            std::vector<std::uint32_t> out(n);
            tarvelon::Bounds b{0, 0xFFFFFFFFu};
            for (std::size_t y = 0; y < c.h; ++y) {
                const unsigned char* leaving = y >= depth ? &bytes[(y - depth) * n] : nullptr;
                if (y % 3 == 1) { // moved on without coding, then started again
                    rows.pass(&bytes[y * n], leaving);
                    rows.restart();
                    for (std::size_t r = y + 1 > depth ? y + 1 - depth : 0; r <= y; ++r)
                        rows.enter(&bytes[r * n]);
                    continue;
                }
                auto want = row_of(coded, n, y);
                if (y % 3 == 0) {
                    rows.next(&bytes[y * n], leaving, out.data(), &b);
                    for (std::uint32_t v : want) {
                        EXPECT_GE(b.max, v);
                        EXPECT_LE(b.min, v);
                    }
                } else {
                    rows.next(&bytes[y * n], leaving, out.data(), nullptr, &levels);
                    ref::quantise(want, 0, levels.min, levels.range);
                    ref::dequantise(want, 0, levels.min, levels.range);
                }
                ASSERT_EQ(out, want) << "row " << y;
            }
        }
    });
}

TEST(InverseRows, FinalRowsMatchTheWindowWalk)
{
    isa::for_each([] {
        for (const Shape& c : shapes) {
            SCOPED_TRACE(name(c));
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
    });
}

// Streaming, as the console does: the coded rows come one at a time, the
// undivided rows the window still needs live in a ring of depth() + 1 rows,
// and each row's bytes are final at once (or from the kept row, later).
TEST(InverseRows, StreamingStepsWithARingMatchTheWindowWalk)
{
    isa::for_each([] {
        for (const Shape& c : shapes) {
            SCOPED_TRACE(name(c));
            const std::size_t n = 3 * std::size_t{c.w};
            const auto coded = ref::random_values(n * c.h, c.w * 5 + c.h);
            auto want = coded;
            ref::inverse(want, c.w, c.h, c.s);
            tarvelon::InverseRows rows(c.w, c.s);
            const std::size_t depth = rows.depth();
            std::vector<std::uint32_t> ring((depth + 1) * n);
            auto slot = [&](std::size_t y) { return &ring[(y % (depth + 1)) * n]; };
            // Bytes for another thread on even widths: written past the
            // caches where they are aligned to 32.
            rows.bytes_for_another_thread(c.w % 2 == 0);
            std::vector<unsigned char> storage(n + 32);
            const auto at = reinterpret_cast<std::uintptr_t>(storage.data());
            unsigned char* bytes = storage.data() + (32 - at % 32) % 32;
            for (std::size_t y = 0; y < c.h; ++y) {
                std::uint32_t* keep = y + depth < c.h ? slot(y) : nullptr;
                // Every other kept row without its bytes: low_bytes() gives them later.
                const bool later = keep && y % 2 == 1;
                rows.step(&coded[y * n], y >= depth ? slot(y - depth) : nullptr, keep,
                          later ? nullptr : bytes);
                if (later)
                    rows.low_bytes(keep, bytes);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(bytes[i], want[y * n + i] & 0xFF) << "row " << y << " element " << i;
            }
        }
    });
}

TEST(RequantiseRow, IsQuantiseThenDequantise)
{
    isa::for_each([] {
        const auto values = ref::random_values(3001, 5);
        const std::uint32_t ranges[][2] = {{0, 0},         {7, 6000},  {0, 0xFFFFFFFFu},
                                           {100, 1u << 24}, {3, 1},     {0xFFFFFF00u, 255}};
        for (const auto& [min, range] : ranges) {
            auto want = values;
            ref::quantise(want, 0, min, range);
            ref::dequantise(want, 0, min, range);
            auto got = values;
            tarvelon::requantise_row(got, min, range);
            EXPECT_EQ(got, want) << "min " << min << " range " << range;
        }
    });
}

} // namespace
