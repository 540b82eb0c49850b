/*
 * Groups result rows by curve and setting, averages each group's columns and writes the averages
 * as CSV or JSON. key_of decides whether a row lies on a curve and on which; mean_curves passes
 * the rows through it, gathers sums and values per group, then turns them into means and spreads.
 * Figures are matched to their columns by position alone: means and spread run parallel to
 * Summary::columns, and both writers walk them in that order, so a change of order in one place
 * must be made in the others.
 */
#include "lab/analysis/summary.hpp"

#include "lab/analysis/stats/aggregates.hpp"
#include "lab/json/json.hpp"
#include "lab/results/results.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace tarvelon::lab::summary {

namespace {

// A column the row lacks and a null read alike as empty text, so results without a target or
// options column pass through key_of as rows that have neither.
std::string text_of(const results::Record& row, const std::string& column)
{
    const results::Value* v = row.find(column);
    return v && v->kind != results::Value::Kind::null ? v->text : std::string();
}

// The averaged columns, with their decimals in the CSV (the results' own).
struct Averaged {
    const char* column;
    int decimals;
};
constexpr Averaged averaged[] = {
    {"rate_bpp", 4},  {"psnr", 3},      {"mse", 4},         {"ssim", 5},
    {"msssim", 5},    {"msssim_db", 3}, {"butteraugli", 4}, {"butteraugli_3norm", 4},
    {"encode_ms", 3}, {"decode_ms", 3}, {"ssimulacra2", 4}, {"psnr_y", 3},
    {"psnr_yuv", 3},  {"ciede2000", 4}, {"jnd", 4},
};

int decimals_of(const std::string& column)
{
    for (const Averaged& a : averaged)
        if (column == a.column)
            return a.decimals;
    return 4;
}

// No value gives an empty cell, which stays distinct from a mean of 0.
std::string cell(const std::optional<double>& v, int decimals)
{
    return v ? text_number(*v, decimals) : std::string();
}

} // namespace

const std::vector<std::string>& required_columns()
{
    static const std::vector<std::string> c{"picture", "codec", "quality", "factor", "rate_bpp", "error"};
    return c;
}

std::string missing_column(const results::Results& r)
{
    for (const std::string& c : required_columns())
        if (std::find(r.columns.begin(), r.columns.end(), c) == r.columns.end())
            return c;
    return "";
}

const std::vector<std::string>& averaged_columns()
{
    // Built once, on first use, from the table that also holds the decimals, so a column added
    // there is both averaged and formatted.
    static const std::vector<std::string> c = [] {
        std::vector<std::string> v;
        for (const Averaged& a : averaged)
            v.emplace_back(a.column);
        return v;
    }();
    return c;
}

std::optional<double> finite(const results::Record& row, const std::string& column)
{
    const results::Value* v = row.find(column);
    if (!v)
        return std::nullopt;
    const auto n = results::number(*v);
    if (!n || !std::isfinite(*n))
        return std::nullopt;
    return n;
}

std::optional<RowKey> key_of(const results::Record& row)
{
    RowKey k;
    k.picture = text_of(row, "picture");
    const std::string codec = text_of(row, "codec");
    // A target's row is on no curve: its quality differs from picture to
    // picture (the matched tables take it).
    if (k.picture.empty() || codec.empty() || !text_of(row, "target").empty())
        return std::nullopt;
    // A row with no finite generation passes as a first one, so results without that column still
    // make curves.
    if (const auto g = finite(row, "generation"); g && *g != 1)
        return std::nullopt;
    const std::string options = text_of(row, "options");
    k.curve = options.empty() ? codec : codec + " " + options;
    // Quality is tried first: a row with both values is placed by its quality, and its factor is
    // ignored.
    if (const auto q = finite(row, "quality")) {
        k.setting_column = "quality";
        k.setting = *q;
    } else if (const auto f = finite(row, "factor")) {
        k.setting_column = "factor";
        k.setting = *f;
    } else {
        return std::nullopt;
    }
    // A failed row still gets a key, so that mean_curves can count it at its setting.
    k.failed = !text_of(row, "error").empty();
    return k;
}

std::string setting_label(const RowKey& k)
{
    char buf[32];
    // %g drops trailing zeros, so 50 gives "q50" and 0.5 gives "s0.5". The label is for print
    // only; mean_curves groups by the number itself.
    std::snprintf(buf, sizeof buf, "%s%g", k.setting_column == "quality" ? "q" : "s", k.setting);
    return buf;
}

