/*
 * Turns result rows into a comparison table and prints that table as text, CSV or JSON. The
 * table() function reads the rows once, sorting them into cells by target and curve, then goes
 * through the chosen targets and sets each curve's cell against the anchor's. The writers take
 * only the finished Table and compute no statistics of their own. Everything per column is a
 * vector parallel to Table::columns, in which rate_bpp is at 0, bytes at 1 and the metrics start
 * at 2; the loops that begin at 2 depend on this order.
 */
#include "lab/analysis/matched.hpp"

#include "lab/analysis/summary.hpp"
#include "lab/json/json.hpp"
#include "lab/results/results.hpp"
#include "lab/results/target_kinds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace tarvelon::lab::matched {

namespace {

std::string text_of(const results::Record& row, const std::string& column)
{
    // A missing column and a null value both come back as an empty string, so callers need only
    // test for emptiness.
    const results::Value* v = row.find(column);
    return v && v->kind != results::Value::Kind::null ? v->text : std::string();
}

bool has_column(const results::Results& r, const std::string& c)
{
    return std::find(r.columns.begin(), r.columns.end(), c) != r.columns.end();
}

// The rows of one target and curve, by picture: their values where they
// reached the target.
struct Cell {
    std::size_t pictures = 0;
    // Each inner vector is parallel to Table::columns, with an empty optional where the row had no
    // finite value. A picture that missed the target has no entry at all, so the map's size is the
    // number of pictures that reached it.
    std::map<std::string, std::vector<std::optional<double>>> reached; // picture -> values by column
};

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : ", ") + x;
    return s;
}

int decimals_of(const std::string& column)
{
    if (column == "bytes")
        return 0;
    // The rfind at position 0 is a prefix test, so butteraugli_3norm gets the same four decimals
    // as butteraugli.
    if (column == "rate_bpp" || column == "mse" || column.rfind("butteraugli", 0) == 0 || column == "ciede2000")
        return 4;
    if (column == "ssim" || column == "msssim")
        return 5;
    return 3;
}

// An absent value becomes an empty string: blanks in the text table once padded, an empty field in
// the CSV.
std::string cell(const std::optional<double>& v, int decimals)
{
    return v ? text_number(*v, decimals) : std::string();
}

} // namespace

