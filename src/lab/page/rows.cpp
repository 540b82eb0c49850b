// Until the sweep is a library of its own, the report runs its rows here on
// the same parts the sweep command uses (evaluate, csv_row, json_array,
// psnr_plot), in the sweep's order.
#include "lab/page/rows.hpp"

#include "lab/factors.hpp"
#include "lab/plot.hpp"
#include "lab/report.hpp"
#include "platform/cores.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <thread>

namespace tarvelon::lab::page {
namespace {

namespace fs = std::filesystem;
namespace io = imageio;

bool picture_name(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".bmp" || ext == ".png";
}

} // namespace

std::optional<RowPlan> plan_rows(const ReportArgs& a, std::string& problem)
{
    RowPlan plan;
    if (!a.codecs.empty()) {
        problem = "--codec: no codecs in this build";
        return std::nullopt;
    }
    const auto factors = parse_factors(a.factors);
    if (!factors) {
        problem = "--factors: '" + a.factors + "' is not a list like 0,2-8,16 of factors from 0 to 65535";
        return std::nullopt;
    }
    plan.factors = *factors;
    for (const auto& in : a.inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> found;
            for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec) && picture_name(it->path()))
                    found.push_back(it->path().string());
            if (ec) {
                problem = in + ": cannot list: " + ec.message();
                return std::nullopt;
            }
            std::sort(found.begin(), found.end());
            plan.pictures.insert(plan.pictures.end(), found.begin(), found.end());
        } else if (fs::exists(in, ec)) {
            plan.pictures.push_back(in);
        } else {
            problem = in + ": no such file or folder";
            return std::nullopt;
        }
    }
    if (plan.pictures.empty()) {
        problem = "no .bmp or .png pictures to sweep";
        return std::nullopt;
    }
    plan.jobs = a.jobs;
    return plan;
}

Rows run_rows(const RowPlan& plan, const RowSink& sink, const std::function<void(const std::string&)>& say)
{
    const std::size_t n = plan.pictures.size(), per = plan.factors.size(), count = n * per;
    Rows out;
    out.unreadable.resize(n);
    std::vector<io::Picture> pics(n);
    for (std::size_t i = 0; i < n; ++i)
        if (const io::IoResult r = io::read_picture(plan.pictures[i], pics[i]); !r) {
            out.unreadable[i] = r.message(plan.pictures[i]);
            say(out.unreadable[i]);
        }

    std::vector<PairReport> reports(count);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            const std::size_t p = i / per;
            const std::uint16_t s = plan.factors[i % per];
            io::Picture decoded;
            if (!out.unreadable[p].empty()) {
                reports[i].picture = plan.pictures[p];
                reports[i].factor = s;
                reports[i].weight = weight(s);
                reports[i].error = "cannot be read";
            } else {
                reports[i] = evaluate(plan.pictures[p], pics[p], s, &decoded);
            }
            sink(i, pics[p], reports[i].error.empty() ? &decoded : nullptr);
        }
    };
    const unsigned hw = platform::usable_cores();
    const unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(plan.jobs ? plan.jobs : hw, std::max<std::size_t>(count, 1)));
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t)
        threads.emplace_back(worker);
    worker();
    for (auto& t : threads)
        t.join();

    out.csv = csv_header();
    std::vector<Series> series(n);
    for (std::size_t i = 0; i < count; ++i) {
        const PairReport& r = reports[i];
        out.csv += csv_row(r);
        out.rows.push_back({i / per, "factor " + std::to_string(r.factor), r.error, r.full.max_error});
        if (!r.error.empty() && r.error != "cannot be read")
            say(r.picture + " at factor " + std::to_string(r.factor) + ": " + r.error);
        series[i / per].name = plan.pictures[i / per];
        if (const double db = psnr(r.full.mse); r.error.empty() && std::isfinite(db))
            series[i / per].points.emplace_back(r.factor, db);
    }
    out.json = json_array(reports);
    for (auto& s : series)
        std::sort(s.points.begin(), s.points.end());
    out.charts = psnr_plot(series);
    return out;
}

} // namespace tarvelon::lab::page
