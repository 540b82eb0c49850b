/*
 * Turns the options of a single coding into typed settings: metrics, one factor and the coder,
 * then checks the reconstruction's path. Each step stops the plan at its first failure, so the
 * values are dereferenced at the end only once all are known to be there.
 */
#include "lab/cli/run_plan.hpp"

#include "lab/cli/metrics_given.hpp"

#include "lab/cli/settings.hpp"
#include "lab/factors.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/output_plan.hpp"

#include <optional>

namespace tarvelon::lab::commands {
namespace {

std::optional<std::uint16_t> one_factor(const std::string& text)
{
    const auto list = parse_factors(text);
    // "2" passes and "2,4" fails on its size; the dash test turns away a range such as 3-3
    // whatever its list comes to.
    if (!list || list->size() != 1 || text.find('-') != std::string::npos)
        return std::nullopt;
    return list->front();
}

} // namespace

Planned<CheckedRun> plan_run(const RunOptions& given)
{
    RunOptions a = given;
    const auto metrics = metrics_given(a.metrics, a.butteraugli);
    if (!metrics)
        return Refused{};
    const auto factor = one_factor(a.factor);
    // one_factor says nothing, so the line is said here; coder_settings below says its own.
    if (!factor) {
        say("--factor: '" + a.factor + "' is not a factor from 0 to 65535");
        return Refused{};
    }
    const auto coder = coder_settings(a.scheme_coder);
    if (!coder)
        return Refused{};
    if (output_over_input({a.picture}, {a.out}))
        return Refused{};
    if (const int refused = check_outputs({{"--out", a.out}}))
        return Refused{refused};
    return CheckedRun{.options = a, .factor = *factor, .coder = *coder, .metrics = *metrics};
}

} // namespace tarvelon::lab::commands
