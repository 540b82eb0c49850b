/*
 * Converts between a comma-separated list of metric names and a set of switches, and answers which
 * result columns a set covers. One table pairs each name with its switch; parsing, writing and the
 * general column lookup all walk it, so its order is the order of the written text. apply() copies
 * the switches field by field instead, so a new metric needs a line there as well as a table
 * entry.
 */
#include "lab/metrics/metric_set.hpp"

#include <algorithm>
#include <array>

namespace tarvelon::lab {
namespace {

struct Named {
    std::string_view name;
    bool MetricSet::*member; // nullptr: PSNR, always measured
};

constexpr std::array<Named, 7> named{{{"psnr", nullptr},
                                      {"ssim", &MetricSet::ssim},
                                      {"msssim", &MetricSet::msssim},
                                      {"ssimulacra2", &MetricSet::ssimulacra2},
                                      {"psnr_yuv", &MetricSet::psnr_yuv},
                                      {"ciede2000", &MetricSet::ciede2000},
                                      {"butteraugli", &MetricSet::butteraugli}}};

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<MetricSet> parse_metric_set(std::string_view list, std::string& why)
{
    // The defaults are mostly on, so everything is cleared first and only listed names are
    // switched on. Repeating a name changes nothing.
    MetricSet set{false, false, false, false, false, false};
    // Runs at start == size too, so that an empty list or the end of "psnr," yields one empty name
    // and is refused. After the last name, start is size + 1 and the loop ends.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view name = trimmed(list.substr(start, comma - start));
        start = comma + 1;
        const auto* at = std::find_if(named.begin(), named.end(), [&](const Named& n) { return n.name == name; });
        if (at == named.end()) {
            why = name.empty() ? "an empty name in '" + std::string(list) + "'"
                               : "unknown metric '" + std::string(name) + "'";
            why += " (the metrics: " + std::string(metric_set_names) + ")";
            return std::nullopt;
        }
        if (at->member)
            set.*(at->member) = true;
    }
    return set;
}

std::string metric_set_text(const MetricSet& set)
{
    std::string text;
    for (const Named& n : named)
        if (!n.member || set.*(n.member)) {
            if (!text.empty())
                text += ',';
            text += n.name;
        }
    return text;
}

std::string metric_set_key(const MetricSet& set)
{
    MetricSet others = set;
    others.butteraugli = false; // keyed apart already, as --butteraugli
    // Butteraugli is left out of the comparison but not of the text: the defaults plus Butteraugli
    // give "", while turning ssim off as well gives a text that ends in "butteraugli".
    return others == MetricSet{} ? std::string() : metric_set_text(set);
}

bool measured(const MetricSet& set, std::string_view column)
{
    // These columns are not names in the table, so they must be matched before the lookup, which
    // would otherwise fall through to true.
    if (column == "msssim_db")
        return set.msssim;
    if (column.starts_with("butteraugli"))
        return set.butteraugli;
    if (column == "psnr_y" || column == "psnr_cb" || column == "psnr_cr")
        return set.psnr_yuv;
    for (const Named& n : named)
        if (n.member && n.name == column)
            return set.*(n.member);
    // "psnr" ends here too, as its entry has no switch.
    return true;
}

void apply(const MetricSet& set, MeasureOptions& options)
{
    options.ssim = set.ssim;
    options.msssim = set.msssim;
    options.ssimulacra2 = set.ssimulacra2;
    options.ycbcr = set.psnr_yuv;
    options.ciede2000 = set.ciede2000;
    options.butteraugli = set.butteraugli;
}

} // namespace tarvelon::lab
