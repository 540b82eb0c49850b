#include "lab/study/plan.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

namespace tarvelon::lab::study {

const char* name(View v)
{
    return v == View::plain ? "plain" : "boosted";
}

const char* name(Kind k)
{
    switch (k) {
    case Kind::same_codec: return "same_codec";
    case Kind::cross_codec: return "cross_codec";
    case Kind::bias: return "bias";
    case Kind::trap: return "trap";
    }
    return "";
}

namespace {

struct Pair {
    std::int64_t source, a, b;
};

// Neighbouring levels of each curve (by rate), the source itself the level
// above the best (the pair that ties the scale to the source's 0: without
// it the values are known only relative to each other), and for each two
// curves of a source each image against the other curve's nearest in rate,
// when near.
std::vector<Pair> comparisons(const PlanSource& s, double near_rate)
{
    std::map<std::string, std::vector<PlanImage>> curves;
    for (const auto& t : s.tests)
        curves[t.curve].push_back(t);
    for (auto& [_, c] : curves)
        std::stable_sort(c.begin(), c.end(), [](const PlanImage& x, const PlanImage& y) { return x.rate < y.rate; });
    std::vector<Pair> out;
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    auto add = [&](std::int64_t a, std::int64_t b) {
        if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second)
            return;
        out.push_back({s.id, a, b});
    };
    for (const auto& [_, c] : curves) {
        for (std::size_t i = 1; i < c.size(); ++i)
            add(c[i - 1].id, c[i].id);
        if (!c.empty())
            add(c.back().id, s.source_image);
    }
    const double limit = std::log(near_rate);
    // Both ways, so that an image whose nearest is not near it in return
    // still has its pair.
    for (auto x = curves.begin(); x != curves.end(); ++x)
        for (auto y = curves.begin(); y != curves.end(); ++y)
            for (const auto& a : x->second) {
                if (x == y)
                    continue;
                const PlanImage* best = nullptr;
                double gap = 0;
                for (const auto& b : y->second) {
                    if (!(a.rate > 0) || !(b.rate > 0))
                        continue;
                    const double g = std::abs(std::log(a.rate / b.rate));
                    if (!best || g < gap)
                        best = &b, gap = g;
                }
                if (best && gap <= limit + 1e-12)
                    add(a.id, best->id);
            }
    return out;
}

} // namespace

Plan make_plan(const std::vector<PlanSource>& sources, const PlanOptions& o)
{
    const int room = o.batch_size - o.bias_per_batch - o.traps_per_batch;
    if (o.bias_per_batch < 0 || o.traps_per_batch < 0 || room < 1)
        throw std::invalid_argument("a batch of " + std::to_string(o.batch_size) + " questions has no room for a comparison beside " +
                                    std::to_string(o.bias_per_batch) + " bias and " + std::to_string(o.traps_per_batch) +
                                    " trap questions");
    std::mt19937_64 random(o.seed);
    auto coin = [&] { return (random() >> 63) != 0; };
    std::map<std::int64_t, const PlanSource*> by_id;
    for (const auto& s : sources)
        by_id[s.id] = &s;

    Plan plan;
    for (const View view : o.views) {
        // The comparisons of every source, shuffled so that a batch mixes
        // sources and levels, each shown with its sides drawn at random.
        std::vector<std::size_t> asked;
        for (const auto& s : sources)
            for (const auto& p : comparisons(s, o.near_rate)) {
                const bool swap = coin();
                const bool with_source = p.a == s.source_image || p.b == s.source_image;
                const bool same = with_source || std::any_of(s.tests.begin(), s.tests.end(), [&](const PlanImage& t) {
                    if (t.id != p.a)
                        return false;
                    return std::any_of(s.tests.begin(), s.tests.end(),
                                       [&](const PlanImage& u) { return u.id == p.b && u.curve == t.curve; });
                });
                asked.push_back(plan.questions.size());
                plan.questions.push_back({same ? Kind::same_codec : Kind::cross_codec, view, p.source, swap ? p.b : p.a,
                                          swap ? p.a : p.b});
            }
        std::shuffle(asked.begin(), asked.end(), random);
        std::size_t catch_turn = 0;
        for (std::size_t from = 0; from < asked.size(); from += static_cast<std::size_t>(room)) {
            PlanBatch batch{view, {}};
            const std::size_t to = std::min(asked.size(), from + static_cast<std::size_t>(room));
            std::vector<std::int64_t> in_batch; // the batch's sources, for its catch questions
            for (std::size_t i = from; i < to; ++i) {
                batch.questions.push_back(asked[i]);
                const auto& q = plan.questions[asked[i]];
                if (std::find(in_batch.begin(), in_batch.end(), q.source) == in_batch.end())
                    in_batch.push_back(q.source);
            }
            // Bias questions: one of the batch's test images on both sides.
            for (int k = 0; k < o.bias_per_batch; ++k) {
                const auto& q = plan.questions[batch.questions[catch_turn++ % (to - from)]];
                const std::int64_t image = coin() ? q.left : q.right;
                batch.questions.push_back(plan.questions.size());
                plan.questions.push_back({Kind::bias, view, q.source, image, image});
            }
            // Trap questions: the source against its strongly distorted image.
            for (int k = 0; k < o.traps_per_batch; ++k) {
                const PlanSource& s = *by_id.at(in_batch[static_cast<std::size_t>(k) % in_batch.size()]);
                const bool swap = coin();
                batch.questions.push_back(plan.questions.size());
                plan.questions.push_back({Kind::trap, view, s.id, swap ? s.trap_image : s.source_image,
                                          swap ? s.source_image : s.trap_image});
            }
            std::shuffle(batch.questions.begin(), batch.questions.end(), random);
            plan.batches.push_back(std::move(batch));
        }
    }
    return plan;
}

} // namespace tarvelon::lab::study
