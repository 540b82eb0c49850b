// The row loops, compiled for the build's target and, on x86 with GCC or
// Clang, once more for AVX2 (the same source, vectorised eight lanes wide),
// with the choice made at run time from what the processor reports. The
// Windows builds keep to the portable loops: MinGW's GCC does not align the
// stack for 32-byte spills (GCC bug 54412).
#include "core/codec.hpp"
#include "core/isa.hpp"
#include "core/row_kernels.hpp"
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#include "core/row_kernels_avx2.hpp"
#endif
#include "core/row_ops.hpp"

#include <atomic>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
// Repeats the condition that guards the AVX2 include above. The two have to change together, or
// the dispatch below would name loops that were never included.
#define TARVELON_DISPATCH_AVX2 1
#else
#define TARVELON_DISPATCH_AVX2 0
#endif

namespace tarvelon {
namespace {


// One set of entry points for each instruction set, all from the same
// kernels: FAST names the namespace of the loops written out by hand.
#define TARVELON_ROW_OPS(ATTR, FAST)                                                               \
    ATTR void scan_part(const std::uint32_t* col, std::uint32_t* prefix, std::size_t from,         \
                        std::size_t to, std::uint32_t* sum)                                        \
    {                                                                                              \
        FAST::scan_part(col, prefix, from, to, sum);                                               \
    }                                                                                              \
    ATTR void scan_end(std::uint32_t* past, std::size_t reach, const std::uint32_t* sum)           \
    {                                                                                              \
        FAST::scan_end(past, reach, sum);                                                          \
    }                                                                                              \
    template <bool D, bool L, bool O, bool B, bool Q, typename In>                                 \
    ATTR void forward(const In* row, const In* leaving, const std::uint32_t* pa,                   \
                      const std::uint32_t* pb, std::uint32_t* col, std::uint32_t* out,             \
                      std::uint32_t k, const Levels& levels, std::size_t n, std::uint32_t& hi,     \
                      std::uint32_t& lo)                                                           \
    {                                                                                              \
        FAST::forward_row<D, L, O, B, Q>(row, leaving, pa, pb, col, out, k, levels, n, hi, lo);    \
    }                                                                                              \
    template <bool D, bool L, bool K, bool B>                                                      \
    ATTR void inverse(const std::uint32_t* coded, const std::uint32_t* pa,                         \
                      const std::uint32_t* pb, std::uint32_t* col, const std::uint32_t* leaving,   \
                      std::uint32_t* keep, unsigned char* bytes, Divider by_k, std::size_t n,      \
                      bool stream)                                                                 \
    {                                                                                              \
        FAST::inverse_row<D, L, K, B>(coded, pa, pb, col, leaving, keep, bytes, by_k, n, stream);  \
    }                                                                                              \
    ATTR void code_in_place(std::uint32_t* row, const std::uint32_t* pa, const std::uint32_t* pb,  \
                            std::uint32_t k, std::size_t n)                                        \
    {                                                                                              \
        kernels::code_in_place(row, pa, pb, k, n);                                                 \
    }                                                                                              \
    ATTR void unspread_in_place(std::uint32_t* row, const std::uint32_t* pa,                       \
                                const std::uint32_t* pb, std::uint32_t* col, std::size_t n)        \
    {                                                                                              \
        kernels::unspread_in_place(row, pa, pb, col, n);                                           \
    }                                                                                              \
    template <typename In>                                                                         \
    ATTR void slide(std::uint32_t* col, const In* entering, const In* leaving, std::size_t n)      \
    {                                                                                              \
        kernels::slide(col, entering, leaving, n);                                                 \
    }                                                                                              \
    ATTR void finish_row(std::uint32_t* row, std::uint32_t* col, Divider by_k, std::size_t n)      \
    {                                                                                              \
        FAST::finish_row(row, col, by_k, n);                                                       \
    }                                                                                              \
    ATTR void low_bytes(const std::uint32_t* row, unsigned char* bytes, Divider by_k,              \
                        std::size_t n)                                                             \
    {                                                                                              \
        FAST::low_bytes(row, bytes, by_k, n);                                                      \
    }                                                                                              \
    ATTR void requantise(std::uint32_t* row, const Levels& levels, std::size_t n)                  \
    {                                                                                              \
        FAST::requantise(row, levels, n);                                                          \
    }

namespace portable {
// ATTR is empty here, so these entry points are built for the plain target and run on whatever
// processor the build itself allows.
TARVELON_ROW_OPS(, kernels)
} // namespace portable

#if TARVELON_DISPATCH_AVX2
namespace avx2 {
// The attribute lets these functions hold AVX2 instructions while the rest of the file keeps to
// the build's target, so they may be reached only after has_avx2() has said yes. The loops in
// kernels::avx2 are always_inline and need a caller with the same target. code_in_place,
// unspread_in_place and slide name the portable kernels in both sets; here the compiler may
// vectorise them with AVX2.
TARVELON_ROW_OPS(__attribute__((target("avx2"))), kernels::avx2)
} // namespace avx2

bool has_avx2() noexcept
{
    // Fills in the processor data that the next line reads. It matters when the first row call
    // comes from a static initialiser, before the runtime has done this itself; repeating it does
    // no harm.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool has_avx2() noexcept { return false; }
#endif

// The one setting that every dispatch reads. As a static inside a function it is set up on first
// use, once even with several threads, so row calls made during static initialisation find it
// ready.
std::atomic<Isa>& chosen()
{
    static std::atomic<Isa> isa{has_avx2() ? Isa::avx2 : Isa::portable};
    return isa;
}

// The call, in the namespace of the chosen instruction set.
#if TARVELON_DISPATCH_AVX2
#define TARVELON_DISPATCH(...)                                                                     \
    do {                                                                                           \
        if (chosen().load(std::memory_order_relaxed) == Isa::avx2)                                 \
            avx2::__VA_ARGS__;                                                                     \
        else                                                                                       \
            portable::__VA_ARGS__;                                                                 \
    } while (false)
#else
// Variadic because a call such as forward<D, L, O, B, Q>(...) has commas that the preprocessor
// takes for argument breaks; __VA_ARGS__ puts the pieces back together.
#define TARVELON_DISPATCH(...) portable::__VA_ARGS__
#endif

// Turns the run-time form into template arguments, so that the choice is made once a row and the
// loops carry no tests for absent buffers. D is settled by the caller.
template <bool D, typename In>
void forward_form(const In* row, const In* leaving, const std::uint32_t* pa, const std::uint32_t* pb,
                  std::uint32_t* col, std::uint32_t* out, std::uint32_t k, const Levels& l,
                  std::size_t n, std::uint32_t& hi, std::uint32_t& lo, int form)
{
    // There is no default: a form without a case would leave col and out untouched, so a new
    // combination in forward_any() needs its case here too.
    switch (form) {
// The label is built from the same bits as form in forward_any(): leaving 8, out 4, bounds 2,
// levels 1. Form 14, for example, is forward<D, true, true, true, false>.
#define TARVELON_FORWARD_CASE(L, O, B, Q)                                                          \
    case (L ? 8 : 0) | (O ? 4 : 0) | (B ? 2 : 0) | (Q ? 1 : 0):                                    \
        TARVELON_DISPATCH(forward<D, L, O, B, Q>(row, leaving, pa, pb, col, out, k, l, n, hi, lo)); \
        break;
// Six cases for each L, not eight: levels without out (low bits 1 and 3) is left out, since
// forward_any() sets the levels bit only when there is an output to put through them.
#define TARVELON_FORWARD_CASES(L)                                                                  \
    TARVELON_FORWARD_CASE(L, false, false, false)                                                  \
    TARVELON_FORWARD_CASE(L, false, true, false)                                                   \
    TARVELON_FORWARD_CASE(L, true, false, false)                                                   \
    TARVELON_FORWARD_CASE(L, true, true, false)                                                    \
    TARVELON_FORWARD_CASE(L, true, false, true)                                                    \
    TARVELON_FORWARD_CASE(L, true, true, true)
        TARVELON_FORWARD_CASES(false)
        TARVELON_FORWARD_CASES(true)
#undef TARVELON_FORWARD_CASES
#undef TARVELON_FORWARD_CASE
    }
}

// Works out which optional buffers are present and picks the matching loop. Both element types,
// 32-bit values and bytes, come through here.
template <typename In>
void forward_any(const In* row, const In* leaving, const std::uint32_t* pa, const std::uint32_t* pb,
                 std::uint32_t* col, std::uint32_t* out, std::uint32_t k, const Levels* levels,
                 std::size_t n, Bounds* bounds)
{
    // The search starts from the range the caller already holds, so one Bounds passed along row
    // after row gathers the extremes of them all. It has to hold sensible starting values before
    // the first row.
    std::uint32_t hi = bounds ? bounds->max : 0, lo = bounds ? bounds->min : 0;
    // The loops take levels by reference and the AVX2 one loads its fields even when it does not
    // apply them, so an absent pointer needs a real object in its place.
    const Levels none(0, 0);
    const Levels& l = levels ? *levels : none;
    // Levels given without out count for nothing, because the bounds are taken from the coded
    // values before the levels are applied.
    const int form = (leaving ? 8 : 0) | (out ? 4 : 0) | (bounds ? 2 : 0) | (out && levels ? 1 : 0);
    if (pa)
        forward_form<false>(row, leaving, pa, pb, col, out, k, l, n, hi, lo, form);
    else
        forward_form<true>(row, leaving, pa, pb, col, out, k, l, n, hi, lo, form);
    if (bounds)
        *bounds = {hi, lo};
}

// Settles the last two choices, leaving and keep. Without B the division is skipped and no bytes
// are written, but col is still brought up to date for the next row.
template <bool D, bool B>
void inverse_form(const std::uint32_t* coded, const std::uint32_t* pa, const std::uint32_t* pb,
                  std::uint32_t* col, const std::uint32_t* leaving, std::uint32_t* keep,
                  unsigned char* bytes, Divider by_k, std::size_t n, bool stream)
{
    // The unbraced branches rely on TARVELON_DISPATCH being a single statement; a bare if inside
    // the macro would capture the else that follows.
    if (leaving && keep)
        TARVELON_DISPATCH(inverse<D, true, true, B>(coded, pa, pb, col, leaving, keep, bytes, by_k, n, stream));
    else if (leaving)
        TARVELON_DISPATCH(inverse<D, true, false, B>(coded, pa, pb, col, leaving, keep, bytes, by_k, n, stream));
    else if (keep)
        TARVELON_DISPATCH(inverse<D, false, true, B>(coded, pa, pb, col, leaving, keep, bytes, by_k, n, stream));
    else
        TARVELON_DISPATCH(inverse<D, false, false, B>(coded, pa, pb, col, leaving, keep, bytes, by_k, n, stream));
}

} // namespace

// Relaxed order is enough, as the setting guards no other data.
Isa row_isa() noexcept { return chosen().load(std::memory_order_relaxed); }

// Returns false and leaves the setting as it was when AVX2 is asked for and not there; the
// portable loops can be chosen anywhere.
bool use_row_isa(Isa isa) noexcept
{
    if (isa == Isa::avx2 && !has_avx2())
        return false;
    // Takes effect from the next dispatch. A loop already running in another thread finishes with
    // the set it started with.
    chosen().store(isa, std::memory_order_relaxed);
    return true;
}

namespace ops {

// Each prefix entry gets the sum before its own pixel is added: a channel of 1, 2, 3 gives 0, 1, 3
// and leaves 6 in sum. sum is read as well as written, so a row can be done in parts, in order,
// with from and to on pixel boundaries (multiples of 3).
void scan_part(const std::uint32_t* col, std::uint32_t* prefix, std::size_t from, std::size_t to,
               std::uint32_t* sum)
{
    TARVELON_DISPATCH(scan_part(col, prefix, from, to, sum));
}

// Repeats the row's totals for reach + 1 pixels past its end, so a window hanging over the right
// edge finds the full sum there. It needs the sum left by the last scan_part().
void scan_end(std::uint32_t* past, std::size_t reach, const std::uint32_t* sum)
{
    TARVELON_DISPATCH(scan_end(past, reach, sum));
}

void forward(const std::uint32_t* row, const std::uint32_t* leaving, const std::uint32_t* pa,
             const std::uint32_t* pb, std::uint32_t* col, std::uint32_t* out, std::uint32_t k,
             const Levels* levels, std::size_t n, Bounds* bounds)
{
    forward_any(row, leaving, pa, pb, col, out, k, levels, n, bounds);
}

void forward(const unsigned char* row, const unsigned char* leaving, const std::uint32_t* pa,
             const std::uint32_t* pb, std::uint32_t* col, std::uint32_t* out, std::uint32_t k,
             const Levels* levels, std::size_t n, Bounds* bounds)
{
    forward_any(row, leaving, pa, pb, col, out, k, levels, n, bounds);
}

// A null pa selects the direct loops, which take col as the box sum and do not read pb.
void inverse(const std::uint32_t* coded, const std::uint32_t* pa, const std::uint32_t* pb,
             std::uint32_t* col, const std::uint32_t* leaving, std::uint32_t* keep,
             unsigned char* bytes, Divider by_k, std::size_t n, bool stream)
{
    // leaving and keep are sorted out one level down, in inverse_form().
    if (pa && bytes)
        inverse_form<false, true>(coded, pa, pb, col, leaving, keep, bytes, by_k, n, stream);
    else if (pa)
        inverse_form<false, false>(coded, pa, pb, col, leaving, keep, bytes, by_k, n, stream);
    else if (bytes)
        inverse_form<true, true>(coded, pa, pb, col, leaving, keep, bytes, by_k, n, stream);
    else
        inverse_form<true, false>(coded, pa, pb, col, leaving, keep, bytes, by_k, n, stream);
}

void code_in_place(std::uint32_t* row, const std::uint32_t* pa, const std::uint32_t* pb,
                   std::uint32_t k, std::size_t n)
{
    TARVELON_DISPATCH(code_in_place(row, pa, pb, k, n));
}

void unspread_in_place(std::uint32_t* row, const std::uint32_t* pa, const std::uint32_t* pb,
                       std::uint32_t* col, std::size_t n)
{
    TARVELON_DISPATCH(unspread_in_place(row, pa, pb, col, n));
}

// Either row may be null: enter() has nothing leaving and leave() nothing entering.
void slide(std::uint32_t* col, const std::uint32_t* entering, const std::uint32_t* leaving,
           std::size_t n)
{
    TARVELON_DISPATCH(slide(col, entering, leaving, n));
}

void slide(std::uint32_t* col, const unsigned char* entering, const unsigned char* leaving,
           std::size_t n)
{
    TARVELON_DISPATCH(slide(col, entering, leaving, n));
}

// row comes in undivided. It is taken off col first and only then divided in place: with K = 9, a
// 45 lowers col by 45 and becomes 5.
void finish_row(std::uint32_t* row, std::uint32_t* col, Divider by_k, std::size_t n)
{
    TARVELON_DISPATCH(finish_row(row, col, by_k, n));
}

// Only the low 8 bits of each quotient are kept, so 300 is stored as 44. row itself is not
// changed.
void low_bytes(const std::uint32_t* row, unsigned char* bytes, Divider by_k, std::size_t n)
{
    TARVELON_DISPATCH(low_bytes(row, bytes, by_k, n));
}

// Each value less min is scaled by 256, divided, and scaled back, which rounds it down to a level.
// With min 10 and a range and divisor of 100, 61 gives 51 * 256 / 100 = 130, then 130 * 100 / 256
// = 50, and ends as 60.
void requantise(std::uint32_t* row, const Levels& levels, std::size_t n)
{
    TARVELON_DISPATCH(requantise(row, levels, n));
}

} // namespace ops

// The row forms.

// col and the prefix sums in one block, the prefix sums half a page on from
// col: the scan reads one and writes the other at the same pace, and a store
// a little ahead of a load modulo 4 KiB stalls the load (4K aliasing).
WindowSums::WindowSums(std::uint32_t w, std::uint16_t s)
    : reach_(std::min<std::size_t>(s, w)), front_(3 * reach_), ahead_(3 * (reach_ + 1)),
      behind_(3 * reach_), n_(3 * std::size_t{w})
{
    // Counted in elements, 1024 to a page.
    constexpr std::size_t page = 4096 / sizeof(std::uint32_t);
    // One element more than the row, for the four-lane load of the last pixel.
    const std::size_t cols = n_ + 1;
    // Makes cols + gap come to 512 modulo 1024. For w = 100, cols is 301 and gap is 1235 % 1024 =
    // 211, together 512.
    const std::size_t gap = (page + page / 2 - cols % page) % page;
    // After the gap come front_ entries for windows that begin left of the row, the row's own
    // prefix sums, the repeated totals, and one element for the spill of the last four-lane store.
    // The front entries must stay zero; scan() writes only from front_ on.
    storage_.assign(cols + gap + front_ + n_ + 3 * (reach_ + 1) + 1, 0);
    // Both pointers lead into storage_, so they are taken once it has its final size; resizing it
    // later would mean setting them again.
    col_ = storage_.data();
    prefix_ = col_ + cols + gap;
}

// The prefix sums are left stale, since the next scan() rewrites them from col.
void WindowSums::clear() noexcept { std::fill(col_, col_ + n_, 0u); }

// Must run again after any change to col and before above() and below() are used. Two pixels with
// 4 and 5 in a channel give 0, 4, and then 9 repeated past the row.
void WindowSums::scan()
{
    // One running sum for each of the three interleaved channels.
    std::uint32_t sum[3] = {0, 0, 0};
    ops::scan_part(col_, prefix_ + front_, 0, n_, sum);
    ops::scan_end(prefix_ + front_ + n_, reach_, sum);
}

// s is the reach to each side, so s = 2 makes a depth of five rows.
ForwardRows::ForwardRows(std::uint32_t w, std::uint16_t s)
    : sums_(w, s), depth_(2 * std::size_t{s} + 1), k_(weight(s))
{
}

template <typename In>
void ForwardRows::code(const In* row, const In* leaving, std::uint32_t* out, Bounds* bounds,
                       const Levels* levels)
{
    // With a window one column wide, col already is the box sum and the scan can be saved.
    const bool direct = sums_.direct();
    if (!direct)
        sums_.scan();
    // The scan has to come before this call, which changes col as it goes. A row is coded against
    // the sums as they stood before it entered: with k = 10, a value of 3 and a box sum of 7 give
    // 37, and only then does col take in the 3 and drop the leaving row.
    ops::forward(row, leaving, direct ? nullptr : sums_.above(), sums_.below(), sums_.col(), out,
                 k_, levels, sums_.elements(), bounds);
}

void ForwardRows::next(const std::uint32_t* row, const std::uint32_t* leaving, std::uint32_t* out,
                       Bounds* bounds, const Levels* levels)
{
    code(row, leaving, out, bounds, levels);
}

void ForwardRows::next(const unsigned char* row, const unsigned char* leaving, std::uint32_t* out,
                       Bounds* bounds, const Levels* levels)
{
    code(row, leaving, out, bounds, levels);
}

// Brings a row into the column sums without coding it, to fill the window before the first coded
// row.
void ForwardRows::enter(const std::uint32_t* row)
{
    ops::slide(sums_.col(), row, static_cast<const std::uint32_t*>(nullptr), sums_.elements());
}

void ForwardRows::enter(const unsigned char* row)
{
    ops::slide(sums_.col(), row, static_cast<const unsigned char*>(nullptr), sums_.elements());
}

// Moves the window on by one row with no output. No scan is needed, as code() makes its own before
// it uses the sums.
void ForwardRows::pass(const std::uint32_t* row, const std::uint32_t* leaving)
{
    ops::slide(sums_.col(), row, leaving, sums_.elements());
}

void ForwardRows::pass(const unsigned char* row, const unsigned char* leaving)
{
    ops::slide(sums_.col(), row, leaving, sums_.elements());
}

// Zeroed column sums are enough for a fresh start; nothing else here carries over from row to row.
void ForwardRows::restart() { sums_.clear(); }

// A weight of 0 cannot be a divisor, so 1 takes its place and division then leaves values as they
// are.
InverseRows::InverseRows(std::uint32_t w, std::uint16_t s)
    : sums_(w, s), depth_(2 * std::size_t{s} + 1), by_k_(weight(s) != 0 ? weight(s) : 1)
{
}

// Undoes code() by taking the same box sum away from the coded row, so rows must come in the order
// they were coded. col here sums undivided values: leaving must be undivided too, as keep delivers
// it, and not the finished pixels.
void InverseRows::step(const std::uint32_t* coded, const std::uint32_t* leaving,
                       std::uint32_t* keep, unsigned char* bytes)
{
    const bool direct = sums_.direct();
    // Before the inverse, for the same reason as in code(): the recovered row is added to col in
    // the same pass.
    if (!direct)
        sums_.scan();
    ops::inverse(coded, direct ? nullptr : sums_.above(), sums_.below(), sums_.col(), leaving, keep,
                 bytes, by_k_, sums_.elements(), stream_);
}

// Works in place and, unlike step(), scans whatever the window's width and passes both prefix
// pointers.
void InverseRows::next(std::uint32_t* row)
{
    sums_.scan();
    ops::unspread_in_place(row, sums_.above(), sums_.below(), sums_.col(), sums_.elements());
}

// The row must still be undivided, to match what col holds.
void InverseRows::leave(const std::uint32_t* row)
{
    ops::slide(sums_.col(), static_cast<const std::uint32_t*>(nullptr), row, sums_.elements());
}

// Takes the row out of the window as well as dividing it, so it stands in place of leave(): using
// both on one row would subtract it twice. Afterwards the row no longer matches the sums in col.
void InverseRows::finish(std::uint32_t* row)
{
    ops::finish_row(row, sums_.col(), by_k_, sums_.elements());
}

// Leaves both row and col alone, so the same undivided row can still go to leave() or finish()
// later.
void InverseRows::low_bytes(const std::uint32_t* row, unsigned char* bytes) const
{
    ops::low_bytes(row, bytes, by_k_, sums_.elements());
}

} // namespace tarvelon
