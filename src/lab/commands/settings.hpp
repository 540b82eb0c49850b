// The settings of a sweep or a report, from the command line: the scheme's
// --factors and the codecs' --codec qualities, checked before anything runs.
#pragma once

#include "lab/shards.hpp"
#include "lab/sweep.hpp"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class Option;
}

namespace tarvelon::lab::commands {

// --factors as given, or nothing when it was not: given empty is an error.
[[nodiscard]] std::optional<std::string> factors_given(const CLI::Option* option, const std::string& text);

// The plan's factors and codecs (no inputs yet); nothing (and said) when a
// setting is malformed or there is none at all.
[[nodiscard]] std::optional<SweepPlan> plan_settings(const std::optional<std::string>& factors,
                                                     const std::vector<std::string>& codecs);

// --shard as given: nothing when it was not given; false (and said) when it
// is not K/N with K below N.
[[nodiscard]] bool shard_given(const std::string& text, std::optional<Shard>& shard);

} // namespace tarvelon::lab::commands
