#include "lab/analysis/jnd/scale_fit.hpp"

#include "lab/analysis/jnd/normal.hpp"

#include "lab/analysis/jnd/nlopt_handle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace tarvelon::lab::jnd {
namespace {

// The boosted mapping's bounds: γ1 above 0 keeps it increasing; the upper
// bounds only keep a hopeless fit (answers that are noise) from wandering.
constexpr double gamma1_low = 0.05;
constexpr double gamma1_high = 20;
constexpr double gamma2_high = 5;
// Starting values this far inside their bounds: L-BFGS may give up at once
// on a start on a bound whose gradient points out of the box.
constexpr double inside = 1e-4;

// A compared pair of one source: its two sides as parameter indices (−1
// for the source itself, at 0), whether its answers were boosted through
// the mapping, and its counts: c of n judged side a the more distorted.
struct Pair {
    int a = -1;
    int b = -1;
    bool mapped = false;
    std::size_t group_a = 0;
    std::size_t group_b = 0;
    double c = 0;
    double n = 0;
};

// One source's problem in its own parameters: its images' values, then
// (joint fits) γ1 and γ2 of each of its groups with boosted answers.
struct SourceProblem {
    std::vector<std::uint32_t> images;      // parameter index -> image index
    std::vector<std::size_t> groups;        // mapping slot -> group
    std::map<std::size_t, std::size_t> slot_of_group;
    std::vector<Pair> plain;                // unmapped pairs: plain answers, or boosted alone
    std::vector<Pair> boosted;              // mapped pairs (joint fits)
    bool prior = true;

