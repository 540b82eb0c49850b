/*
 * Names the curves a sweep plan leads to, by two selections over the same codec settings: those
 * with qualities and those that take targets. Both go through curve_of, so a name from either list
 * can be compared as a plain string.
 */
#include "lab/cli/curves.hpp"

#include "lab/run/targets/targets.hpp"

namespace tarvelon::lab::commands {
namespace {

// As the rows' codec and options columns give it (analysis/summary.hpp).
std::string curve_of(const codecs::Setting& s)
{
    const std::string options = s.options_text();
    return options.empty() ? std::string(s.codec->name) : std::string(s.codec->name) + " " + options;
}

} // namespace

std::vector<std::string> planned_curves(const SweepPlan& plan)
{
    std::vector<std::string> curves;
    // However many factors there are, they share one curve: 2, 4 and 8 add one name.
    if (!plan.factors.empty())
        curves.emplace_back("scheme");
    for (const auto& s : plan.codecs)
        if (!s.qualities.empty())
            curves.push_back(curve_of(s));
    return curves;
}

std::vector<std::string> target_curves(const SweepPlan& plan)
{
    std::vector<std::string> curves;
    for (const auto& s : plan.codecs)
        if (takes_targets(s))
            curves.push_back(curve_of(s));
    return curves;
}

std::string curve_list(const std::vector<std::string>& curves)
{
    std::string list;
    for (const auto& c : curves)
        list += (list.empty() ? "" : ", ") + c;
    return list.empty() ? "none" : list;
}

} // namespace tarvelon::lab::commands
