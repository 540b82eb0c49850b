/*
 * Parses every --target text into one list, then holds that list against the run's options and
 * codecs; a refusal is said and returns nullopt, while a codec that is merely passed over gets a
 * note.
 */
#include "lab/cli/targets_given.hpp"

#include "lab/cli/command.hpp"
#include "lab/results/target_kinds.hpp"

#include <algorithm>

namespace tarvelon::lab::commands {

std::optional<std::vector<Target>> targets_given(const std::vector<std::string>& texts, bool butteraugli,
                                                 const SweepPlan& plan, const char* apart)
{
    std::vector<Target> all;
    for (const std::string& text : texts) {
        std::string why;
        const auto some = parse_targets(text, butteraugli, why);
        if (!some) {
            say("--target: " + why);
            return std::nullopt;
        }
        // Refused as a quality given twice is.
        for (const Target& t : *some) {
            // Added before the test, which looks at the whole list so far: a repeat is caught
            // within one text and across several.
            all.push_back(t);
            if (repeats_a_target(all, why)) {
                say("--target: '" + text + "': " + why);
                return std::nullopt;
            }
        }
    }
    // An empty list is a success, not nullopt: the rules below bind only a run that has targets.
    if (all.empty())
        return all;
    if (apart) {
        say(std::string("--target: not with ") + apart + ": a target's search runs whole, in one run");
        return std::nullopt;
    }
    // none_of is also true of an empty list, so targets with no codec at all are refused here.
    if (std::none_of(plan.codecs.begin(), plan.codecs.end(), takes_targets)) {
        say("--target: no lossy --codec to search (jpeg, webp, jxl, avif: a lossless codec and the scheme "
            "take none)");
        return std::nullopt;
    }
    if (!plan.factors.empty())
        say("--target: the scheme takes none: its factor is not a quality knob (its rows are the factors')");
    for (const auto& c : plan.codecs)
        if (!takes_targets(c))
            say("--target: " + std::string(c.codec->name) + " is lossless and takes none");
    return all;
}

} // namespace tarvelon::lab::commands