    [[nodiscard]] std::size_t parameters() const { return images.size() + 2 * groups.size(); }
};

// The value side x of a pair shows, and its derivatives by d and by the
// mapping's two coefficients.
struct Side {
    double value = 0;
    double by_d = 0;
    double by_g1 = 0;
    double by_g2 = 0;
    int d_index = -1;
    int g_index = -1;
};

Side side(const SourceProblem& sp, const double* x, int index, bool mapped, std::size_t group)
{
    Side s;
    if (index < 0)
        return s;
    const double d = x[index];
    s.d_index = index;
    if (!mapped) {
        s.value = d;
        s.by_d = 1;
        return s;
    }
    const auto slot = sp.slot_of_group.at(group);
    const int g = static_cast<int>(sp.images.size() + 2 * slot);
    const double g1 = x[g];
    const double g2 = x[g + 1];
    s.value = g1 * d + g2 * d * d;
    s.by_d = g1 + 2 * g2 * d;
    s.by_g1 = d;
    s.by_g2 = d * d;
    s.g_index = g;
    return s;
}

void add_side(double* grad, const Side& s, double by_delta)
{
    if (s.d_index < 0)
        return;
    grad[s.d_index] += by_delta * s.by_d;
    if (s.g_index >= 0) {
        grad[s.g_index] += by_delta * s.by_g1;
        grad[s.g_index + 1] += by_delta * s.by_g2;
    }
}

// The pairs' counts moved one vote inward where unanimous, as the prior
// scores them.
double inward(double c, double n)
{
    if (c <= 0)
        return std::min(1.0, n);
    if (c >= n)
        return std::max(n - 1, 0.0);
    return c;
}

// −ln(prior + 0.1) summed over the pairs of one set, each pair in both of
// its directions as the toolbox counts its comparison matrix, and its
// derivative by each pair's difference. Row +q is pair q's difference, row
// −q its negative; column +j pair j's counts (k', n), column −j (n − k', n).
// Row −q against column ±j is row +q against column ∓j, so two q × j
// halves, A (+q, +j) and B (+q, −j), hold the whole matrix; the columns +j
// and −j then hold the same values and share one normaliser, and the two
// rows of a pair have the same prior.
double prior_penalty(const std::vector<Pair>& pairs, const std::vector<double>& delta, std::vector<double>& by_delta)
{
    const std::size_t q = pairs.size();
    if (q == 0)
        return 0;
    std::vector<double> k(q), n(q);
    for (std::size_t i = 0; i < q; ++i) {
        k[i] = inward(pairs[i].c, pairs[i].n);
        n[i] = pairs[i].n;
    }
    std::vector<double> log_p(q), log_q(q), m_p(q), m_q(q);
    for (std::size_t r = 0; r < q; ++r) {
        const double t = jnd_z * delta[r];
        log_p[r] = log_normal_cdf(t);
        log_q[r] = log_normal_cdf(-t);
        m_p[r] = normal_mills(t);
        m_q[r] = normal_mills(-t);
    }
    // a[r][j], b[r][j]: row +r's log-likelihood of column ±j, then each
    // normalised over all 2q rows of its column.
    std::vector<double> a(q * q), b(q * q);
    for (std::size_t j = 0; j < q; ++j) {
        double top = -std::numeric_limits<double>::infinity();
        for (std::size_t r = 0; r < q; ++r) {
            const double la = k[j] * log_p[r] + (n[j] - k[j]) * log_q[r];
            const double lb = (n[j] - k[j]) * log_p[r] + k[j] * log_q[r];
            a[r * q + j] = la;
            b[r * q + j] = lb;
            top = std::max(top, std::max(la, lb));
        }
        double sum = 0;
        for (std::size_t r = 0; r < q; ++r) {
            a[r * q + j] = std::exp(a[r * q + j] - top);
            b[r * q + j] = std::exp(b[r * q + j] - top);
            sum += a[r * q + j] + b[r * q + j];
        }
        for (std::size_t r = 0; r < q; ++r) {
            a[r * q + j] /= sum;
            b[r * q + j] /= sum;
        }
    }
    std::vector<double> prior(q, 0.0);
    for (std::size_t r = 0; r < q; ++r)
        for (std::size_t j = 0; j < q; ++j)
            prior[r] += a[r * q + j] + b[r * q + j];
    // c[j] = Σ over the 2q rows of w / (prior + 0.1), the same for ±j.
    double penalty = 0;
    std::vector<double> c(q, 0.0);
    for (std::size_t r = 0; r < q; ++r) {
        penalty -= 2 * std::log(prior[r] + 0.1);
        const double inv = 1 / (prior[r] + 0.1);
        for (std::size_t j = 0; j < q; ++j)
            c[j] += (a[r * q + j] + b[r * q + j]) * inv;
    }
    // ∂/∂Δr: row +r gives −Σj (a·∂a + b·∂b)(1/(prior + 0.1) − c), with ∂a
    // and ∂b its log-likelihoods' derivatives by Δr; row −r, whose own
    // difference is −Δr, gives the same again (its values are b and a, their
    // derivatives by its difference −∂b and −∂a, and d(−Δr)/dΔr = −1).
    for (std::size_t r = 0; r < q; ++r) {
        const double inv = 1 / (prior[r] + 0.1);
        double g = 0;
        for (std::size_t j = 0; j < q; ++j) {
            const double da = jnd_z * (k[j] * m_p[r] - (n[j] - k[j]) * m_q[r]);
            const double db = jnd_z * ((n[j] - k[j]) * m_p[r] - k[j] * m_q[r]);
            g -= (a[r * q + j] * da + b[r * q + j] * db) * (inv - c[j]);
        }
        by_delta[r] += 2 * g;
    }
    return penalty;
}

// The negative log-likelihood of one set of pairs (plus the prior), adding
// its gradient into grad.
double set_objective(const SourceProblem& sp, const std::vector<Pair>& pairs, const double* x, double* grad)
{
    std::vector<double> delta(pairs.size());
    std::vector<Side> sa(pairs.size()), sb(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        sa[i] = side(sp, x, pairs[i].a, pairs[i].mapped, pairs[i].group_a);
        sb[i] = side(sp, x, pairs[i].b, pairs[i].mapped, pairs[i].group_b);
        delta[i] = sa[i].value - sb[i].value;
    }
    std::vector<double> by_delta(pairs.size(), 0.0);
    double f = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const double t = jnd_z * delta[i];
        f -= p.c * log_normal_cdf(t) + (p.n - p.c) * log_normal_cdf(-t);
        by_delta[i] -= jnd_z * (p.c * normal_mills(t) - (p.n - p.c) * normal_mills(-t));
    }
    if (sp.prior)
        f += prior_penalty(pairs, delta, by_delta);
    if (grad != nullptr)
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            add_side(grad, sa[i], by_delta[i]);
            add_side(grad, sb[i], -by_delta[i]);
        }
    return f;
}

