#include "lab/run/targets/target_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tarvelon::lab {

namespace {

std::string short_number(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.3g", v);
    return b;
}

} // namespace

std::string value_span(double low, double high)
{
    return short_number(low) + "\u2013" + short_number(high);
}

SearchResult search_quality(const SearchAsk& ask, const std::function<std::optional<double>(int)>& value_at,
                            std::map<int, std::optional<double>>& measured)
{
    const auto at = [&](int q) -> std::optional<double> {
        if (const auto it = measured.find(q); it != measured.end())
            return it->second;
        return measured[q] = value_at(q);
    };
    // Along the search the value is made to rise: a falling metric is
    // negated, so that one bisection serves both.
    const double sign = ask.rises ? 1 : -1;
    const double goal = sign * ask.target;
    std::vector<int> path; // the qualities this target's search measured
    const auto g = [&](int q) -> std::optional<double> {
        path.push_back(q);
        const auto v = at(q);
        return v ? std::optional(sign * *v) : std::nullopt;
    };

    SearchResult out;
    int lo = ask.lowest, hi = ask.highest;
    auto g_lo = g(lo), g_hi = g(hi);
    // Qualities whose rows fail or have no finite value (jxl's lowest, which
    // libjxl refuses; a lossless top's infinite PSNR) lie at the ends: the
    // span is narrowed to the last that work, by bisection too.
    // The working quality next to the failing ones, from `good` towards `bad`.
    auto last_good = [&](int good, int bad) {
        while (std::abs(bad - good) > 1) {
            const int mid = good + (bad - good) / 2;
            (g(mid) ? good : bad) = mid;
        }
        return good;
    };
    if (!g_lo && g_hi) {
        lo = last_good(hi, lo);
        g_lo = g(lo);
    } else if (g_lo && !g_hi) {
        hi = last_good(lo, hi);
        g_hi = g(hi);
    }
    if (!g_lo || !g_hi) {
        out.note = "not reached: no row from q" + std::to_string(lo) + " to q" + std::to_string(hi) +
                   " has a value";
        return out;
    }
    if (goal < std::min(*g_lo, *g_hi) || goal > std::max(*g_lo, *g_hi)) {
        const double a = sign * *g_lo, b = sign * *g_hi;
        out.note = "not reached: " + value_span(std::min(a, b), std::max(a, b)) + " " + ask.unit;
        return out;
    }
    // Bisection on a curve that should rise, down to the lowest quality that
    // reaches the goal: g(lo) < goal <= g(hi) (so that of a flat stretch on
    // the goal the lowest quality, the cheapest file, is found). Where the
    // whole span falls instead, the bracket is kept the other way round, and
    // the break is said below.
    const bool reversed = *g_lo > *g_hi;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        const auto v = g(mid);
        if (!v)
            break; // a failed row: keep the nearest of what was measured
        if ((*v < goal) != reversed)
            lo = mid;
        else
            hi = mid;
    }
    // The nearest of the qualities this search measured; on a tie the lower
    // quality, the cheaper file.
    std::sort(path.begin(), path.end());
    path.erase(std::unique(path.begin(), path.end()), path.end());
    std::optional<int> best;
    double best_gap = 0;
    for (const int q : path) {
        const auto v = at(q);
        if (!v)
            continue;
        const double gap = std::abs(*v - ask.target);
        if (!best || gap < best_gap) {
            best = q;
            best_gap = gap;
        }
    }
    out.quality = best;
    out.value = best ? *at(*best) : 0;
    // A break: two measured qualities whose values go the wrong way.
    for (std::size_t i = 1; i < path.size(); ++i) {
        const auto a = at(path[i - 1]), b = at(path[i]);
        if (a && b && sign * *b < sign * *a) {
            out.note = "not monotone: q" + std::to_string(path[i - 1]) + " gives " + short_number(*a) + " " +
                       ask.unit + ", q" + std::to_string(path[i]) + " " + short_number(*b) + " " + ask.unit +
                       "; kept the nearest of those measured";
            break;
        }
    }
    return out;
}

} // namespace tarvelon::lab
