/*
 * Refuses a merge whose outputs clash with one of its parts, then one whose table files have the
 * wrong form.
 */
#include "lab/cli/merge_plan.hpp"

#include "lab/outputs/files.hpp"

namespace tarvelon::lab::commands {

Planned<CheckedMerge> plan_merge(const MergeOptions& a)
{
    if (output_over_input(a.parts, {a.csv, a.json, a.rd_plot, a.tables.bd, a.tables.summary}))
        return Refused{};
    // An empty path is a table not asked for, so its form is not checked.
    if ((!a.tables.bd.empty() && !table_form("--bd", a.tables.bd)) ||
        (!a.tables.summary.empty() && !table_form("--summary", a.tables.summary)))
        return Refused{};
    return CheckedMerge{a};
}

} // namespace tarvelon::lab::commands
