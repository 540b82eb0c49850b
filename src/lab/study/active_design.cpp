/*
 * Turns a fit into a Gaussian belief and picks the pairs whose answers should tell most.
 * posterior() makes one covariance block per source; choose() then loops: difference() reads a
 * pair's mean and variance, information_gain() scores them, and fold_in() shrinks the block for
 * the winner before the next pick. A source image has value 0, no spread and block -1. Covariance
 * between blocks is not kept, so a pair must lie within one source, as candidate_pairs() sees to.
 */
#include "lab/study/active_design.hpp"

#include "lab/analysis/jnd/normal.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <set>

namespace tarvelon::lab::study {

namespace {

using jnd::jnd_z;

// Gauss–Hermite nodes and weights (∫ e^{−x²} f(x) dx ≈ Σ w f(x)) by
// Golub and Welsch: the eigenvalues of the Hermite polynomials' Jacobi
// matrix, the weights from the first components of its eigenvectors.
constexpr int hermite_nodes = 32;

struct Hermite {
    std::array<double, hermite_nodes> x{}, w{};
    Hermite()
    {
        Eigen::MatrixXd jacobi = Eigen::MatrixXd::Zero(hermite_nodes, hermite_nodes);
        for (int k = 1; k < hermite_nodes; ++k)
            jacobi(k, k - 1) = jacobi(k - 1, k) = std::sqrt(k / 2.0);
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(jacobi);
        for (int k = 0; k < hermite_nodes; ++k) {
            x[static_cast<std::size_t>(k)] = solver.eigenvalues()(k);
            // Eigen returns unit eigenvectors in columns, so the squares of row 0 sum to 1 and the
            // weights to sqrt(pi); the sign of v does not matter.
            const double v = solver.eigenvectors()(0, k);
            w[static_cast<std::size_t>(k)] = std::sqrt(std::numbers::pi) * v * v;
        }
    }
};

const Hermite& hermite()
{
    static const Hermite h;
    return h;
}

double entropy(double p)
{
    double h = 0;
    // The term at 0 or 1 is skipped, as 0 * log(0) would give NaN; its limit is 0. p = 0.5 gives
    // ln 2, about 0.693.
    if (p > 0)
        h -= p * std::log(p);
    if (p < 1)
        h -= (1 - p) * std::log1p(-p);
    return h;
}

// The answer's predictive probability of "a the more distorted".
double predictive(double mean, double variance)
{
    // The exact mean of normal_cdf(jnd_z * d) over d ~ N(mean, variance). A larger variance draws
    // the result to 0.5, and a mean of 0 gives 0.5 at any variance.
    return jnd::normal_cdf(jnd_z * mean / std::sqrt(1 + jnd_z * jnd_z * variance));
}

// One answer's Fisher information about a difference at its mean.
double answer_information(double mean)
{
    const double t = jnd_z * mean;
    const double p = jnd::normal_cdf(t);
    // Taken from the other tail and not as 1 - p, which would lose its digits once p is near 1.
    // Where a tail underflows to 0 the information tends to 0 as well.
    const double q = jnd::normal_cdf(-t);
    const double density = std::exp(-0.5 * t * t) / std::sqrt(2 * std::numbers::pi);
    if (p <= 0 || q <= 0)
        return 0;
    return jnd_z * jnd_z * density * density / (p * q);
}

// The pair's difference a − b under the posterior: its mean and variance.
std::pair<double, double> difference(const Posterior& post, const CandidatePair& c)
{
    const double mean = post.mean[c.a] - post.mean[c.b];
    double variance = 0;
    const int block = post.block[c.a] >= 0 ? post.block[c.a] : post.block[c.b];
    if (block < 0)
        return {mean, 0};
    const auto& cov = post.covariance[static_cast<std::size_t>(block)];
    const std::size_t n = post.size[static_cast<std::size_t>(block)];
    const int sa = post.block[c.a] >= 0 ? post.slot[c.a] : -1;
    const int sb = post.block[c.b] >= 0 ? post.slot[c.b] : -1;
    const auto at = [&](int i, int j) { return cov[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)]; };
    if (sa >= 0)
        variance += at(sa, sa);
    if (sb >= 0)
        variance += at(sb, sb);
    // With variances 4 and 4 and covariance 3 the difference has 4 + 4 - 6 = 2. Rounding after
    // several fold-ins may end just below 0, hence the clamp.
    if (sa >= 0 && sb >= 0)
        variance -= 2 * at(sa, sb);
    return {mean, std::max(variance, 0.0)};
}

// The posterior after one more answer to c, expected at the mean: a rank-one
// step of its precision (Sherman and Morrison), the mean kept.
void fold_in(Posterior& post, const CandidatePair& c)
{
    const int block = post.block[c.a] >= 0 ? post.block[c.a] : post.block[c.b];
    if (block < 0)
        return;
    auto& cov = post.covariance[static_cast<std::size_t>(block)];
    const std::size_t n = post.size[static_cast<std::size_t>(block)];
    const int sa = post.block[c.a] >= 0 ? post.slot[c.a] : -1;
    const int sb = post.block[c.b] >= 0 ? post.slot[c.b] : -1;
    // Complete before cov changes, because the update at the end overwrites the columns read here.
    std::vector<double> su(n, 0.0); // Σ·u, u = e_a − e_b
    for (std::size_t i = 0; i < n; ++i) {
        if (sa >= 0)
            su[i] += cov[i * n + static_cast<std::size_t>(sa)];
        if (sb >= 0)
            su[i] -= cov[i * n + static_cast<std::size_t>(sb)];
    }
    const double usu = (sa >= 0 ? su[static_cast<std::size_t>(sa)] : 0) - (sb >= 0 ? su[static_cast<std::size_t>(sb)] : 0);
    const double h = answer_information(post.mean[c.a] - post.mean[c.b]);
    // For a difference of variance 4 and h = 0.5, k is 0.5 / 3 and the variance falls to 4 - 16 /
    // 6 = 1.33, that is 4 / (1 + 0.5 * 4). An h of 0 changes nothing.
    const double k = h / (1 + h * usu);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            cov[i * n + j] -= k * su[i] * su[j];
}

} // namespace

