// The forward pass in bands of rows, one thread a band where there are
// cores for them: a band starts from the window sums of the rows above it,
// read from the file. They start at once; the row counters follow in order,
// once "out.bmp" is open. Alone, the pass codes its one band itself.
// Internal to the passes.
#pragma once

#include "console/picture_rows.hpp"
#include "core/codec.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tarvelon::console {

class FirstPass {
public:
    // The first band's rows are made here, before anything is opened for
    // writing: memory that cannot be had shows before "out.bmp" exists.
    FirstPass();
    FirstPass(const FirstPass&) = delete;
    FirstPass& operator=(const FirstPass&) = delete;
    ~FirstPass() { abandon(); }

    void start();

    // Codes what no other thread does, prints every row counter in order,
    // and gives the coded bounds of rows 1..h-1 (a read error ends the run).
    Bounds finish();

    // Stops the bands and waits for their threads.
    void abandon();

private:
    static constexpr std::size_t min_rows = 16;
    // Starting a thread costs about as much as a band of a few hundred rows;
    // more bands than this gain nothing on a large picture.
    static constexpr unsigned max_bands = 8;

    struct Band {
        std::uint32_t from = 0, to = 0;
        Bounds bounds{0, 0xFFFFFFFFu};
        int error = 0;
        std::atomic<std::uint32_t> coded{0}; // the rows before this one are done
        std::atomic<bool> over{false};
        std::thread thread;
        std::optional<ForwardReader> reader; // made by the thread that codes the band
    };

    void code(Band& band, bool show_progress);

    std::vector<std::unique_ptr<Band>> bands_;
    std::atomic<bool> stop_{false};
};

} // namespace tarvelon::console
