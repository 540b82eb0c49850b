/*
 * Turns a lab run's result rows into a table of Bjøntegaard deltas against one anchor curve, and
 * writes that table as text, CSV or JSON. table() checks the input, groups the rows into curves
 * with points per picture, and hands anchor and test points to bd_rate and bd_metric. Each curve
 * other than the anchor yields its picture rows, then a row with the mean of their deltas and its
 * spread, then a row computed from the curves' mean points. Where a delta has no value its note
 * travels with the row, and the three writers show an empty cell or null beside that reason. The
 * writers do no curve arithmetic of their own, so they agree up to their rounding.
 */
#include "lab/analysis/bd/bd_table.hpp"

#include "lab/analysis/stats/aggregates.hpp"
#include "lab/analysis/summary.hpp"
#include "lab/json/json.hpp"
#include "lab/metrics/metric_set.hpp"
#include "lab/results/results.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace tarvelon::lab::bd {

namespace {

// Butteraugli's 3-norm, as the RD charts draw it: the largest distance over
// the picture follows one worst spot and is a poor basis for a curve.
const std::vector<Metric>& metrics()
{
    // Each entry gives the name parse_metric matches, the results column the values are read from,
    // and whether lower is better. The first two can differ: butteraugli reads butteraugli_3norm.
    // The last flag reaches bd_rate and bd_metric, which negate the quality axis for it, so a
    // wrong flag would make a good curve fail as not monotone. metric_names() lists the names in
    // this order.
    static const std::vector<Metric> m{
        {"psnr", "psnr", false},
        {"ssim", "ssim", false},
        {"msssim", "msssim", false},
        {"butteraugli", "butteraugli_3norm", true},
        {"ssimulacra2", "ssimulacra2", false},
        {"psnr_y", "psnr_y", false},
        {"psnr_yuv", "psnr_yuv", false},
        {"ciede2000", "ciede2000", true},
        // A subjective study's joint scale (results/jnd_columns.hpp).
        {"jnd", "jnd", true},
    };
    return m;
}

// Each curve's points per picture, curves and pictures in the order first
// seen.
struct Curve {
    std::string name;
    // Keeps the first-seen order, which the map, sorted by name, does not. Each name here also has
    // an entry in points, possibly an empty one, so table() can use at() on it.
    std::vector<std::string> pictures;
    std::map<std::string, std::vector<Point>> points;
};

std::vector<Curve> curves_of(const results::Results& r, const std::string& column)
{
    std::vector<Curve> curves;
    for (const results::Record& rec : r.rows) {
        // A row without a key belongs to no curve or picture and is passed over.
        const auto k = summary::key_of(rec);
        if (!k)
            continue;
        auto c =
            std::find_if(curves.begin(), curves.end(), [&](const Curve& x) { return x.name == k->curve; });
        // The new curve may reallocate the vector and invalidate c, so c is taken again after the
        // push.
        if (c == curves.end()) {
            curves.push_back({k->curve, {}, {}});
            c = curves.end() - 1;
        }
        // The picture is registered before its row is judged. A picture whose rows all failed thus
        // keeps an empty point list and still gets a table row, whose note says the test curve has
        // 0 points, fewer than 4; it would otherwise vanish and the mean would quietly cover fewer
        // pictures.
        if (!c->points.contains(k->picture)) {
            c->pictures.push_back(k->picture);
            c->points[k->picture];
        }
        // A failed row and a point without a finite value (a lossless row's
        // infinite PSNR) are not on the curve.
        const auto rate = summary::finite(rec, "rate_bpp");
        const auto q = summary::finite(rec, column);
        if (!k->failed && rate && q)
            c->points[k->picture].push_back({*rate, *q});
    }
    return curves;
}

// The points of one curve's mean rows, looked up by column position in the summary. A mean row
// lacking either the rate or the metric adds no point, and an unknown metric column gives an empty
// list, which the delta functions answer with a note about too few points.
std::vector<Point> mean_points(const summary::Summary& s, const std::string& curve, const std::string& column)
{
    const auto at = [&](const std::string& c) {
        return std::find(s.columns.begin(), s.columns.end(), c) - s.columns.begin();
    };
    const auto rate = at("rate_bpp"), q = at(column);
    std::vector<Point> p;
    // An index equal to the size means that the column was not found, so means[q] must not be
    // read.
    if (static_cast<std::size_t>(q) == s.columns.size())
        return p;
    for (const summary::MeanRow& m : s.rows)
        if (m.curve == curve && m.means[rate] && m.means[q])
            p.push_back({*m.means[rate], *m.means[q]});
    return p;
}

const std::string too_extreme = "the pictures' values are too extreme for the arithmetic";

// The mean of the pictures' deltas; none when a picture has none.
Delta mean_of(const std::vector<const Delta*>& ds)
{
    std::size_t missing = 0;
    double sum = 0;
    for (const Delta* d : ds) {
        if (d->value)
            sum += *d->value;
        else
            ++missing;
    }
    // Tested before the division, which would be 0 / 0 here.
    if (ds.empty())
        return {std::nullopt, "no pictures"};
    if (missing)
        return {std::nullopt,
                std::to_string(missing) + " of " + std::to_string(ds.size()) +
                    (missing == 1 ? " pictures has no value" : " pictures have no value")};
    // Finite values whose sum overflows a double (per-picture BD-rates near
    // 1e308 %) have no mean to print.
    const double mean = sum / static_cast<double>(ds.size());
    if (!std::isfinite(mean))
        return {std::nullopt, "no finite value: " + too_extreme};
    return {mean, ""};
}

// The median and interval of the pictures' values, when every picture has
// one (as the mean); either is none where its arithmetic overflows, and
// `overflowed` then names it.
Spread spread_of(const std::vector<const Delta*>& ds, std::size_t resamples, const char* what,
                 std::vector<std::string>& overflowed)
{
    std::vector<double> v;
    for (const Delta* d : ds) {
        // One picture without a value leaves both median and interval empty. Nothing is added to
        // overflowed, since the mean's own note already counts the missing pictures.
        if (!d->value)
            return {};
        v.push_back(*d->value);
    }
    Spread s{stats::median(v), stats::mean_interval(v, resamples)};
    if (s.median && !std::isfinite(*s.median)) {
        s.median.reset();
        overflowed.push_back(std::string(what) + " median");
    }
    // An interval needs both ends: if one is not finite, the whole interval is dropped.
    if (s.interval && !(std::isfinite(s.interval->low) && std::isfinite(s.interval->high))) {
        s.interval.reset();
        overflowed.push_back(std::string(what) + " interval");
    }
    return s;
}

// The mean's row gets the spread of the pictures' values.
void add_spread(TableRow& mean, const std::vector<const Delta*>& rates,
                const std::vector<const Delta*>& metrics, std::size_t resamples)
{
    // Counts are taken over the pictures that have a BD-rate, even when the mean itself has none.
    // Rates of −3, +1 and no value give counted 2 and wins 1; a rate of exactly 0 is counted but
    // is no win.
    for (const Delta* d : rates)
        if (d->value) {
            ++mean.counted;
            mean.wins += *d->value < 0;
        }
    std::vector<std::string> overflowed;
    mean.rate_spread = spread_of(rates, resamples, "BD-rate", overflowed);
    mean.metric_spread = spread_of(metrics, resamples, "BD-metric", overflowed);
    // The shortage of pictures is explained just where there is a mean to put an interval around
    // and resampling was asked for. Otherwise the note would add a second reason to a row that
    // already says why it is empty.
    const bool some_mean = mean.rate.value || mean.metric.value;
    if (some_mean && resamples > 0 && rates.size() < stats::min_values)
        mean.interval_note = "no interval: " + std::to_string(rates.size()) + " picture" +
                             (rates.size() == 1 ? "" : "s") + ", fewer than " +
                             std::to_string(stats::min_values);
    // Joins what overflowed into one clause, such as "no BD-rate median, BD-rate interval: " and
    // the shared reason, and puts "; " before it when the note already speaks of too few pictures.
    if (!overflowed.empty()) {
        std::string names;
        for (const std::string& o : overflowed)
            names += (names.empty() ? "" : ", ") + o;
        mean.interval_note += (mean.interval_note.empty() ? "no " : "; no ") + names + ": " + too_extreme;
    }
}

// Fills what all three kinds of row share. The spread, the counts and the interval note keep their
// defaults; add_spread sets them afterwards for a mean row.
TableRow row_of(std::string curve, TableRow::Kind kind, std::string picture, Delta rate, Delta metric)
{
    TableRow r;
    r.curve = std::move(curve);
    r.kind = kind;
    r.picture = std::move(picture);
    r.rate = std::move(rate);
    r.metric = std::move(metric);
    return r;
}

std::string pad(std::string s, std::size_t width, bool left)
{
    // Text that is too long is returned whole rather than cut. The early return also keeps the
    // unsigned width - s.size() below from wrapping round to a huge count.
    if (s.size() >= width)
        return s;
    return left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
}

// The metric's decimals in the text, then in the CSV.
std::pair<int, int> metric_decimals(const Metric& m)
{
    // The prefix also covers psnr_y and psnr_yuv. ssim and msssim fall through to the last return,
    // with the most decimals.
    if (m.name.starts_with("psnr") || m.name == "ssimulacra2" || m.name == "jnd")
        return {3, 4};
    if (m.name == "butteraugli" || m.name == "ciede2000")
        return {4, 5};
    return {5, 6};
}

std::string value(const Delta& d, int decimals)
{
    return d.value ? text_number(*d.value, decimals) : std::string();
}

const char* kind_name(TableRow::Kind k)
{
    switch (k) {
    case TableRow::Kind::picture:
        return "picture";
    case TableRow::Kind::mean:
        return "mean";
    case TableRow::Kind::mean_curve:
        return "mean_curve";
    }
    return "";
}

// Labels for the text table, where the kind has no column of its own. The CSV and JSON have a kind
// column instead and leave the picture empty or null in the two mean rows.
std::string shown_picture(const TableRow& r)
{
    switch (r.kind) {
    case TableRow::Kind::picture:
        return r.picture;
    case TableRow::Kind::mean:
        return "(mean)";
    case TableRow::Kind::mean_curve:
        return "(mean curve)";
    }
    return "";
}

} // namespace

