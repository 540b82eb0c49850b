/*
 * Turns a study's answers into JND values per image, with intervals, and writes them out as CSV,
 * JSON or text. compute_scales reads the input, scores the observers, reads the input again
 * without the flagged ones if asked to, and then fits the plain, boosted and joint answers in
 * turn. The joint values are also held against the image metrics. The output functions only format
 * the finished Scales. Its rows refer to images by their index in s.input.images, so rows and
 * input belong together.
 */
#include "lab/study/scales.hpp"

#include "lab/analysis/stats/aggregates.hpp"
#include "lab/results/columns.hpp"
#include "lab/results/results.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tarvelon::lab::study {

namespace {

// The order in which the fits run, and so the order of the rows: all plain ones, then boosted,
// then joint.
constexpr jnd::Answers kinds[] = {jnd::Answers::plain, jnd::Answers::boosted, jnd::Answers::joint};

// The metric columns a scale is held against, as the rows name them
// (Butteraugli by its 3-norm, as the charts and BD take it).
constexpr const char* metric_columns[] = {"psnr",     "ssim",       "msssim",   "butteraugli_3norm",
                                          "ssimulacra2", "psnr_y", "psnr_yuv", "ciede2000"};

using results_columns::fixed;

// A missing number gives an empty CSV field, not a 0. A present one is rounded to a whole number,
// so 49.6 becomes "50".
std::string level_of(const ScaleImage& im, const char* column)
{
    const auto it = im.numbers.find(column);
    if (it == im.numbers.end())
        return "";
    return std::to_string(static_cast<long long>(std::llround(it->second)));
}

// P(|X − n/2| >= |k − n/2|) for X of n fair coins.
double binomial_two_sided(std::size_t k, std::size_t n)
{
    // The distribution is symmetric, so only the upper tail is summed and then doubled. For k = 1
    // of n = 10, far is 9, the tail is (10 + 1) / 1024, about 0.0107, and the result about 0.0215.
    const std::size_t far = std::max(k, n - k);
    double tail = 0;
    // Each term is n! / (x! (n - x)! 2^n), taken through logarithms because the factorials and the
    // power overflow a double for large n although the term itself is at most 1.
    for (std::size_t x = far; x <= n; ++x)
        tail += std::exp(std::lgamma(static_cast<double>(n) + 1) - std::lgamma(static_cast<double>(x) + 1) -
                         std::lgamma(static_cast<double>(n - x) + 1) - static_cast<double>(n) * std::log(2.0));
    // When k is half of n, the middle term is in both tails and doubling passes 1: k = 1 of 2
    // gives a tail of 0.75, and 1.5 is cut to 1.
    return std::min(1.0, 2 * tail);
}

// Two rules, either of which flags an observer. The pwcmp rule: each
// observer's mean log-likelihood a trial under the scale fitted without that
// observer, against the observers' quartiles: it finds answers at odds with
// the others'. The bias questions' sides: an observer who picks one side of
// identical images far more often than a coin would (the batches' screening
// scores a side answer alike, whichever it is) leans on the comparisons too.
std::vector<ObserverScore> screen_observers(const ScaleInput& in, const ScaleOptions& o)
{
    // k is the problem's observer index throughout, so the scores line up with in.bias_sided,
    // in.bias_left and the observer field of each answer.
    std::vector<ObserverScore> out(in.observers.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k].participant = in.observers[k];
    for (const jnd::Answer& a : in.problem.answers)
        ++out[a.observer].answers;
    const jnd::Options options{jnd::Answers::joint, o.prior};
    for (std::size_t k = 0; k < out.size(); ++k) {
        // The copy drops observer k's answers but keeps every image, so image indices mean the
        // same in rest, in f and in in.problem. That lets the fit made without k score k's
        // answers, taken from the full problem below. The price is one whole fit per observer.
        jnd::Problem rest = in.problem;
        std::erase_if(rest.answers, [&](const jnd::Answer& a) { return a.observer == k; });
        const jnd::Fit f = jnd::fit(rest, options);
        double sum = 0;
        std::size_t n = 0;
        for (const jnd::Answer& a : in.problem.answers)
            if (a.observer == k)
                if (const auto l = jnd::answer_log_likelihood(in.problem, f, jnd::Answers::joint, a)) {
                    sum += *l;
                    ++n;
                }
        // Answers without a likelihood were left out of both sum and n. An observer with none at
        // all keeps an empty score and takes no part in the quartiles.
        if (n > 0)
            out[k].log_likelihood = sum / static_cast<double>(n);
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k].bias_sided = in.bias_sided[k];
        out[k].bias_left = in.bias_left[k];
        if (in.bias_sided[k] > 0) {
            out[k].side_p = binomial_two_sided(in.bias_left[k], in.bias_sided[k]);
            // The smallest p that n sided answers can reach is 2 / 2^n, so four answers all on one
            // side still give 0.125. The quartile rule below can add a flag but does not take this
            // one away.
            out[k].flagged = *out[k].side_p < o.side_p;
        }
    }
    std::vector<double> values;
    for (const auto& s : out)
        if (s.log_likelihood)
            values.push_back(*s.log_likelihood);
    const auto q1 = stats::percentile(values, 0.25);
    const auto q3 = stats::percentile(values, 0.75);
    // With fewer than four scores, or with equal quartiles, which would make the divisor below
    // zero, this rule is skipped: outlier stays empty and the bias questions alone decide.
    if (values.size() >= 4 && q1 && q3 && *q3 > *q1)
        for (auto& s : out)
            if (s.log_likelihood) {
                // The distance below the first quartile, in interquartile ranges. With quartiles
                // of -0.6 and -0.5, a mean of -0.8 gives 0.2 / 0.1 = 2. A score above the first
                // quartile comes out negative.
                s.outlier = (*q1 - *s.log_likelihood) / (*q3 - *q1);
                s.flagged = s.flagged || *s.outlier > o.outlier_cutoff;
            }
    return out;
}

