// The windowed sums behind SSIM and MS-SSIM: the moments of an 11 x 11
// Gaussian window slid over two pictures of three interleaved channels, and
// each window's terms, summed per channel. One set of row kernels
// (ssim_rows.hpp, every instruction set through Highway) for both metrics;
// the lab's own header, not an interface.
#pragma once

#include "lab/metrics/metrics.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace tarvelon::lab::ssim_kernels {

constexpr int taps = 2 * ssim_radius + 1;
// Rows of windows in a band: the unit of work of a thread. Fixed, so that the
// sums, and with them the results, are the same whatever the number of threads.
constexpr std::size_t band_rows = 64;

// Two pictures of w x h pixels, three channels interleaved, rows contiguous.
// `exact_pairs`: any two of their samples' moments add exactly in float, as
// 8-bit samples' do (integers below 2^16) and their 2 x 2 means' (multiples
// of 1/16 below 2^16), which lets the pass down the window take a shorter
// way to the same bits.
template <class Sample>
struct Planes {
    const Sample *a, *b;
    std::size_t w, h;
    bool exact_pairs = std::is_same_v<Sample, std::uint8_t>;
};

// Per channel (in the pictures' order), the sums over the windows whose top
// row is in [y0, y1); every window lies fully inside the pictures.
using ChannelSums = std::array<double, 3>;

// SSIM: each window's (2 mx my + C1)(2 sxy + C2) / ((mx^2 + my^2 + C1)(sx + sy + C2)).
void ssim_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t y1, ChannelSums& ssim);

// MS-SSIM's two terms of each window: the contrast-structure term
// cs = (2 sxy + C2) / (sx + sy + C2) and the SSIM, luminance times cs.
void cs_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t y1, ChannelSums& cs,
             ChannelSums& ssim);
void cs_sums(const Planes<float>& p, std::size_t y0, std::size_t y1, ChannelSums& cs,
             ChannelSums& ssim);

// MS-SSIM's first scale and the SSIM from one pass over the windows [y0, y1):
// cs as cs_sums gives it for [y0, split) and for [split, y1) (two of
// MS-SSIM's bands), and the SSIM as ssim_sums gives it for [y0, y1) (one of
// the SSIM's), each the same bits as the separate pass.
void cs_and_ssim_sums(const Planes<std::uint8_t>& p, std::size_t y0, std::size_t split,
                      std::size_t y1, ChannelSums& cs_before, ChannelSums& cs_after,
                      ChannelSums& ssim);

// job(i) for every i in [0, count), on up to `threads` threads (this one
// included), each taking the next i in turn. A thread that cannot be started
// leaves its share to the others; a job's failure (no memory for its rows) is
// the caller's, once all are done.
template <class Job>
void for_each_band(std::size_t count, unsigned threads, const Job& job)
{
    std::atomic<std::size_t> next{0};
    std::mutex failed_mutex;
    std::exception_ptr failed;
    auto worker = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;)
                job(i);
        } catch (...) {
            next = count;
            std::lock_guard lock(failed_mutex);
            if (!failed)
                failed = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < std::min<std::size_t>(std::max(threads, 1u), count); ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // no room for another thread: fewer do the bands
        }
    }
    worker();
    for (auto& t : pool)
        t.join();
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace tarvelon::lab::ssim_kernels
