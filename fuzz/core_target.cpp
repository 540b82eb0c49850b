// Fuzz target for the codec core: small random pictures, any factor and any
// element values through the fast transform and the quantiser, compared bit for
// bit with the window walk and the plain quantiser of tests/reference.hpp; and
// any 32-bit dimensions against a buffer too small for them, which every stage
// must refuse without touching it.
//
// Input: byte 0 picks the case. Even: bytes 1-2 and 3-4 the width and height
// (folded into 1..12), bytes 5-6 the factor, then the elements, one tag each:
//   0x00-0xFB  that value        0xFC  65535 (the end-of-file value)
//   0xFD       2^32 - 1          0xFE  the next 4 bytes, little-endian
//   0xFF       2^32 - 1 - the next byte
// Odd: bytes 1-4 and 5-8 any width and height, 9-10 the factor, 11 the number
// of elements in the buffer (below 64). All fields are little-endian.
// Elements past the end of the input are 0.
#include "harness.hpp"

#include "core/codec.hpp"
#include "reference.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace fuzz {
namespace {

// Small enough that the window walk over the whole picture stays cheap.
constexpr std::uint32_t most_columns = 12;
constexpr std::uint32_t most_rows = 12;

struct Reader {
    const std::uint8_t* p;
    std::size_t left;
    std::uint8_t byte()
    {
        if (left == 0)
            return 0;
        --left;
        return *p++;
    }
    std::uint32_t le(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint32_t{byte()} << (8 * i);
        return v;
    }
    std::uint32_t element()
    {
        const std::uint8_t tag = byte();
        switch (tag) {
        case 0xFC: return 65535;
        case 0xFD: return 0xFFFFFFFFu;
        case 0xFE: return le(4);
        case 0xFF: return 0xFFFFFFFFu - byte();
        default: return tag;
        }
    }
};

void expect_same(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want,
                 const char* stage)
{
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i]) {
            char detail[96];
            std::snprintf(detail, sizeof detail, "element %zu: %u, the reference gives %u", i,
                          static_cast<unsigned>(got[i]), static_cast<unsigned>(want[i]));
            broken(stage, detail);
        }
}

void expect_error(tarvelon::Error got, tarvelon::Error want, const char* stage)
{
    if (got != want)
        broken(stage, tarvelon::describe(got));
}

// The stages against the references, in the order a console run uses them.
void compare_stages(std::uint32_t w, std::uint32_t h, std::uint16_t s,
                    const std::vector<std::uint32_t>& picture)
{
    using tarvelon::Error;
    std::vector<std::uint32_t> fast = picture;
    expect_error(tarvelon::spread_forward(fast, w, h, s), Error::none, "spread_forward refused");
    std::vector<std::uint32_t> want = ref::forward(picture, w, h, s);
    expect_same(fast, want, "spread_forward differs from the window walk");

    tarvelon::Bounds b;
    expect_error(tarvelon::coded_bounds(fast, w, h, b), Error::none, "coded_bounds refused");
    const ref::Bounds rb = ref::bounds(want, w);
    if (b.max != rb.max || b.min != rb.min)
        broken("coded_bounds differs from the reference");
    const std::uint32_t range = rb.max - rb.min;
    expect_error(tarvelon::quantise(fast, w, h, rb.min, range), Error::none, "quantise refused");
    ref::quantise(want, w, rb.min, range);
    expect_same(fast, want, "quantise differs from the reference");
    expect_error(tarvelon::dequantise(fast, w, h, rb.min, range), Error::none,
                 "dequantise refused");
    ref::dequantise(want, w, rb.min, range);
    expect_same(fast, want, "dequantise differs from the reference");

    const std::vector<std::uint32_t> before = fast;
    const Error e = tarvelon::spread_inverse(fast, w, h, s);
    if (ref::weight(s) == 0) {
        expect_error(e, Error::zero_weight, "spread_inverse of weight 0");
        expect_same(fast, before, "a refused spread_inverse changed the buffer");
        return;
    }
    expect_error(e, Error::none, "spread_inverse refused");
    ref::inverse(want, w, h, s);
    expect_same(fast, want, "spread_inverse differs from the window walk");

}

// Any dimensions over a buffer of `n` elements: what buffer_elements allows,
// and a refusal without a write everywhere else.
void compare_refusals(std::uint32_t w, std::uint32_t h, std::uint16_t s, std::size_t n)
{
    using tarvelon::Error;
    // w * h fits in 64 bits, 12 * w * h need not.
    const std::uint64_t pixels = std::uint64_t{w} * h;
    const bool fits = w != 0 && h != 0 && pixels <= 0xFFFFFFFFu / 12;
    const std::uint64_t bytes = fits ? 12 * pixels : 0;
    const auto elements = tarvelon::buffer_elements(w, h);
    if (elements.has_value() != fits || (fits && *elements != bytes / 4))
        broken("buffer_elements disagrees with whether 12*w*h fits in 32 bits");
    const Error want = !fits ? Error::bad_dimensions
                             : n < bytes / 4 ? Error::short_buffer
                                             : Error::none;
    if (want == Error::none)
        return; // a valid small picture: compare_stages covers it

    // Exactly n elements, so that the address sanitizer sees any write past them.
    std::vector<std::uint32_t> buf(n, 0x5A5A5A5Au);
    const std::vector<std::uint32_t> before = buf;
    tarvelon::Bounds b;
    expect_error(tarvelon::spread_forward(buf, w, h, s), want, "spread_forward on a short buffer");
    expect_error(tarvelon::spread_inverse(buf, w, h, s), want, "spread_inverse on a short buffer");
    expect_error(tarvelon::coded_bounds(buf, w, h, b), want, "coded_bounds on a short buffer");
    expect_error(tarvelon::quantise(buf, w, h, 1, 2), want, "quantise on a short buffer");
    expect_error(tarvelon::dequantise(buf, w, h, 1, 2), want, "dequantise on a short buffer");
    expect_same(buf, before, "a refused stage changed the buffer");
}

} // namespace

int core_one_input(const std::uint8_t* data, std::size_t size)
{
    Reader in{data, size};
    const std::uint8_t which = in.byte();
    if (which & 1) {
        const std::uint32_t w = in.le(4);
        const std::uint32_t h = in.le(4);
        const auto s = static_cast<std::uint16_t>(in.le(2));
        compare_refusals(w, h, s, in.byte() % 64);
        return 0;
    }
    const std::uint32_t w = 1 + in.le(2) % most_columns;
    const std::uint32_t h = 1 + in.le(2) % most_rows;
    const auto s = static_cast<std::uint16_t>(in.le(2));
    std::vector<std::uint32_t> picture(3 * std::size_t{w} * h);
    for (auto& v : picture)
        v = in.element();
    compare_stages(w, h, s, picture);
    return 0;
}

} // namespace fuzz