std::string image_name(const ScaleImage& im)
{
    return im.picture + " " + im.setting;
}

// Appends one entry to s.metrics for each name in metric_columns, even when no image has that
// metric, and one to s.tests for each unordered pair, so 8 metrics make 28 tests. joint must be
// indexed like s.input.images. Sources and images without a joint value are passed over.
void agreements(Scales& s, const std::vector<std::optional<double>>& joint, std::uint64_t seed, std::size_t resamples)
{
    struct Column {
        std::string name;
        std::vector<double> metric, scale;
        // Image indices in ascending order, parallel to metric and scale; the pair tests below use
        // them to match two metrics that cover different images.
        std::vector<std::size_t> images;
    };
    std::vector<Column> columns;
    for (const char* name : metric_columns) {
        Column c{name, {}, {}, {}};
        for (std::size_t i = 0; i < s.input.images.size(); ++i) {
            if (s.input.problem.images[i].is_source || !joint[i])
                continue;
            const auto it = s.input.images[i].numbers.find(name);
            if (it == s.input.images[i].numbers.end() || !std::isfinite(it->second))
                continue;
            c.metric.push_back(it->second);
            c.scale.push_back(*joint[i]);
            c.images.push_back(i);
        }
        MetricAgreement m{name, {}, ""};
        if (c.metric.empty())
            m.note = "no scaled image has " + c.name;
        else {
            m.agreement = jnd::agreement(c.metric, c.scale, resamples, seed);
            // The entry is kept even without a rank correlation, and the note tells the reader why
            // its figure is empty.
            if (!m.agreement.srocc)
                m.note = std::to_string(c.metric.size()) + " scaled images with " + c.name + ": too few, or all alike";
        }
        s.metrics.push_back(std::move(m));
        columns.push_back(std::move(c));
    }
    // Each pair of metrics over the images both have, their rank correlations
    // oriented so that each grows with the scale.
    for (std::size_t a = 0; a < columns.size(); ++a)
        for (std::size_t b = a + 1; b < columns.size(); ++b) {
            std::vector<double> ma, mb, sc;
            for (std::size_t i = 0; i < columns[a].images.size(); ++i) {
                // The same image can sit at different positions in the two columns. If a covers
                // images 0, 1 and 3 and b only 1 and 3, image 3 is at position 2 in a and 1 in b.
                const auto at = std::find(columns[b].images.begin(), columns[b].images.end(), columns[a].images[i]);
                if (at == columns[b].images.end())
                    continue;
                ma.push_back(columns[a].metric[i]);
                mb.push_back(columns[b].metric[static_cast<std::size_t>(at - columns[b].images.begin())]);
                sc.push_back(columns[a].scale[i]);
            }
            // All three are taken over the shared images, as the test needs them from one sample,
            // so r1 and r2 can differ from the figures in s.metrics.
            const auto r1 = jnd::spearman(ma, sc);
            const auto r2 = jnd::spearman(mb, sc);
            const auto r12 = jnd::spearman(ma, mb);
            MetricTest t{columns[a].name, columns[b].name, std::nullopt, ""};
            if (!r1 || !r2 || !r12)
                t.note = std::to_string(ma.size()) + " images both have: too few, or one side all alike";
            else if (std::abs(*r1) >= 1 || std::abs(*r2) >= 1 || std::abs(*r12) >= 1)
                // Fisher's z of a perfect correlation is infinite.
                t.note = std::abs(*r12) >= 1 ? "the two rank the images alike" : "a rank correlation of 1: no test";
            else {
                // Some metrics fall as distortion grows, and their negative sign must not count as
                // weaker agreement. Turning a metric round also turns its correlation with the
                // other one, so r12 takes both signs: -0.9, 0.8 and -0.7 enter the test as 0.9,
                // 0.8 and 0.7.
                const double sa = *r1 < 0 ? -1 : 1, sb = *r2 < 0 ? -1 : 1;
                t.test = jnd::meng_rosenthal_rubin(sa * *r1, sb * *r2, sa * sb * *r12, ma.size());
            }
            s.tests.push_back(std::move(t));
        }
}

