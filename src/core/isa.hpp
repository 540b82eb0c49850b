// Which instructions the row loops of the codec run with.
#pragma once

namespace tarvelon {

enum class Isa {
    portable, // whatever the build targets (SSE2 on x86-64)
    avx2,     // x86 processors that have it, where the build can pick it at run time
};

// What the row loops run with now: AVX2 where the processor has it and the
// build can dispatch to it, the portable loops otherwise. Both give the same
// values bit for bit.
[[nodiscard]] Isa row_isa() noexcept;

// Runs the row loops with `isa` from now on, so that tests and benchmarks can
// compare both. False, and nothing changes, when the processor or the build
// lacks it. Not meant to be called while other threads run the codec.
bool use_row_isa(Isa isa) noexcept;

} // namespace tarvelon
