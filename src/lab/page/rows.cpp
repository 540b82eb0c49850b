/*
 * Runs a sweep and turns its reports into the page's rows, CSV, JSON and chart data. run_rows
 * finds each report's place in the whole run, then rows_of builds the output from reports and
 * indices that run in parallel.
 */
#include "lab/page/rows.hpp"

#include "lab/analysis/generations.hpp"
#include "lab/analysis/plot.hpp"
#include "lab/results/results.hpp"

namespace tarvelon::lab::page {
Rows run_rows(const SweepPlan& plan, const RowSink& sink, const std::function<void(const std::string&)>& say,
              std::vector<PairReport>* kept)
{
    std::vector<PairReport> reports = run_sweep(plan, sink);
    std::vector<std::size_t> indices(reports.size());
    // A partial plan lists its whole-run indices: with plan.rows {4, 7}, report 1 gets index 7.
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = plan.rows ? (*plan.rows)[i] : i;
    Rows out = rows_of(reports, indices, row_count(plan) / plan.inputs.size(),
                       [&](std::size_t p) { return !plan.inputs[p].error.empty(); }, say);
    // Moved only now, since rows_of reads the reports.
    if (kept)
        *kept = std::move(reports);
    return out;
}

Rows rows_of(const std::vector<PairReport>& reports, const std::vector<std::size_t>& indices,
             std::size_t per_picture, const std::function<bool(std::size_t)>& unread,
             const std::function<void(const std::string&)>& say)
{
    Rows out;
    out.csv = csv_header();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const PairReport& r = reports[i];
        // Indices run picture by picture: at 6 rows per picture, index 13 belongs to picture 2.
        // per_picture must not be zero.
        const std::size_t p = indices[i] / per_picture;
        out.csv += csv_row(r);
        out.shown.push_back(shown_fields(r));
        // A later generation's picture told from the first's in its viewer.
        out.rows.push_back({p, indices[i], setting_name(r) + generation_suffix(r.generation), r.error, r.full.max_error});
        // As the sweep says them; an unreadable picture was said once already.
        if (!r.error.empty() && !unread(p))
            say(failure_line(r));
    }
    out.json = json_array(reports);
    out.charts = rd_chart_json(rd_chart(reports));
    // With no series, out.generations stays empty.
    if (const GenerationsChart g = generations_chart(reports); !g.series.empty())
        out.generations = generations_chart_json(g);
    return out;
}

} // namespace tarvelon::lab::page
