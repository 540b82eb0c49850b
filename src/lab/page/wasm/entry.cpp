// What the report page asks of the codec core, as C functions of a
// WebAssembly module: a scheme row's reconstruction made from the original
// picture with the lab's own steps (lab/scheme/steps.hpp), and its checksum.
// The page hands pictures over in the codec's layout (bottom row first,
// B G R), in memory it takes from allocate().
#include "lab/page/wasm/pixel_sum.hpp"
#include "lab/scheme/steps.hpp"

#include <cstdlib>
#include <cstring>

// Allocation that fails traps, which the page catches as an error of the
// call: libc++'s own operator new would bring in its terminate handler and,
// with it, printing to files the page has none of.
void* operator new(std::size_t bytes)
{
    if (void* p = std::malloc(bytes != 0 ? bytes : 1))
        return p;
    __builtin_trap();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace tarvelon;

#define EXPORT(name) extern "C" __attribute__((export_name(name)))

EXPORT("allocate") void* allocate(std::size_t bytes)
{
    return std::malloc(bytes);
}

EXPORT("release") void release(void* p)
{
    std::free(p);
}

// The picture of `w` x `h` in `in` coded at factor `s` and decoded again,
// written over `out` (which may be `in`); the core's error, 0 for none.
EXPORT("reconstruct") int reconstruct(const std::uint8_t* in, std::uint32_t w, std::uint32_t h,
                                      std::uint32_t s, std::uint8_t* out)
{
    if (s > 0xffff)
        return static_cast<int>(Error::bad_dimensions);
    const auto elements = buffer_elements(w, h);
    if (!elements)
        return static_cast<int>(Error::bad_dimensions);
    const auto factor = static_cast<std::uint16_t>(s);
    if (weight(factor) == 0)
        return static_cast<int>(Error::zero_weight);
    std::vector<std::uint32_t> buf;
    Bounds bounds;
    Error e = lab::spread_picture({in, *elements}, w, h, factor, buf);
    if (e == Error::none)
        e = lab::level_picture(buf, w, h, bounds);
    if (e == Error::none)
        e = lab::unlevel_picture(buf, w, h, factor, bounds);
    if (e == Error::none)
        for (std::size_t i = 0; i < buf.size(); ++i)
            out[i] = static_cast<std::uint8_t>(buf[i]); // low_bytes(), without a second copy
    return static_cast<int>(e);
}

EXPORT("describe") const char* describe_error(int e)
{
    return describe(static_cast<Error>(e));
}

EXPORT("checksum") std::uint64_t checksum(const std::uint8_t* bytes, std::size_t n)
{
    return lab::page::pixel_sum(bytes, n);
}

} // namespace