// The first pass groups the rows and the second compares the groups, because the anchor's row may
// come after the rows set against it. Every failure returns its one-line reason at once, and no
// partial table is returned.
std::variant<Table, std::string> table(const results::Results& r, const Options& o)
{
    if (const std::string c = summary::missing_column(r); !c.empty())
        return "not the lab's results: no column '" + c + "'";
    if (!has_column(r, "target"))
        return "no target's rows: the results have no 'target' column (sweep --target makes them)";
    Table t;
    t.anchor = o.anchor;
    // These two stay first: the comparison below reads the bytes as values[1] and treats every
    // index from 2 as a metric.
    t.columns = {"rate_bpp", "bytes"};
    // A metric becomes a column only if at least one row has a finite value for it, so no column
    // is empty throughout the results. rate_bpp is skipped because it is already column 0.
    for (const TargetKind* k : target_kinds())
        if (std::string(k->column) != "rate_bpp" && has_column(r, k->column) &&
            std::any_of(r.rows.begin(), r.rows.end(),
                        [&](const auto& row) { return summary::finite(row, k->column).has_value(); }))
            t.columns.push_back(k->column);

    // Targets and curves in the order first seen; each target's cells.
    std::vector<std::string> targets;
    // A map iterates in key order, so the order of first appearance is kept apart, in targets and
    // in these lists.
    std::map<std::string, std::vector<std::string>> curves;
    std::map<std::pair<std::string, std::string>, Cell> cells;
    for (const results::Record& row : r.rows) {
        const std::string target = text_of(row, "target");
        if (target.empty())
            continue;
        const auto aim = target_of(target);
        if (!aim)
            return "a row's target '" + target + "' is not KIND=VALUE of a kind the lab knows";
        const std::string options = text_of(row, "options");
        const std::string codec = text_of(row, "codec");
        // The curve's name is the codec and its options, so one codec at two settings makes two
        // curves: "jxl effort=9" is not "jxl".
        const std::string curve = options.empty() ? codec : codec + " " + options;
        if (std::find(targets.begin(), targets.end(), target) == targets.end())
            targets.push_back(target);
        auto& seen = curves[target];
        if (std::find(seen.begin(), seen.end(), curve) == seen.end())
            seen.push_back(curve);
        Cell& c = cells[{target, curve}];
        // Counted before the test below, so that a row which failed or missed the target still
        // shows in the "reached of pictures" figure.
        ++c.pictures;
        const auto gap = summary::finite(row, "target_gap");
        if (!text_of(row, "error").empty() || !gap || !within_tolerance(*aim, *gap))
            continue;
        // The values are pushed in the order of t.columns, which must be complete by now. Should a
        // picture come twice in one cell, the second row's values land past the indices read
        // below, and the first row's count.
        auto& values = c.reached[text_of(row, "picture")];
        for (const std::string& col : t.columns)
            values.push_back(summary::finite(row, col));
    }
    if (targets.empty())
        return "no target's rows: no row has a target (sweep --target makes them)";
    std::vector<std::string> chosen;
    for (const std::string& asked : o.targets) {
        const auto want = target_of(asked);
        // Targets are compared by parsed kind and value, not as text, so two spellings that parse
        // alike match. A request that does not parse leaves want empty, matches nothing and ends
        // in the message below.
        const auto it = std::find_if(targets.begin(), targets.end(), [&](const std::string& have) {
            const auto h = target_of(have);
            return want && h && want->kind == h->kind && want->value == h->value;
        });
        if (it == targets.end())
            return "no row at the target '" + asked + "' (the rows have: " + join(targets) + ")";
        // The rows' own spelling is kept, not the one asked for, because curves and cells are
        // keyed by it.
        chosen.push_back(*it);
    }
    if (chosen.empty())
        chosen = targets;

    for (const std::string& target : chosen) {
        // Each string in targets was parsed in the first pass, so there is a value to dereference.
        const auto aim = *target_of(target);
        std::vector<std::string> order = curves[target];
        const auto anchor = std::find(order.begin(), order.end(), o.anchor);
        if (anchor == order.end())
            return "no row of the anchor '" + o.anchor + "' at " + target + " (the rows there have: " +
                   join(order) + ")";
        // Moves the anchor to the front and keeps the others in their order: webp, jpeg, avif with
        // the anchor jpeg becomes jpeg, webp, avif.
        std::rotate(order.begin(), anchor, anchor + 1);
        // The reference stays valid through the lookups below, since inserting into a std::map
        // does not move its elements.
        const Cell& base = cells[{target, o.anchor}];
        for (const std::string& curve : order) {
            const Cell& c = cells[{target, curve}];
            Row row;
            row.target = target;
            row.equal_rate = std::string(aim.kind->column) == "rate_bpp";
            row.curve = curve;
            row.pictures = c.pictures;
            row.reached = c.reached.size();
            for (std::size_t k = 0; k < t.columns.size(); ++k) {
                double sum = 0;
                std::size_t n = 0;
                for (const auto& [picture, values] : c.reached)
                    if (values[k]) {
                        sum += *values[k];
                        ++n;
                    }
                // A mean is given only when every picture that reached the target has the value. A
                // mean over fewer pictures would stand beside the others as if it covered the same
                // set. The test of n also keeps a curve that reached nothing from dividing by
                // zero.
                row.means.push_back(n && n == c.reached.size() ? std::optional(sum / static_cast<double>(n))
                                                               : std::nullopt);
            }
            // Against the anchor, on the pictures both reached.
            double log_ratio = 0;
            std::vector<double> diffs(t.columns.size(), 0);
            std::vector<std::size_t> counted(t.columns.size(), 0);
            std::size_t both = 0;
            for (const auto& [picture, values] : c.reached) {
                const auto a = base.reached.find(picture);
                if (a == base.reached.end())
                    continue;
                ++both;
                // Index 1 is the bytes column. Summing logarithms makes the result a geometric
                // mean, in which half the bytes on one picture and double on another cancel out.
                const auto bytes_t = values[1], bytes_a = a->second[1];
                if (bytes_t && bytes_a && *bytes_a > 0 && *bytes_t > 0)
                    log_ratio += std::log(*bytes_t / *bytes_a);
                for (std::size_t k = 2; k < t.columns.size(); ++k)
                    if (values[k] && a->second[k]) {
                        diffs[k] += *values[k] - *a->second[k];
                        ++counted[k];
                    }
            }
            // Sized even when nothing is filled in, so that the writers can index it by column for
            // every row.
            row.vs_anchor.assign(t.columns.size(), std::nullopt);
            if (both == 0) {
                row.note = row.reached ? "no picture where it and " + o.anchor + " both reached the target"
                                       : "no picture reached the target";
            } else if (row.equal_rate) {
                // A difference needs the metric on both sides for every shared picture; one
                // missing value leaves the column empty.
                for (std::size_t k = 2; k < t.columns.size(); ++k)
                    if (counted[k] == both)
                        row.vs_anchor[k] = diffs[k] / static_cast<double>(both);
            } else {
                // For byte ratios of 0.5 and 0.98 the geometric mean is the square root of 0.49,
                // that is 0.7, which gives -30 %.
                row.bytes_vs_anchor = (std::exp(log_ratio / static_cast<double>(both)) - 1) * 100;
            }
            // Says when the comparison covers fewer pictures than either side reached, as the
            // means in the same row may then rest on a different set. The anchor's own row never
            // gets this note, since it shares all its pictures with itself.
            if (both && (both < row.reached || both < base.reached.size()))
                row.note = "against " + o.anchor + " on the pictures both reached: " + std::to_string(both);
            t.rows.push_back(std::move(row));
        }
    }
    return t;
}