// An empty value is written as null, so the key is present either way.
nlohmann::ordered_json optional_number(const std::optional<double>& v)
{
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

} // namespace

const char* answers_name(jnd::Answers a)
{
    // There is no default case, so compilers that check switches over enums can point out a value
    // added later. The return after the switch covers values outside the enum.
    switch (a) {
    case jnd::Answers::plain:
        return "plain";
    case jnd::Answers::boosted:
        return "boosted";
    case jnd::Answers::joint:
        return "joint";
    }
    return "";
}

Scales compute_scales(Db& db, const ScaleOptions& o)
{
    Scales s;
    s.input = read_scale_input(db, o.cutoff);
    // Checked before the screening, which would otherwise run its fits on nothing.
    if (s.input.problem.answers.empty())
        throw std::runtime_error("no comparison answered in a kept batch: nothing to scale (" +
                                 std::to_string(s.input.batches_rejected) + " batches rejected)");
    s.observers = screen_observers(s.input, o);
    if (o.drop_outliers) {
        std::set<std::int64_t> dropped;
        for (const auto& ob : s.observers)
            if (ob.flagged)
                dropped.insert(ob.participant);
        for (auto& ob : s.observers)
            ob.dropped = ob.flagged;
        // A new read, not a filter, makes the observer indices dense again. s.observers keeps the
        // first read's order with the dropped observers in it, so from here on the two are matched
        // by participant, not by index: after dropping the second of three, the third is at 2 in
        // s.observers but at 1 in s.input.observers. The batch counts still include the dropped
        // observers' batches, because the tally is taken without regard to left_out.
        if (!dropped.empty())
            s.input = read_scale_input(db, o.cutoff, dropped);
    }
    const jnd::Problem& p = s.input.problem;
    std::vector<std::optional<double>> joint;
    for (const jnd::Answers kind : kinds) {
        const jnd::Options options{kind, o.prior};
        const jnd::Fit f = jnd::fit(p, options);
        const auto ci = jnd::intervals(p, options, f, o.intervals);
        for (const auto& [a, b] : f.unanimous)
            s.notes.push_back(std::string(answers_name(kind)) + ": every answer judged " + image_name(s.input.images[a]) +
                              " more distorted than " + image_name(s.input.images[b]) +
                              ": without the prior its value is unbounded");
        for (std::size_t i = 0; i < p.images.size(); ++i) {
            if (p.images[i].is_source)
                continue;
            // The interval is taken over only together with a value, so no row has bounds without
            // a jnd.
            ScaleRow row{i, kind, f.jnd[i], f.jnd[i] ? ci[i] : std::nullopt, 0, ""};
            // An image's answers count whichever side it stood on. The plain row takes those with
            // boosted false, the boosted row those with it true, and the joint row both, so its
            // count is the sum of the other two.
            for (const jnd::Answer& a : p.answers)
                if ((a.left == i || a.right == i) &&
                    (kind == jnd::Answers::joint || a.boosted == (kind == jnd::Answers::boosted)))
                    ++row.count;
            // Only the first reason that applies is written, the most basic one first: an image
            // nobody answered about may well lack a value and an interval too.
            if (row.count == 0)
                row.note = "no answer";
            else if (!row.jnd)
                row.note = "unbounded without the prior";
            else if (!row.interval)
                row.note = "too few resamples reach it for an interval";
            s.rows.push_back(std::move(row));
        }
        // Kept for the metrics below; f.jnd is indexed by image, as agreements expects.
        if (kind == jnd::Answers::joint)
            joint = f.jnd;
    }
    // Uses the seed and the number of resamples of the JND intervals, so one set of options
    // governs both kinds of interval.
    if (o.metrics)
        agreements(s, joint, o.intervals.seed, o.intervals.resamples);
    return s;
}