double objective(unsigned n, const double* x, double* grad, void* data)
{
    const auto& sp = *static_cast<const SourceProblem*>(data);
    if (grad != nullptr)
        std::fill(grad, grad + n, 0.0);
    return set_objective(sp, sp.plain, x, grad) + set_objective(sp, sp.boosted, x, grad);
}

// L-BFGS within the bounds. It stops with a plain failure where its line
// search finds no step, as at a start that already is the optimum (a
// resample's fit started from the whole data's): the point it reached is
// then polished by the method of moving asymptotes, which needs no line
// search. A stop at the limits of rounding leaves the best point in x; any
// other failure (bad arguments, out of memory) is the program's.
void minimise(SourceProblem& sp, std::vector<double>& x, std::vector<double>& low, std::vector<double>& high)
{
    const auto n = static_cast<unsigned>(x.size());
    for (const nlopt_algorithm algorithm : {NLOPT_LD_LBFGS, NLOPT_LD_MMA}) {
        NloptHandle opt(nlopt_create(algorithm, n));
        nlopt_set_lower_bounds(opt.get(), low.data());
        nlopt_set_upper_bounds(opt.get(), high.data());
        nlopt_set_min_objective(opt.get(), objective, &sp);
        nlopt_set_ftol_rel(opt.get(), 1e-12);
        nlopt_set_xtol_abs1(opt.get(), 1e-9);
        nlopt_set_maxeval(opt.get(), 20000);
        double f = 0;
        const nlopt_result r = nlopt_optimize(opt.get(), x.data(), &f);
        if (r > 0 || r == NLOPT_ROUNDOFF_LIMITED)
            return;
        if (r != NLOPT_FAILURE)
            throw std::runtime_error("the scale's optimiser failed (NLopt status " + std::to_string(r) + ")");
    }
}

void check(const Problem& problem)
{
    for (const Answer& a : problem.answers) {
        if (a.left >= problem.images.size() || a.right >= problem.images.size() || a.left == a.right)
            throw std::invalid_argument("an answer names an image the problem does not have");
        if (problem.images[a.left].source != problem.images[a.right].source)
            throw std::invalid_argument("an answer compares images of two sources");
        for (const auto side : {a.left, a.right})
            if (!problem.images[side].is_source && problem.images[side].group >= problem.groups)
                throw std::invalid_argument("an image's group is out of range");
    }
}

// Without the prior an image's value is finite only when some answer holds
// it down: an image judged more distorted than it, at least once, that is
// itself held down, back to the source. The others run off to infinity on
// unanimous answers; their pairs are left out of the fit (in the limit they
// are certain and say nothing of the rest) and named.
std::vector<bool> held_down(const Problem& problem, std::size_t source,
                            const std::map<std::tuple<std::uint32_t, std::uint32_t, bool>, Pair>& counts)
{
    std::vector<bool> held(problem.images.size(), false);
    std::vector<std::uint32_t> todo;
    for (std::uint32_t im = 0; im < problem.images.size(); ++im)
        if (problem.images[im].is_source && problem.images[im].source == source) {
            held[im] = true;
            todo.push_back(im);
        }
    while (!todo.empty()) {
        const std::uint32_t u = todo.back();
        todo.pop_back();
        for (const auto& [key, p] : counts) {
            const auto [i, j, through] = key;
            // i judged more distorted than j at least once holds j down, and
            // the other way round.
            const std::uint32_t next = (i == u && p.c > 0) ? j : (j == u && p.c < p.n) ? i : u;
            if (next != u && !held[next]) {
                held[next] = true;
                todo.push_back(next);
            }
        }
    }
    return held;
}