namespace {

// Text already as wide as w is returned whole, never cut. With left set the text stands at the
// left: pad("ab", 4, true) puts two spaces after it, false puts them before.
std::string pad(const std::string& s, std::size_t w, bool left)
{
    if (s.size() >= w)
        return s;
    return left ? s + std::string(w - s.size(), ' ') : std::string(w - s.size(), ' ') + s;
}

// The plus flag prints a sign on gains as well as losses, so a difference cannot be mistaken for a
// plain value.
std::string signed_number(double v, int decimals)
{
    char b[48];
    std::snprintf(b, sizeof b, "%+.*f", decimals, v);
    return b;
}

// The text shows the columns comparisons print; the files hold them all.
bool shown(const std::string& column)
{
    static const char* const columns[] = {"rate_bpp",    "bytes",    "psnr",        "ssim",
                                          "msssim",      "psnr_yuv", "ssimulacra2", "ciede2000",
                                          "butteraugli", "butteraugli_3norm"};
    return std::find(std::begin(columns), std::end(columns), column) != std::end(columns);
}

std::string versus(const Table& t, const Row& r)
{
    // The anchor's row has nothing to say against itself.
    if (r.curve == t.anchor)
        return "";
    if (!r.equal_rate)
        return r.bytes_vs_anchor ? signed_number(*r.bytes_vs_anchor, 1) + " % bytes" : "";
    std::string s;
    for (std::size_t k = 2; k < t.columns.size(); ++k)
        if (r.vs_anchor[k] && shown(t.columns[k]))
            s += (s.empty() ? "" : ", ") + signed_number(*r.vs_anchor[k], decimals_of(t.columns[k])) + " " +
                 t.columns[k];
    return s;
}

} // namespace

std::string nothing_to_compare(const Table& t)
{
    const bool others = std::any_of(t.rows.begin(), t.rows.end(), [&](const Row& r) { return r.curve != t.anchor; });
    return others ? "" : "one curve, the anchor " + t.anchor + ": nothing to compare";
}