std::string scales_csv(const Scales& s)
{
    // The header and the row expression below list the columns separately and must change
    // together. Missing values become empty fields, so they cannot be mistaken for 0 JND.
    std::string out = "picture,codec,setting,quality,factor,answers,jnd,jnd_low,jnd_high,count,note\n";
    for (const ScaleRow& r : s.rows) {
        const ScaleImage& im = s.input.images[r.image];
        out += csv_field(im.picture) + "," + csv_field(im.codec) + "," + csv_field(im.setting) + "," +
               level_of(im, "quality") + "," + level_of(im, "factor") + "," + answers_name(r.answers) + "," +
               (r.jnd ? fixed(*r.jnd, 6) : "") + "," + (r.interval ? fixed(r.interval->low, 6) : "") + "," +
               (r.interval ? fixed(r.interval->high, 6) : "") + "," + std::to_string(r.count) + "," + csv_field(r.note) +
               "\n";
    }
    return out;
}

std::string scales_json(const Scales& s)
{
    using J = nlohmann::ordered_json;
    // An explicit array, because a default-constructed value is null and would be written as null,
    // not [], when there are no rows.
    J rows = J::array();
    for (const ScaleRow& r : s.rows) {
        const ScaleImage& im = s.input.images[r.image];
        J row = {{"picture", im.picture}, {"codec", im.codec}, {"setting", im.setting}};
        // A level the image lacks leaves its key out, whereas a missing jnd below is written as
        // null.
        for (const char* level : {"quality", "factor"})
            if (const auto it = im.numbers.find(level); it != im.numbers.end())
                row[level] = std::llround(it->second);
        row["answers"] = answers_name(r.answers);
        row["jnd"] = optional_number(r.jnd);
        row["jnd_low"] = r.interval ? J(r.interval->low) : J(nullptr);
        row["jnd_high"] = r.interval ? J(r.interval->high) : J(nullptr);
        row["count"] = r.count;
        row["note"] = r.note;
        rows.push_back(std::move(row));
    }
    J observers = J::array();
    for (const auto& o : s.observers)
        observers.push_back({{"participant", o.participant},
                             {"answers", o.answers},
                             {"log_likelihood", optional_number(o.log_likelihood)},
                             {"outlier", optional_number(o.outlier)},
                             {"bias_sided", o.bias_sided},
                             {"bias_left", o.bias_left},
                             {"side_p", optional_number(o.side_p)},
                             {"dropped", o.dropped},
                             {"flagged", o.flagged}});
    J metrics = J::array();
    for (const auto& m : s.metrics) {
        J row = {{"metric", m.metric}, {"images", m.agreement.images}};
        // Each name yields three keys, such as srocc, srocc_low and srocc_high. A correlation can
        // be there without an interval, so the bounds are tested separately from the value.
        const std::pair<const char*, const std::optional<jnd::Correlation>*> figures[] = {
            {"srocc", &m.agreement.srocc}, {"krocc", &m.agreement.krocc}, {"plcc", &m.agreement.plcc}};
        for (const auto& [name, c] : figures) {
            row[name] = *c ? J((*c)->value) : J(nullptr);
            row[std::string(name) + "_low"] = *c && (*c)->interval ? J((*c)->interval->low) : J(nullptr);
            row[std::string(name) + "_high"] = *c && (*c)->interval ? J((*c)->interval->high) : J(nullptr);
        }
        row["note"] = m.note;
        metrics.push_back(std::move(row));
    }
    J tests = J::array();
    for (const auto& t : s.tests)
        tests.push_back({{"first", t.first},
                         {"second", t.second},
                         {"z", t.test ? J(t.test->z) : J(nullptr)},
                         {"p", t.test ? J(t.test->p) : J(nullptr)},
                         {"note", t.note}});
    J out = {{"scales", rows},     {"observers", observers},
             {"notes", s.notes},   {"batches_kept", s.input.batches_kept},
             {"batches_rejected", s.input.batches_rejected}, {"metrics", metrics},
             {"tests", tests}};
    // The ordered type keeps keys in the order they were inserted, and an indent of 1 puts each
    // entry on its own line.
    return out.dump(1) + "\n";
}