Fit fit_from(const Problem& problem, const Options& options, const Fit* start)
{
    check(problem);
    const bool use_plain = options.answers != Answers::boosted;
    const bool use_boosted = options.answers != Answers::plain;
    const bool mapped = options.answers == Answers::joint;

    std::size_t sources = 0;
    for (const Image& im : problem.images)
        sources = std::max(sources, im.source + 1);
    // Each pair's counts, keyed by its images in order and its kind.
    std::vector<std::map<std::tuple<std::uint32_t, std::uint32_t, bool>, Pair>> counts(sources);
    for (const Answer& a : problem.answers) {
        if (a.boosted ? !use_boosted : !use_plain)
            continue;
        std::uint32_t i = a.left;
        std::uint32_t j = a.right;
        double vote = a.vote;
        if (i > j) {
            std::swap(i, j);
            vote = 1 - vote;
        }
        const bool through_mapping = a.boosted && mapped;
        Pair& p = counts[problem.images[a.left].source][{i, j, through_mapping}];
        p.mapped = through_mapping;
        p.c += vote;
        p.n += 1;
    }

    Fit result;
    result.jnd.assign(problem.images.size(), std::nullopt);
    result.mapping.assign(problem.groups, std::nullopt);
    for (std::size_t im = 0; im < problem.images.size(); ++im)
        if (problem.images[im].is_source)
            result.jnd[im] = 0.0;

    std::vector<int> param_of_image(problem.images.size(), -1);
    for (std::size_t s = 0; s < sources; ++s) {
        SourceProblem sp;
        sp.prior = options.prior;
        const std::vector<bool> held =
            options.prior ? std::vector<bool>(problem.images.size(), true) : held_down(problem, s, counts[s]);
        for (auto& [key, p] : counts[s]) {
            const auto [i, j, through] = key;
            if (!held[i] || !held[j]) {
                if (p.c <= 0 || p.c >= p.n)
                    result.unanimous.emplace_back(p.c <= 0 ? j : i, p.c <= 0 ? i : j);
                continue;
            }
            for (const auto im : {i, j})
                if (!problem.images[im].is_source && param_of_image[im] < 0) {
                    param_of_image[im] = static_cast<int>(sp.images.size());
                    sp.images.push_back(im);
                }
            p.a = param_of_image[i];
            p.b = param_of_image[j];
            if (through)
                for (const auto im : {i, j})
                    if (!problem.images[im].is_source && !sp.slot_of_group.contains(problem.images[im].group)) {
                        sp.slot_of_group[problem.images[im].group] = sp.groups.size();
                        sp.groups.push_back(problem.images[im].group);
                    }
            p.group_a = problem.images[i].group;
            p.group_b = problem.images[j].group;
            (through ? sp.boosted : sp.plain).push_back(p);
        }
        if (sp.images.empty())
            continue;
        // Their images first: a slot's index follows from the images' count.
        const std::size_t n = sp.parameters();
        std::vector<double> x(n), low(n), high(n);
        for (std::size_t k = 0; k < sp.images.size(); ++k) {
            low[k] = 0;
            high[k] = max_jnd;
            const auto& earlier = start != nullptr ? start->jnd[sp.images[k]] : std::nullopt;
            x[k] = earlier ? std::clamp(*earlier, inside, max_jnd - inside) : 1.0;
        }
        for (std::size_t slot = 0; slot < sp.groups.size(); ++slot) {
            const std::size_t k = sp.images.size() + 2 * slot;
            low[k] = gamma1_low;
            high[k] = gamma1_high;
            low[k + 1] = 0;
            high[k + 1] = gamma2_high;
            const auto& earlier = start != nullptr ? start->mapping[sp.groups[slot]] : std::nullopt;
            x[k] = earlier ? std::clamp(earlier->first, gamma1_low + inside, gamma1_high - inside) : 1.0;
            x[k + 1] = earlier ? std::clamp(earlier->second, inside, gamma2_high - inside) : inside;
        }
        minimise(sp, x, low, high);
        // The likelihood alone, without the prior.
        sp.prior = false;
        result.log_likelihood -= objective(static_cast<unsigned>(n), x.data(), nullptr, &sp);

        for (std::size_t k = 0; k < sp.images.size(); ++k)
            result.jnd[sp.images[k]] = x[k];
        for (std::size_t slot = 0; slot < sp.groups.size(); ++slot) {
            const std::size_t k = sp.images.size() + 2 * slot;
            result.mapping[sp.groups[slot]] = std::pair{x[k], x[k + 1]};
        }
    }
    return result;
}

} // namespace

