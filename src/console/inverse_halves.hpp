// The inverse shared by two threads, each with its half of every row, where
// there are cores to spare and the window is narrow next to the row. Each
// half is a picture of its own, widened by the s pixels of the other half
// that its boxes reach; after each row it hands the other the column sums of
// those pixels, as its own last row left them. Everything else of the half
// (its window's rows, its bytes) is its own. Internal to the passes.
#pragma once

#include "console/handoff.hpp"
#include "core/codec.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvelon::console {

// What a half needs of row y: set by the main thread before it lets the
// right half start that row.
struct HalfRow {
    const std::uint32_t* coded = nullptr;
    unsigned char* out = nullptr;
};

struct Half {
    std::size_t lo, from, to, hi; // the half's picture [lo, hi) of a row, its own part [from, to)
    InverseRows rows;
    std::vector<std::uint32_t> ring;    // its undivided rows, as bmp holds the whole ones
    std::vector<unsigned char> bytes;
    std::vector<std::uint32_t> edge[2]; // its own sums next to the cut, by the parity of the row
    Count done;

    Half(std::size_t lo, std::size_t from, std::size_t to, std::size_t hi, std::size_t kept);

    std::uint32_t* slot(std::size_t y)
    {
        return ring.data() + (y % (ring.size() / (hi - lo))) * (hi - lo);
    }

    // Its half of row y: the sums next to the cut from the other half's row
    // before, the step, its own bytes into the row written out, its own sums
    // next to the cut for the other half's next row. `depth` is the inverse's.
    void step(const Half& other, std::uint32_t y, const HalfRow& row, std::size_t depth);
};

// Makes the halves of the current picture, each keeping `kept` undivided
// rows, where the window is narrow next to the row: false where it is not.
bool split(std::optional<Half>& left, std::optional<Half>& right, std::size_t kept);

} // namespace tarvelon::console