std::optional<Metric> parse_metric(std::string_view name)
{
    for (const Metric& m : metrics())
        if (m.name == name)
            return m;
    return std::nullopt;
}

const std::vector<std::string>& metric_names()
{
    static const std::vector<std::string> n = [] {
        std::vector<std::string> v;
        for (const Metric& m : metrics())
            v.push_back(m.name);
        return v;
    }();
    return n;
}

// Returns the table, or a sentence saying why there is none. The checks run from the general to
// the particular: the needed columns, then a usable metric value in some row, then the anchor's
// presence. Failures of a single curve or picture do not end it; they become notes in their rows.
std::variant<Table, std::string> table(const results::Results& r, const TableOptions& o)
{
    if (const std::string c = summary::missing_column(r); !c.empty())
        return "not the lab's results: no column '" + c + "'";
    const bool has_metric = std::any_of(r.rows.begin(), r.rows.end(), [&](const auto& rec) {
        const auto k = summary::key_of(rec);
        return k && !k->failed && summary::finite(rec, o.metric.column);
    });
    // Picks the most helpful reason. If the run recorded its metric set, the set parses and the
    // metric is not in it, the message says so; a record that is absent or does not parse falls
    // back to the plain message.
    if (!has_metric) {
        // Results that say which metrics their run measured (lab.metrics).
        const results::Value* set = r.lab ? r.lab->find("metrics") : nullptr;
        std::string why;
        const auto measured_set = set ? parse_metric_set(set->text, why) : std::nullopt;
        if (measured_set && !measured(*measured_set, o.metric.name))
            return "no row has a value of " + o.metric.column + ": the run did not measure " + o.metric.name +
                   " (its --metrics: " + set->text + ")";
        return "no row has a value of " + o.metric.column +
               (o.metric.name == "jnd" ? " (a report made with --study has it, for the rows its study showed)" : "");
    }
    const std::vector<Curve> curves = curves_of(r, o.metric.column);
    const auto anchor =
        std::find_if(curves.begin(), curves.end(), [&](const Curve& c) { return c.name == o.anchor; });
    if (anchor == curves.end()) {
        std::string have;
        for (const Curve& c : curves)
            have += (have.empty() ? "" : ", ") + c.name;
        return "no row of the anchor '" + o.anchor + "' (the rows have: " + have + ")";
    }

    const summary::Summary means = summary::mean_curves(r);
    const std::vector<Point> anchor_mean = mean_points(means, anchor->name, o.metric.column);
    Table t{o, {}};
    for (const Curve& c : curves) {
        // The anchor is not compared with itself, so results that hold just the anchor give a
        // table without rows, which nothing_to_compare recognises.
        if (c.name == o.anchor)
            continue;
        // Marks where this curve's picture rows begin, so that the mean below does not take in
        // rows of earlier curves.
        const std::size_t first = t.rows.size();
        for (const std::string& p : c.pictures) {
            const auto a = anchor->points.find(p);
            // Stands in for a picture the anchor lacks, whose note is then that the anchor has 0
            // points, fewer than 4. It is a named variable because the spans in pair own nothing
            // and must not outlive what they view.
            const std::vector<Point> none;
            const Curves pair{a == anchor->points.end() ? none : a->second, c.points.at(p),
                              o.metric.lower_is_better, o.method};
            t.rows.push_back(row_of(c.name, TableRow::Kind::picture, p, bd_rate(pair), bd_metric(pair)));
        }
        // These point into t.rows, so nothing may be added to it while they are in use: a push can
        // reallocate and leave them dangling. The mean row is therefore built and given its spread
        // as a separate object, and pushed last.
        std::vector<const Delta*> rates, metrics;
        for (std::size_t i = first; i < t.rows.size(); ++i) {
            rates.push_back(&t.rows[i].rate);
            metrics.push_back(&t.rows[i].metric);
        }
        TableRow mean = row_of(c.name, TableRow::Kind::mean, "", mean_of(rates), mean_of(metrics));
        add_spread(mean, rates, metrics, o.resamples);
        t.rows.push_back(std::move(mean));
        // The other order of averaging: the points are averaged first and one delta is computed
        // from them, where the mean row averages the deltas of the pictures. The two can differ,
        // and this one may have a value where a single picture's gap leaves the mean empty.
        const std::vector<Point> test_mean = mean_points(means, c.name, o.metric.column);
        const Curves pair{anchor_mean, test_mean, o.metric.lower_is_better, o.method};
        t.rows.push_back(row_of(c.name, TableRow::Kind::mean_curve, "", bd_rate(pair), bd_metric(pair)));
    }
    return t;
}