double information_gain(double mean, double variance)
{
    const double before = entropy(predictive(mean, variance));
    const auto& gh = hermite();
    // Substituting d = mean + sqrt(2 * variance) * x turns the normal density into the e^(-x²) of
    // the nodes, with 1 / sqrt(pi) left over. At variance 0 all nodes fall on the mean and the
    // gain is 0.
    const double spread = std::sqrt(2 * std::max(variance, 0.0));
    double after = 0;
    for (std::size_t k = 0; k < gh.x.size(); ++k)
        after += gh.w[k] * entropy(jnd::normal_cdf(jnd_z * (mean + spread * gh.x[k])));
    after /= std::sqrt(std::numbers::pi);
    return std::max(0.0, before - after);
}

Posterior posterior(const jnd::Problem& problem, const jnd::Fit& fit, jnd::Answers answers, const DesignOptions& options)
{
    Posterior post;
    const std::size_t images = problem.images.size();
    post.mean.assign(images, 0.0);
    post.block.assign(images, -1);
    post.slot.assign(images, -1);
    std::map<std::size_t, int> block_of_source;
    for (std::size_t i = 0; i < images; ++i) {
        const jnd::Image& im = problem.images[i];
        if (im.is_source)
            continue;
        // The next free block number is the present count of blocks, so a block's number and its
        // entry in post.size stay in step.
        const auto [it, fresh] = block_of_source.try_emplace(im.source, static_cast<int>(post.size.size()));
        if (fresh)
            post.size.push_back(0);
        post.block[i] = it->second;
        post.slot[i] = static_cast<int>(post.size[static_cast<std::size_t>(it->second)]++);
        const auto& value = i < fit.jnd.size() ? fit.jnd[i] : std::nullopt;
        post.mean[i] = value ? *value : options.prior_mean;
    }
    std::vector<Eigen::MatrixXd> precision;
    // A prior_sd of 2 puts 0.25 on the diagonal. It makes the matrix invertible even for an image
    // without answers.
    for (const std::size_t n : post.size)
        precision.push_back(Eigen::MatrixXd::Identity(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n)) /
                            (options.prior_sd * options.prior_sd));
    if (fit.jnd.size() == images)
        for (const jnd::PairCurvature& pc : jnd::pair_curvatures(problem, fit, answers)) {
            const int block = post.block[pc.a] >= 0 ? post.block[pc.a] : post.block[pc.b];
            if (block < 0)
                continue;
            // Curvature c on a difference adds c * u * u^T: c on both diagonal places, -c off the
            // diagonal. Two images with prior 0.25 and c = 1 get [1.25, -1; -1, 1.25], and the
            // variance of their difference falls from 8 to 0.89. Against a source only the test
            // image's diagonal place changes.
            auto& p = precision[static_cast<std::size_t>(block)];
            const int sa = post.block[pc.a] >= 0 ? post.slot[pc.a] : -1;
            const int sb = post.block[pc.b] >= 0 ? post.slot[pc.b] : -1;
            if (sa >= 0)
                p(sa, sa) += pc.curvature;
            if (sb >= 0)
                p(sb, sb) += pc.curvature;
            if (sa >= 0 && sb >= 0) {
                p(sa, sb) -= pc.curvature;
                p(sb, sa) -= pc.curvature;
            }
        }
    for (const auto& p : precision) {
        const Eigen::MatrixXd cov = p.ldlt().solve(Eigen::MatrixXd::Identity(p.rows(), p.cols()));
        std::vector<double> flat(static_cast<std::size_t>(cov.size()));
        for (Eigen::Index i = 0; i < cov.rows(); ++i)
            for (Eigen::Index j = 0; j < cov.cols(); ++j)
                flat[static_cast<std::size_t>(i * cov.cols() + j)] = cov(i, j);
        post.covariance.push_back(std::move(flat));
    }
    return post;
}

