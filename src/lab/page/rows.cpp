#include "lab/page/rows.hpp"

#include "lab/plot.hpp"

#include <algorithm>
#include <cmath>

namespace tarvelon::lab::page {

Rows run_rows(const SweepPlan& plan, const RowSink& sink, const std::function<void(const std::string&)>& say)
{
    const std::vector<PairReport> reports = run_sweep(plan, sink);
    const std::size_t per = plan.factors.size();
    Rows out;
    out.csv = csv_header();
    std::vector<Series> series(plan.inputs.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const PairReport& r = reports[i];
        const std::size_t p = i / per;
        out.csv += csv_row(r);
        out.rows.push_back({p, "factor " + std::to_string(r.factor), r.error, r.full.max_error});
        if (!r.error.empty() && plan.inputs[p].error.empty())
            say(r.picture + " at factor " + std::to_string(r.factor) + ": " + r.error);
        series[p].name = plan.inputs[p].name;
        if (const double db = psnr(r.full.mse); r.error.empty() && std::isfinite(db))
            series[p].points.emplace_back(r.factor, db);
    }
    out.json = json_array(reports);
    for (auto& s : series)
        std::sort(s.points.begin(), s.points.end());
    out.charts = psnr_plot(series);
    return out;
}

} // namespace tarvelon::lab::page