namespace {

// One note for the row's two deltas. An unusable curve fails both alike, and its reason is given
// once; curves that overlap in rate but not in quality give "BD-rate: the curves do not overlap",
// so the reader knows which cell it explains.
std::string deltas_note(const TableRow& row)
{
    const std::string& a = row.rate.note;
    const std::string& b = row.metric.note;
    if (a == b)
        return a;
    if (a.empty())
        return "BD-metric: " + b;
    if (b.empty())
        return "BD-rate: " + a;
    return "BD-rate: " + a + "; BD-metric: " + b;
}

} // namespace

std::string row_note(const TableRow& row)
{
    const std::string deltas = deltas_note(row);
    if (row.interval_note.empty())
        return deltas;
    return deltas.empty() ? row.interval_note : deltas + "; " + row.interval_note;
}

namespace {

std::string number_or_empty(const std::optional<double>& v, int decimals)
{
    return v ? text_number(*v, decimals) : std::string();
}

std::optional<double> low(const Spread& s)
{
    return s.interval ? std::optional(s.interval->low) : std::nullopt;
}

std::optional<double> high(const Spread& s)
{
    return s.interval ? std::optional(s.interval->high) : std::nullopt;
}

// The spread's columns, appended after the note so that readers of the
// earlier columns read on.
const char* const spread_head = "bd_rate_median,bd_metric_median,bd_rate_ci_low,bd_rate_ci_high,"
                                "bd_metric_ci_low,bd_metric_ci_high,wins,pictures";

} // namespace

