/*
 * Cuts the picture's rows into bands, codes each with its own reader and merges their bounds into
 * one pair. finish() walks the bands in order and codes itself those that start() gave no thread.
 * A worker reports through the atomics coded and over; its error is read only after those show the
 * band's end, and its bounds only after the join in abandon().
 */
#include "console/first_pass.hpp"

#include "console/pass_support.hpp"
#include "console/state.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

namespace tarvelon::console {

FirstPass::FirstPass()
{
    const unsigned threads = std::min(threads_for(row_elements() * h), max_bands);
    // Fewer than 32 rows make one band, whatever the thread count.
    const std::size_t count =
        std::max<std::size_t>(1, std::min<std::size_t>(threads, h / min_rows));
    for (std::size_t b = 0; b < count; ++b) {
        auto band = std::make_unique<Band>();
        // Each band ends where the next begins, so no row is lost to rounding: 100 rows in 3 bands
        // give 0-33, 33-66 and 66-100, the end excluded. The product is 64-bit so that it cannot
        // wrap.
        band->from = static_cast<std::uint32_t>(std::uint64_t{h} * b / count);
        band->to = static_cast<std::uint32_t>(std::uint64_t{h} * (b + 1) / count);
        bands_.push_back(std::move(band));
    }
    // The others make their own on their threads.
    bands_[0]->reader.emplace();
}

void FirstPass::start()
{
    if (bands_.size() < 2)
        return;
    for (const auto& b : bands_) {
        Band& band = *b;
        try {
            band.thread = std::thread([this, &band] { code(band, false); });
        } catch (const std::system_error&) {
            break; // finish() codes the rest itself
        }
    }
}

Bounds FirstPass::finish()
{
    for (std::size_t b = 0; b < bands_.size() && (b == 0 || bands_[b - 1]->error == 0); ++b) {
        Band& band = *bands_[b];
        if (!band.thread.joinable()) {
            code(band, true);
            continue;
        }
        // Another thread codes the band: its counters as they come.
        for (std::uint32_t y = band.from; y < band.to;) {
            const std::uint32_t coded = band.coded.load(std::memory_order_acquire);
            for (; y < coded; ++y)
                progress(y);
            if (y == band.to)
                break;
            // coded is read again after over because the worker may have gone on since the first
            // read: with 40 seen, then 48 stored and over set, the second read differs and the
            // loop comes round to print rows 40 to 47.
            if (band.over.load(std::memory_order_acquire) &&
                band.coded.load(std::memory_order_acquire) == coded)
                break; // ended by a read error
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    abandon();
    Bounds all{0, 0xFFFFFFFFu};
    for (const auto& band : bands_) {
        // With several failed bands, the error of the topmost is the one reported.
        if (band->error != 0)
            read_failed(band->error);
        all.max = std::max(all.max, band->bounds.max);
        all.min = std::min(all.min, band->bounds.min);
    }
    return all;
}

void FirstPass::abandon()
{
    stop_.store(true, std::memory_order_release);
    for (const auto& band : bands_)
        if (band->thread.joinable())
            band->thread.join();
}

void FirstPass::code(Band& band, bool show_progress)
{
    try {
        if (!band.reader)
            band.reader.emplace();
    } catch (const std::bad_alloc&) {
        band.error = ENOMEM;
        band.over.store(true, std::memory_order_release);
        return;
    }
    ForwardReader& reader = *band.reader;
    bool ok = reader.seek(band.from);
    for (std::uint32_t y = band.from; ok && y < band.to; ++y) {
        if (!show_progress && stop_.load(std::memory_order_relaxed))
            break;
        if (show_progress)
            progress(y);
        ok = reader.code(nullptr, y > 0 ? &band.bounds : nullptr, nullptr);
        if (ok)
            band.coded.store(y + 1, std::memory_order_release);
    }
    if (!ok)
        band.error = reader.error;
    band.over.store(true, std::memory_order_release);
}

} // namespace tarvelon::console
