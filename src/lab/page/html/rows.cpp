/*
 * Runs the sweep and the target searches and turns their reports into the rows, tables and chart
 * data of a page. run_rows() puts the sweep's reports first and the targets' after them; rows_of()
 * relies on that order, since indices covers only the first part while pictures covers all
 * reports.
 */
#include "lab/page/html/rows.hpp"

#include "lab/analysis/generations.hpp"
#include "lab/analysis/plot.hpp"
#include "lab/results/jnd_columns.hpp"
#include "lab/results/results.hpp"

namespace tarvelon::lab::page {
Rows run_rows(const SweepPlan& plan, const std::vector<Target>& targets, const RowSink& sink,
              const std::function<void(const std::string&)>& say, std::vector<PairReport>* kept,
              const StudyValues* study)
{
    std::vector<PairReport> reports = run_sweep(plan, sink);
    // Row numbers run picture by picture over the whole run, so dividing by this gives the
    // picture: 12 rows of 3 inputs make 4 each, and row 9 belongs to picture 2. At least one input
    // is needed.
    const std::size_t per_picture = row_count(plan) / plan.inputs.size();
    std::vector<std::size_t> indices(reports.size()), pictures(reports.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = plan.rows ? (*plan.rows)[i] : i;
        pictures[i] = indices[i] / per_picture;
    }
    if (!targets.empty()) {
        // Per picture, setting and target: a picture's rows one after the other.
        TargetRun found = run_targets(plan, targets);
        const std::size_t per = found.rows.size() / plan.inputs.size();
        // indices is not extended, which is how rows_of() knows that these rows have no pictures.
        for (std::size_t j = 0; j < found.rows.size(); ++j)
            pictures.push_back(j / per);
        reports.insert(reports.end(), std::make_move_iterator(found.rows.begin()),
                       std::make_move_iterator(found.rows.end()));
    }
    Rows out =
        rows_of(reports, indices, pictures, [&](std::size_t p) { return !plan.inputs[p].error.empty(); }, say, study);
    // Moved only once rows_of() has read the reports.
    if (kept)
        *kept = std::move(reports);
    return out;
}

Rows rows_of(const std::vector<PairReport>& reports, const std::vector<std::size_t>& indices,
             const std::vector<std::size_t>& pictures, const std::function<bool(std::size_t)>& unread,
             const std::function<void(const std::string&)>& say, const StudyValues* study)
{
    Rows out;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const PairReport& r = reports[i];
        const std::size_t p = pictures[i];
        const bool pictured = i < indices.size();
        // A later generation's picture told from the first's in its viewer.
        out.rows.push_back({p, pictured ? indices[i] : 0, setting_name(r) + generation_suffix(r.generation), r.error,
                            r.full.max_error, pictured, r.codec == nullptr, r.factor, r.generation});
        // As the sweep says them; an unreadable picture was said once already.
        if (!r.error.empty() && !unread(p))
            say(failure_line(r));
    }
    const RowJnds jnd = study ? match_study(reports, *study, say) : RowJnds{};
    out.csv = csv_of(reports, jnd);
    out.shown = shown_of(reports, jnd);
    out.json = json_of(reports, jnd);
    out.charts = rd_chart_json(rd_chart(reports, jnd));
    // Left empty without a series, and render() then omits the chart's data.
    if (const GenerationsChart g = generations_chart(reports); !g.series.empty())
        out.generations = generations_chart_json(g);
    return out;
}

} // namespace tarvelon::lab::page
