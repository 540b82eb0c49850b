#include "lab/factors.hpp"

#include <charconv>

namespace tarvelon::lab {
namespace {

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
                                                            std::uint32_t largest)
{
    std::vector<std::uint32_t> out;
    std::string_view rest = list;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t dash = item.find('-');
        if (dash == std::string_view::npos) {
            const auto v = number(item, largest);
            if (!v)
                return std::nullopt;
            out.push_back(*v);
        } else {
            const auto lo = number(item.substr(0, dash), largest);
            const auto hi = number(item.substr(dash + 1), largest);
            if (!lo || !hi || *lo > *hi)
                return std::nullopt;
            for (std::uint64_t v = *lo; v <= *hi; ++v)
                out.push_back(static_cast<std::uint32_t>(v));
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

std::optional<std::vector<std::uint16_t>> parse_factors(const std::string& list)
{
    const auto numbers = parse_number_list(list, 65535);
    if (!numbers)
        return std::nullopt;
    return std::vector<std::uint16_t>(numbers->begin(), numbers->end());
}

} // namespace tarvelon::lab
