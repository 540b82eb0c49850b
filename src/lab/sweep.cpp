#include "lab/sweep.hpp"

#include "platform/cores.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace tarvelon::lab {

std::vector<SweepInput> read_inputs(const std::vector<std::string>& names)
{
    std::vector<SweepInput> inputs(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        inputs[i].name = names[i];
        const imageio::IoResult r = imageio::read_picture(names[i], inputs[i].picture);
        if (!r)
            inputs[i].error = r.message(names[i]);
    }
    return inputs;
}

std::size_t row_count(const SweepPlan& plan)
{
    return plan.inputs.size() * plan.factors.size();
}

std::vector<PairReport> run_sweep(const SweepPlan& plan, const RowSink& sink)
{
    const std::size_t per_picture = plan.factors.size();
    const std::size_t total = row_count(plan);
    std::vector<PairReport> rows(total);
    const unsigned budget = plan.jobs ? plan.jobs : platform::usable_cores();
    const auto threads = static_cast<unsigned>(std::min<std::size_t>(budget, std::max<std::size_t>(total, 1)));

    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        const imageio::Picture none;
        for (std::size_t i; (i = next.fetch_add(1)) < total;) {
            const SweepInput& in = plan.inputs[i / per_picture];
            const std::uint16_t s = plan.factors[i % per_picture];
            PairReport& row = rows[i];
            imageio::Picture decoded;
            if (!in.error.empty()) {
                row.picture = in.name;
                row.factor = s;
                row.weight = weight(s);
                row.error = "cannot be read";
            } else {
                row = evaluate(in.name, in.picture, s, sink ? &decoded : nullptr);
            }
            if (sink)
                sink({i, row, in.error.empty() ? in.picture : none, decoded});
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();
    return rows;
}

} // namespace tarvelon::lab