// An empty string means that there is something to compare. The wording relies on table() having
// refused results without the anchor, so a table with no rows means that the anchor stood alone.
std::string nothing_to_compare(const Table& t)
{
    return t.rows.empty() ? "one curve, the anchor " + t.options.anchor + ": nothing to compare" : "";
}

std::string table_text(const Table& t)
{
    std::string s = "BD against " + t.options.anchor + ", " + t.options.metric.name + ", " +
                    std::string(method_name(t.options.method)) + "\n";
    if (const std::string why = nothing_to_compare(t); !why.empty())
        return s + why + "\n";
    const int shown = metric_decimals(t.options.metric).first;
    // Starting widths for labels the loop below does not measure: 5 for "curve", 14 for "(95 % CI
    // high)" when intervals are printed, and 12 for "(mean curve)" otherwise.
    std::size_t cw = 5, pw = t.options.resamples ? 14 : 12;
    for (const TableRow& r : t.rows) {
        cw = std::max(cw, r.curve.size());
        pw = std::max(pw, shown_picture(r).size());
    }
    const std::string metric_head = "BD-" + t.options.metric.name;
    s += pad("curve", cw, true) + " " + pad("picture", pw, true) + " " + pad("BD-rate %", 9, false) + " " +
         pad(metric_head, 11, false) + "  note\n";
    const auto line = [&](const std::string& curve, const std::string& what, const std::string& rate,
                          const std::string& metric, const std::string& note) {
        std::string l = pad(curve, cw, true) + " " + pad(what, pw, true) + " " + pad(rate, 9, false) + " " +
                        pad(metric, 11, false);
        if (!note.empty())
            l += "  " + note;
        return l + "\n";
    };
    for (const TableRow& r : t.rows) {
        s += line(r.curve, shown_picture(r), value(r.rate, 2), value(r.metric, shown), row_note(r));
        // Just the mean row carries a spread; its median, interval and wins follow it as lines of
        // their own.
        if (r.kind != TableRow::Kind::mean)
            continue;
        s += line(r.curve, "(median)", number_or_empty(r.rate_spread.median, 2),
                  number_or_empty(r.metric_spread.median, shown), "");
        if (t.options.resamples) {
            s += line(r.curve, "(95 % CI low)", number_or_empty(low(r.rate_spread), 2),
                      number_or_empty(low(r.metric_spread), shown),
                      "of the mean, " + std::to_string(t.options.resamples) + " bootstrap resamples of the pictures");
            s += line(r.curve, "(95 % CI high)", number_or_empty(high(r.rate_spread), 2),
                      number_or_empty(high(r.metric_spread), shown), "");
        }
        // The total is the number of pictures with a BD-rate, which can be smaller than the number
        // listed above.
        s += line(r.curve, "(wins)", std::to_string(r.wins) + " of " + std::to_string(r.counted), "",
                  "pictures with a negative BD-rate");
    }
    return s;
}

