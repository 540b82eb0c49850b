// The search for the quality at which a codec's row lands nearest a target
// value (a rate, a metric's score): bisection over the codec's integer
// qualities, each quality measured at most once. Pure: the measuring is the
// caller's, through `value_at`.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tarvelon::lab {

struct SearchResult {
    // The quality kept, and its value; none when no quality reaches the
    // target (`note` then says "not reached: LOW–HIGH UNIT").
    std::optional<int> quality;
    double value = 0;
    // Why there is no quality, or that the curve is not monotone where the
    // search went (the quality kept is then the nearest of those measured).
    std::string note;
};

struct SearchAsk {
    int lowest = 0, highest = 100; // the qualities searched, inclusive
    double target = 0;
    // The value rises with the quality (a rate, PSNR, SSIM); false for a
    // distance (Butteraugli, MSE), which falls.
    bool rises = true;
    std::string unit; // for the note: "bpp", "psnr"
};

// `value_at(q)` measures quality q: its value, or none when the row failed
// (the search then keeps to what it has). Every quality it asks is new: the
// caller's cache (`measured`, quality to value, shared between targets of one
// curve) is consulted first and filled.
[[nodiscard]] SearchResult search_quality(const SearchAsk& ask,
                                          const std::function<std::optional<double>(int)>& value_at,
                                          std::map<int, std::optional<double>>& measured);

// "0.31–4.2": two values with 2 significant digits or more, as the note says
// them.
[[nodiscard]] std::string value_span(double low, double high);

} // namespace tarvelon::lab
