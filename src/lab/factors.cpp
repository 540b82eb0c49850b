/*
 * Turns a comma-separated list of numbers and ranges into a flat vector, or into a message about
 * the first item that does not fit. The parser takes the list item by item, sends each run of
 * digits through one strict conversion, and keeps the values twice: in a vector for their order
 * and in a set to detect repeats. A refusal discards what was collected so far. The 16-bit variant
 * runs the same parser with a fixed bound and narrows the result.
 */
#include "lab/factors.hpp"

#include <charconv>
#include <set>
#include <string_view>

namespace tarvelon::lab {
namespace {

// Accepts plain decimal digits and nothing else: for an unsigned type std::from_chars takes no
// sign or leading space and reports overflow, and the end check refuses trailing text, as in 5x.
std::optional<std::uint32_t> number(std::string_view text, std::uint32_t largest)
{
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || v > largest)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<std::vector<std::uint32_t>> parse_number_list(const std::string& list,
                                                            std::uint32_t largest, std::string* why)
{
    const std::string forms = "numbers from 0 to " + std::to_string(largest) +
                              " and ranges LOW-HIGH or LOW-HIGH/STEP, by commas, e.g. 0,10-90/10,95";
    auto refuse = [&](std::string_view item, const std::string& what) {
        if (why) {
            // Appended piece by piece: GCC 12 misreads a chain of + here (-Wrestrict).
            why->assign(1, '\'');
            why->append(item).append("' ").append(what).append(": give ").append(forms);
        }
        return std::nullopt;
    };
    std::vector<std::uint32_t> out;
    std::set<std::uint32_t> seen;
    auto add = [&](std::uint32_t v) {
        out.push_back(v);
        return seen.insert(v).second;
    };
    std::string_view rest = list;
    while (true) {
        const std::size_t comma = rest.find(',');
        // With no comma left, substr(0, npos) takes the whole rest. An empty list or a trailing
        // comma thus gives an empty item, which number() refuses.
        const std::string_view item = rest.substr(0, comma);
        const std::size_t dash = item.find('-');
        if (dash == std::string_view::npos) {
            const auto v = number(item, largest);
            if (!v)
                return refuse(item, "is not a number from 0 to " + std::to_string(largest));
            if (!add(*v))
                return refuse(item, "is given twice");
        } else {
            const std::string_view high_step = item.substr(dash + 1);
            const std::size_t slash = high_step.find('/');
            const auto lo = number(item.substr(0, dash), largest);
            const auto hi = number(high_step.substr(0, slash), largest);
            const auto step = slash == std::string_view::npos ? std::optional<std::uint32_t>(1)
                                                               : number(high_step.substr(slash + 1), largest);
            if (!lo || !hi || !step || *step == 0)
                return refuse(item, "is not a range");
            if (*lo > *hi)
                return refuse(item, "runs downwards");
            // The 64-bit counter can pass *hi without wrapping, even when *hi is the largest
            // 32-bit value. 10-90/30 gives 10, 40 and 70; 100 ends the loop.
            for (std::uint64_t v = *lo; v <= *hi; v += *step)
                if (!add(static_cast<std::uint32_t>(v)))
                    return refuse(item, "repeats " + std::to_string(v));
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

std::optional<std::vector<std::uint16_t>> parse_factors(const std::string& list, std::string* why)
{
    // This bound makes the narrowing to 16 bits below lossless.
    const auto numbers = parse_number_list(list, 65535, why);
    if (!numbers)
        return std::nullopt;
    return std::vector<std::uint16_t>(numbers->begin(), numbers->end());
}

} // namespace tarvelon::lab
