// Splitting a sweep over machines: `--shard K/N` runs part K (from 0, as a job
// array numbers its tasks) of N. The parts are made from the (picture,
// setting) pairs in the sweep's own row order and their expected costs alone,
// so that every machine given the same arguments makes the same parts: no
// dependence on threads, hashing or the order a folder lists its files in
// (the sweep sorts those first). Together the N parts hold every row once.
#pragma once

#include "lab/run/row_cost.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab {

struct Shard {
    unsigned index = 0; // K, from 0
    unsigned count = 1; // N
};

// "K/N" with K < N; nothing, with the reason in `why`, otherwise.
[[nodiscard]] std::optional<Shard> parse_shard(const std::string& text, std::string& why);

// Pixels of a picture from its file's header, without decoding it; 0 when
// the header cannot be read (its rows fail at once and cost nothing).
[[nodiscard]] std::uint64_t header_pixels(const std::string& path);

// The rows of part `shard`, by their index in the whole sweep (picture-major:
// row = picture * weights.size() + setting), ascending. Rows go, costliest
// first (ties in row order), to the part with the least cost so far (ties to
// the lowest part).
[[nodiscard]] std::vector<std::size_t> shard_rows(const std::vector<std::uint64_t>& pixels,
                                                  const std::vector<std::uint64_t>& weights,
                                                  Shard shard);

} // namespace tarvelon::lab