std::string scales_text(const Scales& s)
{
    std::string out;
    char line[512];
    // The field widths are repeated in the row format below, so a change to one belongs in the
    // other as well.
    std::snprintf(line, sizeof line, "%-24s %-28s %-8s %9s %21s %6s\n", "picture", "setting", "answers", "JND",
                  "95 % interval", "count");
    out += line;
    for (const ScaleRow& r : s.rows) {
        const ScaleImage& im = s.input.images[r.image];
        const std::string value = r.jnd ? fixed(*r.jnd, 3) : "";
        const std::string ci = r.interval ? fixed(r.interval->low, 3) + " – " + fixed(r.interval->high, 3) : "";
        std::snprintf(line, sizeof line, "%-24s %-28s %-8s %9s %21s %6zu%s%s\n", im.picture.c_str(), im.setting.c_str(),
                      answers_name(r.answers), value.c_str(), ci.c_str(), r.count, r.note.empty() ? "" : "  ",
                      r.note.c_str());
        out += line;
    }
    std::size_t flagged = 0;
    for (const auto& o : s.observers)
        flagged += o.flagged;
    // The first figure counts the comparisons behind the final fits, without bias questions. The
    // observers are all those screened, dropped ones among them.
    out += std::to_string(s.input.problem.answers.size()) + " answers of " + std::to_string(s.observers.size()) +
           " observers in " + std::to_string(s.input.batches_kept) + " kept batches (" +
           std::to_string(s.input.batches_rejected) + " rejected); " + std::to_string(flagged) +
           " observers flagged as outliers\n";
    for (const std::string& n : s.notes)
        out += n + "\n";
    return out;
}

std::string metrics_text(const Scales& s)
{
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%-18s %6s %24s %24s %24s\n", "metric", "images", "SROCC", "KROCC",
                  "PLCC (logistic)");
    out += line;
    // Gives text like "0.912 (0.880 – 0.940)", only the value when there is no interval, and an
    // empty string, which leaves the column blank, when there is no correlation.
    const auto figure = [](const std::optional<jnd::Correlation>& c) {
        if (!c)
            return std::string();
        return fixed(c->value, 3) +
               (c->interval ? " (" + fixed(c->interval->low, 3) + " – " + fixed(c->interval->high, 3) + ")" : "");
    };
    for (const auto& m : s.metrics) {
        std::snprintf(line, sizeof line, "%-18s %6zu %24s %24s %24s%s%s\n", m.metric.c_str(), m.agreement.images,
                      figure(m.agreement.srocc).c_str(), figure(m.agreement.krocc).c_str(),
                      figure(m.agreement.plcc).c_str(), m.note.empty() ? "" : "  ", m.note.c_str());
        out += line;
    }
    // Pairs without a test are passed over here; scales_json writes them with their note.
    for (const auto& t : s.tests)
        if (t.test) {
            std::snprintf(line, sizeof line, "%s against %s: z %.3f, p %.4f\n", t.first.c_str(), t.second.c_str(),
                          t.test->z, t.test->p);
            out += line;
        }
    return out;
}

} // namespace tarvelon::lab::study
