#include "lab/page/rows.hpp"

#include "lab/plot.hpp"
#include "lab/results.hpp"

namespace tarvelon::lab::page {

Rows run_rows(const SweepPlan& plan, const RowSink& sink, const std::function<void(const std::string&)>& say)
{
    const std::vector<PairReport> reports = run_sweep(plan, sink);
    const std::size_t per_picture = row_count(plan) / plan.inputs.size();
    Rows out;
    out.csv = csv_header();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const PairReport& r = reports[i];
        const std::size_t p = i / per_picture;
        out.csv += csv_row(r);
        out.shown.push_back(shown_fields(r));
        out.rows.push_back({p, setting_name(r), r.error, r.full.max_error});
        // As the sweep says them; an unreadable picture was said once already.
        if (!r.error.empty() && plan.inputs[p].error.empty())
            say(failure_line(r));
    }
    out.json = json_array(reports);
    out.charts = rd_plot(reports, {.picture_lines = true});
    return out;
}

} // namespace tarvelon::lab::page