std::vector<CandidatePair> candidate_pairs(const std::vector<jnd::Image>& images, const std::vector<double>& rates,
                                           const std::vector<CandidatePair>& planned, std::size_t neighbours)
{
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::vector<CandidatePair> out;
    const auto add = [&](std::uint32_t a, std::uint32_t b) {
        if (a == b || a >= images.size() || b >= images.size() || images[a].source != images[b].source)
            return;
        if (seen.insert({std::min(a, b), std::max(a, b)}).second)
            out.push_back({std::min(a, b), std::max(a, b)});
    };
    // The plan's pairs go in first, and their place matters: choose() breaks ties towards the
    // earlier candidate.
    for (const auto& p : planned)
        add(p.a, p.b);
    std::map<std::size_t, std::vector<std::uint32_t>> by_source;
    for (std::uint32_t i = 0; i < images.size(); ++i)
        by_source[images[i].source].push_back(i);
    const auto rate = [&](std::uint32_t i) {
        return images[i].is_source ? std::numeric_limits<double>::infinity() : i < rates.size() ? rates[i] : 0.0;
    };
    for (auto& [_, members] : by_source) {
        std::stable_sort(members.begin(), members.end(), [&](std::uint32_t x, std::uint32_t y) { return rate(x) > rate(y); });
        // Looking ahead is enough, as the earlier image has already added the pair behind. For S,
        // A, B, C by falling rate and 2 neighbours: S-A, S-B, A-B, A-C, B-C.
        for (std::size_t i = 0; i < members.size(); ++i)
            for (std::size_t k = 1; k <= neighbours && i + k < members.size(); ++k)
                add(members[i], members[i + k]);
    }
    return out;
}

std::vector<CandidatePair> choose(Posterior& post, const std::vector<CandidatePair>& candidates, std::size_t count,
                                  const DesignOptions& options, std::uint64_t round)
{
    std::mt19937_64 random(options.seed * 0x9e3779b97f4a7c15ULL + round);
    std::vector<bool> taken(candidates.size(), false);
    std::vector<CandidatePair> out;
    // The min keeps an untaken candidate in reach on each turn, so that scored has a first entry.
    // In the selective mode evaluated must be at least 1 for the same reason.
    while (out.size() < std::min(count, candidates.size())) {
        std::vector<std::size_t> scored;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (!taken[i])
                scored.push_back(i);
        if (options.selective && scored.size() > options.evaluated) {
            // A weighted draw without replacement (Efraimidis and Spirakis):
            // the largest ln(u) / w.
            std::vector<std::pair<double, std::size_t>> keys;
            for (const std::size_t i : scored) {
                const auto [m, v] = difference(post, candidates[i]);
                const double p = predictive(m, v);
                // The floor keeps the division by w finite for a pair whose answer is as good as
                // certain. At u = 0.5 a weight of 0.5 gives the key -1.39 and 0.05 gives -13.9, so
                // near-equal pairs tend to win.
                const double w = std::max(std::min(p, 1 - p), 1e-12);
                // The added half keeps u above 0 and its logarithm finite.
                const double u = (static_cast<double>(random() >> 11) + 0.5) * 0x1.0p-53;
                keys.push_back({std::log(u) / w, i});
            }
            std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(options.evaluated), keys.end(),
                              [](const auto& x, const auto& y) { return x.first > y.first || (x.first == y.first && x.second < y.second); });
            scored.clear();
            for (std::size_t k = 0; k < options.evaluated; ++k)
                scored.push_back(keys[k].second);
            // Back in index order, so a tie in gain goes to the lowest index as it does without
            // the draw.
            std::sort(scored.begin(), scored.end());
        }
        std::size_t best = scored.front();
        double best_gain = -1;
        for (const std::size_t i : scored) {
            const auto [m, v] = difference(post, candidates[i]);
            const double gain = information_gain(m, v);
            if (gain > best_gain) {
                best_gain = gain;
                best = i;
            }
        }
        taken[best] = true;
        out.push_back(candidates[best]);
        fold_in(post, candidates[best]);
    }
    return out;
}

} // namespace tarvelon::lab::study