Summary mean_curves(const results::Results& r)
{
    // The test looks at all rows, also those key_of turns away or that failed, so a column may be
    // listed and yet have no mean in any group.
    Summary s;
    // A column the results have, and that some row has a value in (the
    // Butteraugli columns are empty unless asked for).
    for (const std::string& c : averaged_columns())
        if (std::find(r.columns.begin(), r.columns.end(), c) != r.columns.end() &&
            std::any_of(r.rows.begin(), r.rows.end(), [&](const auto& row) { return finite(row, c); }))
            s.columns.push_back(c);

    // The sums serve the mean; the values are kept as well because the median and percentiles need
    // the whole sample.
    struct Acc {
        MeanRow row;
        std::vector<double> sums;
        std::vector<std::vector<double>> values;
    };
    std::vector<Acc> groups;
    // Maps a key to an index into groups. The map sorts its keys, while groups keeps the order
    // first seen; an index also stays good when push_back moves the elements.
    std::map<std::tuple<std::string, std::string, double>, std::size_t> where;
    for (const results::Record& rec : r.rows) {
        const auto k = key_of(rec);
        if (!k)
            continue;
        // A new key is stored with the index its group is about to get, so the push_back below
        // must follow before anything else is added to groups.
        const auto [at, fresh] =
            where.emplace(std::tuple{k->curve, k->setting_column, k->setting}, groups.size());
        if (fresh) {
            Acc a;
            a.row.curve = k->curve;
            a.row.setting_column = k->setting_column;
            a.row.setting = k->setting;
            a.sums.assign(s.columns.size(), 0);
            a.values.resize(s.columns.size());
            groups.push_back(std::move(a));
        }
        Acc& a = groups[at->second];
        // The group exists by now, so a setting whose rows all failed is still listed, with 0
        // pictures and empty means.
        if (k->failed) {
            ++a.row.failed;
            continue;
        }
        // Counts rows, not distinct pictures: a picture that appears twice at a setting weighs
        // twice.
        ++a.row.pictures;
        for (std::size_t c = 0; c < s.columns.size(); ++c) {
            if (const auto v = finite(rec, s.columns[c])) {
                a.sums[c] += *v;
                a.values[c].push_back(*v);
            }
        }
    }
    // Finite values whose sum (or an interpolation between two) overflows a
    // double have no such aggregate: an empty cell, never inf.
    const auto kept = [](std::optional<double> v) { return v && std::isfinite(*v) ? v : std::nullopt; };
    for (Acc& a : groups) {
        for (std::size_t c = 0; c < s.columns.size(); ++c) {
            const std::vector<double>& v = a.values[c];
            // A mean over fewer pictures would not match the rate's beside it. With PSNRs of 40,
            // 42 and infinity, v holds two values for three pictures, so the cell is empty, not
            // 41. The test for pictures > 0 keeps an empty group from dividing by zero.
            const bool all = a.row.pictures > 0 && v.size() == a.row.pictures;
            a.row.means.push_back(all ? kept(a.sums[c] / static_cast<double>(v.size())) : std::nullopt);
            a.row.spread.push_back(all ? MeanRow::Spread{kept(stats::median(v)), kept(stats::geometric_mean(v)),
                                                         kept(stats::percentile(v, 0.1)),
                                                         kept(stats::percentile(v, 0.9))}
                                       : MeanRow::Spread{});
        }
        s.rows.push_back(std::move(a.row));
    }
    return s;
}

namespace {

std::string label(const MeanRow& m)
{
    // The key is filled by position, so it follows the order of RowKey's fields; setting_label
    // reads only the column and the setting.
    return setting_label({"", m.curve, m.setting_column, m.setting, false});
}

// One CSV line of cells.
std::string line_of(const std::vector<std::string>& cells)
{
    std::string t;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            t += ',';
        t += cells[i];
    }
    t += '\n';
    return t;
}

std::vector<std::string> head(const Summary& s)
{
    std::vector<std::string> h{"curve", "setting", "pictures", "failed"};
    h.insert(h.end(), s.columns.begin(), s.columns.end());
    const std::vector<std::string> spread = spread_columns(s);
    h.insert(h.end(), spread.begin(), spread.end());
    return h;
}

// A row's spread, in the order of spread_columns.
std::vector<std::optional<double>> spread_values(const MeanRow& m)
{
    std::vector<std::optional<double>> v;
    // The same order as spread_suffixes, which names these four.
    for (const MeanRow::Spread& x : m.spread)
        v.insert(v.end(), {x.median, x.geometric, x.p10, x.p90});
    return v;
}

std::vector<std::string> cells(const Summary& s, const MeanRow& m)
{
    // The curve carries codec options, which are free text, so it alone goes through csv_field;
    // line_of joins the cells as they are.
    std::vector<std::string> c{csv_field(m.curve), label(m), std::to_string(m.pictures),
                               std::to_string(m.failed)};
    for (std::size_t i = 0; i < s.columns.size(); ++i)
        c.push_back(cell(m.means[i], decimals_of(s.columns[i])));
    const auto spread = spread_values(m);
    // Four figures a column: index 5 is the geometric mean of column 1, since 5 / 4 = 1. The 4
    // must equal the number of spread_suffixes.
    for (std::size_t i = 0; i < spread.size(); ++i)
        c.push_back(cell(spread[i], decimals_of(s.columns[i / 4])));
    return c;
}

const char* const spread_suffixes[] = {"_median", "_geomean", "_p10", "_p90"};

} // namespace

std::vector<std::string> spread_columns(const Summary& s)
{
    std::vector<std::string> h;
    for (const std::string& c : s.columns)
        for (const char* suffix : spread_suffixes)
            h.push_back(c + suffix);
    return h;
}

std::string summary_csv(const Summary& s)
{
    std::string t = line_of(head(s));
    for (const MeanRow& m : s.rows)
        t += line_of(cells(s, m));
    return t;
}

std::string summary_json(const Summary& s)
{
    // A missing value becomes null, so every row has the same keys; the numbers are handed over
    // without the CSV's rounding.
    const auto optional = [](const std::optional<double>& v) { return v ? json::Json(*v) : json::Json(nullptr); };
    json::Json rows = json::Json::array();
    for (const MeanRow& m : s.rows) {
        json::Json r = {{"curve", m.curve},
                        {"setting", label(m)},
                        {"quality", m.setting_column == "quality" ? json::Json(m.setting) : json::Json(nullptr)},
                        {"factor", m.setting_column == "factor" ? json::Json(m.setting) : json::Json(nullptr)},
                        {"pictures", m.pictures},
                        {"failed", m.failed}};
        for (std::size_t c = 0; c < s.columns.size(); ++c)
            r[s.columns[c]] = optional(m.means[c]);
        const std::vector<std::string> names = spread_columns(s);
        const auto spread = spread_values(m);
        for (std::size_t c = 0; c < names.size(); ++c)
            r[names[c]] = optional(spread[c]);
        rows.push_back(std::move(r));
    }
    return json::write_rows(rows);
}

} // namespace tarvelon::lab::summary