std::string table_csv(const Table& t)
{
    const int decimals = metric_decimals(t.options.metric).second;
    std::string s = std::string("curve,kind,picture,anchor,metric,method,bd_rate,bd_metric,note,") + spread_head + "\n";
    for (const TableRow& r : t.rows) {
        s += csv_field(r.curve) + "," + kind_name(r.kind) + "," + csv_field(r.picture) + "," +
             csv_field(t.options.anchor) + "," + t.options.metric.name + "," +
             std::string(method_name(t.options.method)) + "," + value(r.rate, 4) + "," +
             value(r.metric, decimals) + "," + csv_field(row_note(r));
        // Eight empty fields, one for each column of spread_head, so that picture and mean_curve
        // rows have as many columns as mean rows. The values assigned below must keep that
        // header's order.
        std::vector<std::string> spread(8);
        if (r.kind == TableRow::Kind::mean)
            spread = {number_or_empty(r.rate_spread.median, 4),
                      number_or_empty(r.metric_spread.median, decimals),
                      number_or_empty(low(r.rate_spread), 4),
                      number_or_empty(high(r.rate_spread), 4),
                      number_or_empty(low(r.metric_spread), decimals),
                      number_or_empty(high(r.metric_spread), decimals),
                      std::to_string(r.wins),
                      std::to_string(r.counted)};
        for (const std::string& c : spread)
            s += ',' + c;
        s += '\n';
    }
    return s;
}

std::string table_json(const Table& t)
{
    // A missing value becomes null, and a present one is passed on without the rounding the text
    // and CSV apply.
    const auto number = [](const Delta& d) { return d.value ? json::Json(*d.value) : json::Json(nullptr); };
    const auto maybe = [](const std::optional<double>& v) { return v ? json::Json(*v) : json::Json(nullptr); };
    json::Json rows = json::Json::array();
    for (const TableRow& r : t.rows) {
        // Wins and pictures are null outside the mean row, where a 0 would read as a count that
        // was made.
        const bool mean = r.kind == TableRow::Kind::mean;
        rows.push_back({{"curve", r.curve},
                        {"kind", kind_name(r.kind)},
                        {"picture", r.kind == TableRow::Kind::picture ? json::Json(r.picture) : json::Json(nullptr)},
                        {"anchor", t.options.anchor},
                        {"metric", t.options.metric.name},
                        {"method", method_name(t.options.method)},
                        {"bd_rate", number(r.rate)},
                        {"bd_metric", number(r.metric)},
                        {"note", row_note(r)},
                        {"bd_rate_median", maybe(r.rate_spread.median)},
                        {"bd_metric_median", maybe(r.metric_spread.median)},
                        {"bd_rate_ci_low", maybe(low(r.rate_spread))},
                        {"bd_rate_ci_high", maybe(high(r.rate_spread))},
                        {"bd_metric_ci_low", maybe(low(r.metric_spread))},
                        {"bd_metric_ci_high", maybe(high(r.metric_spread))},
                        {"wins", mean ? json::Json(r.wins) : json::Json(nullptr)},
                        {"pictures", mean ? json::Json(r.counted) : json::Json(nullptr)}});
    }
    return json::write_rows(rows);
}

} // namespace tarvelon::lab::bd
