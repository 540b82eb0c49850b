// report's options (the page's, lab/page/report.hpp, with --factors apart),
// and the plan they are checked into before any row runs: a report of
// pictures at settings, or shard reports to join.
#pragma once

#include "lab/cli/command.hpp"
#include "lab/page/report.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::commands {

struct CheckedReport {
    page::ReportArgs args; // as given, but the cache folder: --cache, else $TARVELON_LAB_CACHE
    bool merge = false;    // join args.merge's shard reports; nothing below is then set
    SweepPlan plan;        // its settings (factors, codecs, coder); no inputs yet
    std::vector<Target> targets;
    std::vector<std::string> pictures; // the inputs', folders listed
};

// Every check report makes before it runs: with --merge, no setting beside
// it and no --out over, inside or holding a part; else pictures given, the
// shard, the settings, the targets and --matched-anchor (a lossy setting by
// its whole name), the pictures, then --out. `factors`: --factors as given,
// nothing when it was not.
[[nodiscard]] Planned<CheckedReport> plan_report(const page::ReportArgs& args,
                                                 const std::optional<std::string>& factors);

} // namespace tarvelon::lab::commands
