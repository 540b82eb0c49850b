// How much memory a sweep's rows need, how much the process may still take,
// and the budget that keeps the rows running at once within it.
//
// A row's need is its picture's pixels times bytes a pixel for its setting,
// plus 16 MiB: the peak resident size of one row (bench/row_memory.sh: the
// setting alone, --jobs 1, on photographs of 1024² and 2048², less that of a
// row that fails at once), the larger of the two, with a margin of a quarter:
//
//   setting        measured, bytes a pixel   model
//   scheme         109 (its coded file too)  136
//   jpeg, webp     18.1 (the metrics' floats) 23
//   jxl            79                        100
//   avif           46 (rav1e 41)             60
//   avif, SVT-AV1  86                        108
//   jp2            24                        30
//   heic           40 (lossless)             50
//   Butteraugli    274 (any setting)         +330
//   a later        3 (the reconstruction     +4
//   generation     it is coded from)
//
// (With Butteraugli a row's peak is Butteraugli's, whatever the setting: the
// sum is on the safe side.) The metrics run one after another, each with at
// most about 8 bytes a pixel of floats (MS-SSIM's halved scales; SSIMULACRA
// 2's from its third scale on, 1.9), so the peak is the largest, not a sum.
//
// The memory the process may take is the smallest of what its cgroup (v2
// memory.max less memory.current, at every level up; v1 memory.limit_in_bytes
// less memory.usage_in_bytes), its address-space limit (RLIMIT_AS less its
// present size) and the machine's MemAvailable leave.
#pragma once

#include "lab/codecs/codec.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace tarvelon::lab {

inline constexpr std::uint64_t unlimited_memory = ~std::uint64_t{0};

// What a row of a picture of `pixels` at this setting takes at its peak;
// `codec` nullptr for the scheme, `options` the codec's keys (AVIF's AV1
// encoder decides its figure), `generations` the rows coded one from the
// other's reconstruction.
[[nodiscard]] std::uint64_t row_need(std::uint64_t pixels, const codecs::Codec* codec, bool butteraugli,
                                     const codecs::Options& options = {}, unsigned generations = 1);

// What compare takes at its peak: both pictures and the metrics, 14.3 bytes
// a pixel measured (flower.png, 2268 x 1512), 18 in the model; Butteraugli's
// on top, as in a row.
[[nodiscard]] std::uint64_t compare_need(std::uint64_t pixels, bool butteraugli);

// What each thread costs beside its rows, in address space: its stack and
// the C library's allocation arena that it gets.
inline constexpr std::uint64_t thread_reserve = std::uint64_t{72} << 20;

struct MemoryAvailable {
    std::uint64_t bytes = unlimited_memory; // the smallest of the three
    // What the cgroup and RLIMIT_AS leave: past it an allocation fails. Free
    // RAM (MemAvailable) is no such bound: the system may reclaim or swap.
    std::uint64_t hard = unlimited_memory;
    bool address_space = false; // RLIMIT_AS bounds it, which counts reserved, untouched memory too
};
[[nodiscard]] MemoryAvailable memory_available();

// For a command of one piece of work (run, compare), checked as a sweep
// checks a row: nothing when `need` fits in what the process may take,
// `threads` then lowered to as many as fit beside it under an address-space
// limit (one at the least); else the reason, one phrase.
[[nodiscard]] std::optional<std::string> one_row_room(std::uint64_t need, unsigned& threads);

// Rows take their need before they start and give it back when done. A row
// waits while what is taken and its need would pass the total; one whose
// need is the total or more runs alone (beside the pictures held). A row
// whose need is more than the hard bound, less the pictures held, does not
// run at all (take is false): it would fail for want of memory, and some
// libraries end the process then rather than report it (libjxl traps).
// The sweep's decoded pictures are held for good (hold): read while its rows
// run, they take from the same memory.
class MemoryBudget {
public:
    MemoryBudget(std::uint64_t total, std::uint64_t hard) : total_(std::min(total, hard)), hard_(hard) {}
    [[nodiscard]] std::uint64_t total() const { return total_; }
    [[nodiscard]] std::uint64_t hard() const { return hard_; }
    [[nodiscard]] bool take(std::uint64_t need);
    void give_back(std::uint64_t need);
    // A picture's bytes, taken until the budget goes.
    void hold(std::uint64_t bytes);
    // Whether `bytes` more fit in the total now.
    [[nodiscard]] bool fits(std::uint64_t bytes);

private:
    std::uint64_t total_, hard_, taken_ = 0, held_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};

} // namespace tarvelon::lab
