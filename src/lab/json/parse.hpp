// Reading JSON text through nlohmann's SAX parser, with the checks every
// file the lab reads is held to: no nesting deeper than max_depth, no key
// twice in one object, numbers that are JSON numbers, and each failure in
// one line with the line it is on. Strings come back as the lab's bytes
// (json.hpp: \xHH is the byte it stands for); a file the lab wrote before
// it escaped such bytes, raw bytes in its strings, reads the same.
#pragma once

#include "lab/json/json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelon::lab::json {

// The lab writes two levels; a hostile file must not cost more.
constexpr int max_depth = 64;

// Where a value starts (its line, from 1), and its items' places.
struct Place {
    std::size_t line = 0;
    std::vector<Place> items;
};

struct Failure {
    std::size_t line = 0; // from 1
    std::string what;
};

// `text` as one JSON value in `out`. `places`, when given, gets the value's
// place and its items', `place_depth` levels down.
[[nodiscard]] std::optional<Failure> parse(std::string_view text, Json& out, Place* places = nullptr,
                                           int place_depth = 2);

// JSON's number syntax, which the lab holds CSV fields to as well.
[[nodiscard]] bool number_syntax(std::string_view s);

} // namespace tarvelon::lab::json