std::string table_text(const Table& t)
{
    std::string s;
    // Five is the length of the heading "curve". The width is taken over all rows, so the blocks
    // of different targets line up with each other.
    std::size_t cw = 5;
    for (const Row& r : t.rows)
        cw = std::max(cw, r.curve.size());
    std::string last;
    for (const Row& r : t.rows) {
        // A heading opens whenever the target changes, which works because table() keeps a
        // target's rows together. No target is empty, so the first row always opens one.
        if (r.target != last) {
            last = r.target;
            s += std::string(s.empty() ? "" : "\n") + "At " + r.target + " (" +
                 (r.equal_rate ? "equal rate" : "equal quality") + "), against " + t.anchor + "\n";
            s += pad("curve", cw, true) + " " + pad("reached", 8, false);
            // The width rule, the column's name or 9 if that is longer, must be the same here and
            // in the rows below, or the headings drift from their values.
            for (const std::string& c : t.columns)
                if (shown(c))
                    s.append(1, ' ').append(pad(c, std::max<std::size_t>(c.size(), 9), false));
            s.append("  against ").append(t.anchor).append(1, '\n');
        }
        s += pad(r.curve, cw, true) + " " +
             pad(std::to_string(r.reached) + " of " + std::to_string(r.pictures), 8, false);
        for (std::size_t k = 0; k < t.columns.size(); ++k)
            if (shown(t.columns[k]))
                s.append(1, ' ').append(
                pad(cell(r.means[k], decimals_of(t.columns[k])), std::max<std::size_t>(t.columns[k].size(), 9), false));
        const std::string vs = versus(t, r);
        s += vs.empty() ? "" : "  " + vs;
        if (!r.note.empty())
            s += "  (" + r.note + ")";
        s += "\n";
    }
    if (const std::string why = nothing_to_compare(t); !why.empty())
        s += why + "\n";
    return s;
}

// The heading and the rows are built by separate loops, which must visit the columns in the same
// order. A new field has to go into both at the same place.
std::string table_csv(const Table& t)
{
    std::string s = "target,kind,curve,anchor,pictures,reached";
    for (const std::string& c : t.columns)
        s += "," + c;
    s += ",bytes_vs_anchor";
    for (std::size_t k = 2; k < t.columns.size(); ++k)
        s += "," + t.columns[k] + "_vs_anchor";
    s += ",note\n";
    for (const Row& r : t.rows) {
        s += csv_field(r.target) + "," + (r.equal_rate ? "equal_rate" : "equal_quality") + "," + csv_field(r.curve) +
             "," + csv_field(t.anchor) + "," + std::to_string(r.pictures) + "," + std::to_string(r.reached);
        for (std::size_t k = 0; k < t.columns.size(); ++k)
            s.append(1, ',').append(cell(r.means[k], decimals_of(t.columns[k])));
        s.append(1, ',').append(cell(r.bytes_vs_anchor, 2));
        for (std::size_t k = 2; k < t.columns.size(); ++k)
            s.append(1, ',').append(cell(r.vs_anchor[k], decimals_of(t.columns[k])));
        s.append(1, ',').append(csv_field(r.note)).append(1, '\n');
    }
    return s;
}

std::string table_json(const Table& t)
{
    // Absent values are written as null, and present ones as they are, without the rounding of the
    // text and CSV forms.
    const auto number = [](const std::optional<double>& v) { return v ? json::Json(*v) : json::Json(nullptr); };
    json::Json rows = json::Json::array();
    for (const Row& r : t.rows) {
        json::Json j = {{"target", r.target},
                        {"kind", r.equal_rate ? "equal_rate" : "equal_quality"},
                        {"curve", r.curve},
                        {"anchor", t.anchor},
                        {"pictures", r.pictures},
                        {"reached", r.reached}};
        for (std::size_t k = 0; k < t.columns.size(); ++k)
            j[t.columns[k]] = number(r.means[k]);
        j["bytes_vs_anchor"] = number(r.bytes_vs_anchor);
        for (std::size_t k = 2; k < t.columns.size(); ++k)
            j[t.columns[k] + "_vs_anchor"] = number(r.vs_anchor[k]);
        j["note"] = r.note;
        rows.push_back(std::move(j));
    }
    return json::write_rows(rows);
}

} // namespace tarvelon::lab::matched
