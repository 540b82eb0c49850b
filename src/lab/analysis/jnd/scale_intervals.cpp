/*
 * Bootstraps the fitted scale: it redraws the answers with replacement, refits each redrawn
 * problem from the whole data's fit, and reads each image's interval off the spread of its
 * refitted values. Images and groups are copied unchanged into a resample, so an image index means
 * the same in each refit and the values can be gathered by index. Workers share the inputs
 * read-only.
 */
#include "lab/analysis/jnd/scale_intervals.hpp"

#include "lab/analysis/stats/aggregates.hpp"
#include "lab/analysis/stats/bootstrap.hpp"

#include <algorithm>
#include <map>
#include <thread>
#include <tuple>

namespace tarvelon::lab::jnd {
namespace {

// SplitMix64's finaliser: resample i's seed from the run's seed and i.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e37'79b9'7f4a'7c15;
    x = (x ^ (x >> 30)) * 0xbf58'476d'1ce4'e5b9;
    x = (x ^ (x >> 27)) * 0x94d0'49bb'1331'11eb;
    return x ^ (x >> 31);
}

} // namespace

Problem resample(const Problem& problem, ResampleUnit unit, std::uint64_t seed, std::size_t index)
{
    // The index is mixed before it meets the seed: with a bare xor, seed 0 at index 1 and seed 1
    // at index 0 would draw the same stream.
    stats::Draws draws(mix(seed ^ mix(index)));
    Problem out;
    out.images = problem.images;
    out.groups = problem.groups;
    out.answers.reserve(problem.answers.size());
    if (unit == ResampleUnit::observers) {
        // Observers in the order of their first answer, each drawn observer's
        // answers together.
        std::map<std::uint32_t, std::vector<std::size_t>> by_observer;
        for (std::size_t i = 0; i < problem.answers.size(); ++i)
            by_observer[problem.answers[i].observer].push_back(i);
        std::vector<const std::vector<std::size_t>*> observers;
        for (const auto& [id, answers] : by_observer)
            observers.push_back(&answers);
        // As many draws as there are observers, but not necessarily as many answers: observers who
        // answered more or less may be drawn twice or not at all.
        for (std::size_t k = 0; k < observers.size(); ++k) {
            const auto& drawn = *observers[draws.next(observers.size())];
            for (const std::size_t i : drawn) {
                Answer a = problem.answers[i];
                // Each draw an observer of its own, as a new observer would be.
                a.observer = static_cast<std::uint32_t>(k);
                out.answers.push_back(a);
            }
        }
        return out;
    }
    // Within each triplet, whichever way round it was shown.
    std::map<std::tuple<std::uint32_t, std::uint32_t, bool>, std::vector<std::size_t>> by_triplet;
    for (std::size_t i = 0; i < problem.answers.size(); ++i) {
        const Answer& a = problem.answers[i];
        by_triplet[{std::min(a.left, a.right), std::max(a.left, a.right), a.boosted}].push_back(i);
    }
    // Each triplet keeps its number of answers, so one answered once always comes back unchanged.
    for (const auto& [key, answers] : by_triplet)
        for (std::size_t k = 0; k < answers.size(); ++k)
            out.answers.push_back(problem.answers[answers[draws.next(answers.size())]]);
    return out;
}

std::vector<std::optional<Interval>> intervals(const Problem& problem, const Options& options, const Fit& whole,
                                               const IntervalOptions& how)
{
    const std::size_t images = problem.images.size();
    std::vector<std::vector<std::optional<double>>> values(how.resamples);
    // The inner max keeps the clamp's upper bound at 1 or more when no resamples are asked for.
    const std::size_t threads = std::clamp<std::size_t>(how.threads, 1, std::max<std::size_t>(how.resamples, 1));
    {
        // Leaving this block joins the workers, so the values are complete before they are read
        // below.
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                // Strided shares: with 3 threads, worker 1 fits resamples 1, 4, 7 and so on. No
                // slot has two writers, so no lock is needed.
                for (std::size_t i = t; i < how.resamples; i += threads)
                    values[i] = fit(resample(problem, how.unit, how.seed, i), options, whole).jnd;
            });
    }
    std::vector<std::optional<Interval>> out(images);
    // A level of 0.95 leaves 0.025 on each side.
    const double tail = (1 - how.level) / 2;
    for (std::size_t im = 0; im < images; ++im) {
        if (problem.images[im].is_source) {
            out[im] = Interval{0, 0};
            continue;
        }
        std::vector<double> sample;
        sample.reserve(how.resamples);
        for (const auto& v : values)
            if (v[im])
                sample.push_back(*v[im]);
        // Of 1000 resamples, 500 values suffice and 499 do not; the empty test matters when there
        // are no resamples, as 0 < 0 is false.
        if (sample.empty() || 2 * sample.size() < how.resamples)
            continue;
        out[im] = Interval{*stats::percentile(sample, tail), *stats::percentile(sample, 1 - tail)};
    }
    return out;
}

} // namespace tarvelon::lab::jnd