Fit fit(const Problem& problem, const Options& options)
{
    return fit_from(problem, options, nullptr);
}

Fit fit(const Problem& problem, const Options& options, const Fit& start)
{
    return fit_from(problem, options, &start);
}

std::optional<double> answer_log_likelihood(const Problem& problem, const Fit& fit, Answers answers, const Answer& a)
{
    if (a.boosted ? answers == Answers::plain : answers == Answers::boosted)
        return std::nullopt;
    const auto value = [&](std::uint32_t im) -> std::optional<double> {
        const auto d = fit.jnd[im];
        if (!d || !a.boosted || answers != Answers::joint || problem.images[im].is_source)
            return d;
        const auto& m = fit.mapping[problem.images[im].group];
        if (!m)
            return std::nullopt;
        return m->first * *d + m->second * *d * *d;
    };
    const auto l = value(a.left);
    const auto r = value(a.right);
    if (!l || !r)
        return std::nullopt;
    const double t = jnd_z * (*l - *r);
    return a.vote * log_normal_cdf(t) + (1 - a.vote) * log_normal_cdf(-t);
}

std::vector<PairCurvature> pair_curvatures(const Problem& problem, const Fit& fit, Answers answers)
{
    if (answers == Answers::joint)
        throw std::invalid_argument("a pair's curvature is of plain or boosted answers read alone");
    check(problem);
    // Each pair's counts: c of n judged the lower-indexed image the more distorted.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<double, double>> counts;
    for (const Answer& a : problem.answers) {
        if (a.boosted != (answers == Answers::boosted))
            continue;
        const bool in_order = a.left < a.right;
        auto& [c, n] = counts[{std::min(a.left, a.right), std::max(a.left, a.right)}];
        c += in_order ? a.vote : 1 - a.vote;
        n += 1;
    }
    std::vector<PairCurvature> out;
    for (const auto& [key, cn] : counts) {
        const auto& da = fit.jnd[key.first];
        const auto& db = fit.jnd[key.second];
        if (!da || !db)
            continue;
        // d²/dt² of −[c·ln Φ(t) + (n − c)·ln Φ(−t)] with t = z·Δ: ln Φ's
        // second derivative is −m(t)·(t + m(t)), m = φ/Φ.
        const double t = jnd_z * (*da - *db);
        const double mp = normal_mills(t);
        const double mq = normal_mills(-t);
        const double h = cn.first * mp * (t + mp) + (cn.second - cn.first) * mq * (mq - t);
        out.push_back({key.first, key.second, jnd_z * jnd_z * h});
    }
    return out;
}

double plain_of_boosted(double b, double gamma1, double gamma2)
{
    if (b <= 0)
        return 0;
    if (gamma2 <= 0)
        return b / gamma1;
    // The positive root, in the form that keeps its digits when γ2 is small.
    return 2 * b / (gamma1 + std::sqrt(gamma1 * gamma1 + 4 * gamma2 * b));
}

} // namespace tarvelon::lab::jnd
