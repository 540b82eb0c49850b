/*
 * Draws the sweep's charts by appending SVG elements to one string. In both charts the values
 * first widen a Range, axis() or log2_axis() rounds that out to whole ticks, and a Panel then
 * turns values into pixels for the frame and the data alike, so the two line up. SVG paints in
 * document order, so the frame is written before the curves, and the curves before the points that
 * lie on them. rd_plot() repeats these steps for each metric and takes its mean curves from
 * lab/summary.hpp by passing the rows through their JSON form.
 */
#include "lab/plot.hpp"

#include "lab/markup.hpp"
#include "lab/results.hpp"
#include "lab/results_read.hpp"
#include "lab/summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <variant>

namespace tarvelon::lab {
namespace {

// Indexed modulo its length, so the eleventh series takes the first one's colour again.
const char* const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// Two decimals, for pixel coordinates; snprintf cuts an overlong number short instead of writing
// past the buffer.
std::string num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// %g keeps six significant digits and drops trailing zeros: 0.5 stays "0.5", 40 is "40", and
// 1000000 becomes "1e+06".
std::string label(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `count` intervals.
double tick_step(double span, int count)
{
    // span must be above 0, since its logarithm is taken; axis() sees to that. A span of 15.6 in 6
    // intervals gives raw 2.6 and p 1, and 5 is the first candidate to reach it.
    const double raw = span / count;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw)
            return m * p;
    // raw / p lies between 1 and 10, so what is left here is above 5: a raw step of 7 becomes 10.
    return 10 * p;
}

// Ticks at lo, lo + step, ... hi, in the axis's own units: the values
// themselves, or their base-2 logarithms on a logarithmic axis.
struct Axis {
    // Kept in axis units: on a logarithmic axis a lo of -1 stands for the value 0.5. unit() goes
    // from value to axis unit and value() goes back.
    double lo, hi, step;
    bool log2 = false;
    [[nodiscard]] double unit(double v) const { return log2 ? std::log2(v) : v; }
    [[nodiscard]] double value(double t) const { return log2 ? std::exp2(t) : t; }
};

struct Range {
    // Starts inverted, so the first add() sets both ends and a range with nothing added reports
    // empty(). hi is initialised from lo, so lo must stay declared first. A NaN loses both
    // comparisons in add() and changes nothing, but an infinity would stick, which is why
    // rd_plot() filters its values for finiteness.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    void add(double v)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    [[nodiscard]] bool empty() const { return !(lo <= hi); }
};

// Makes a linear axis of about `count` intervals; `integral` keeps the ticks off fractions.
Axis axis(Range r, int count, bool integral)
{
    // Without data the chart still gets a frame, from 0 to 1.
    if (r.empty())
        r = {0, 1};
    // A single value has no span to divide into steps, so it gets 1 on either side: 40 becomes 39
    // to 41.
    if (!(r.hi > r.lo)) {
        r.lo -= 1;
        r.hi += 1;
    }
    double step = tick_step(r.hi - r.lo, count);
    // Factors are whole numbers: 1 to 3 over 8 intervals would give a step of 0.5, which is raised
    // to 1.
    if (integral)
        step = std::max(step, 1.0);
    // Rounding outwards keeps the data inside the frame and puts a tick on both ends: 31.2 to 46.8
    // with a step of 5 becomes 30 to 50.
    return {std::floor(r.lo / step) * step, std::ceil(r.hi / step) * step, step};
}

// Powers of two (every second one over a wide span) around positive values.
Axis log2_axis(Range r)
{
    // The ends are still plain values here, so {1, 2} gives an axis from 0 to 1 in powers of two.
    if (r.empty())
        r = {1, 2};
    // The values must be above 0, which rd_plot() ensures for rates and for metrics on a
    // logarithmic axis. The lo + 1 guards against a zero-width axis: when the only value is 4,
    // both logarithms are 2 and the axis runs from 2 to 3, that is 4 to 8.
    double lo = std::floor(std::log2(r.lo)), hi = std::max(std::ceil(std::log2(r.hi)), lo + 1);
    const double step = hi - lo > 8 ? 2 : 1;
    // With a step of 2 the ends must be even exponents for the ticks to meet both: -3 to 7 is
    // widened to -4 to 8. With a step of 1 this changes nothing.
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    return {lo, hi, step, true};
}

// One chart's frame: grid, ticks, tick labels, border, axis titles.
struct Panel {
    // The plot area in SVG pixels, without the room for tick labels and titles, which frame()
    // writes outside it; the caller leaves margins for them.
    double left, top, width, height;
    Axis x, y;
    [[nodiscard]] double px(double v) const { return left + (x.unit(v) - x.lo) / (x.hi - x.lo) * width; }
    [[nodiscard]] double py(double v) const
    {
        // SVG's y grows downwards, so the height is subtracted from the bottom edge: y.lo lands on
        // top + height and y.hi on top.
        return top + height - (y.unit(v) - y.lo) / (y.hi - y.lo) * height;
    }

    [[nodiscard]] std::string frame(const std::string& x_title, const std::string& y_title) const
    {
        std::string svg;
        // t gathers rounding errors as the step is added, so the bound has half a step of slack;
        // without it the last tick could be lost, and a whole step could add one too many.
        for (double t = x.lo; t <= x.hi + x.step / 2; t += x.step) {
            // px() takes a value and converts it to axis units itself, so the tick is first turned
            // back by value(): on a logarithmic axis t = 3 goes in as 8.
            const std::string sx = num(px(x.value(t)));
            svg += "<line x1=\"" + sx + "\" y1=\"" + num(top) + "\" x2=\"" + sx + "\" y2=\"" +
                   num(top + height) + "\" stroke=\"#e0e0e0\"/>\n";
            svg += "<line x1=\"" + sx + "\" y1=\"" + num(top + height) + "\" x2=\"" + sx + "\" y2=\"" +
                   num(top + height + 5) + "\" stroke=\"black\"/>\n";
            svg += "<text x=\"" + sx + "\" y=\"" + num(top + height + 18) +
                   "\" text-anchor=\"middle\">" + label(x.value(t)) + "</text>\n";
        }
        for (double t = y.lo; t <= y.hi + y.step / 2; t += y.step) {
            const std::string sy = num(py(y.value(t)));
            svg += "<line x1=\"" + num(left) + "\" y1=\"" + sy + "\" x2=\"" + num(left + width) +
                   "\" y2=\"" + sy + "\" stroke=\"#e0e0e0\"/>\n";
            svg += "<line x1=\"" + num(left - 5) + "\" y1=\"" + sy + "\" x2=\"" + num(left) +
                   "\" y2=\"" + sy + "\" stroke=\"black\"/>\n";
            // A text's y is its baseline, so 4 pixels more centres the digits on the tick.
            svg += "<text x=\"" + num(left - 8) + "\" y=\"" + num(py(y.value(t)) + 4) +
                   "\" text-anchor=\"end\">" + label(y.value(t)) + "</text>\n";
        }
        svg += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(width) +
               "\" height=\"" + num(height) + "\" fill=\"none\" stroke=\"black\"/>\n";
        svg += "<text x=\"" + num(left + width / 2) + "\" y=\"" + num(top + height + 40) +
               "\" text-anchor=\"middle\">" + escape_markup(x_title) + "</text>\n";
        // The translation comes first, so the text turns about its own anchor and not about the
        // picture's corner.
        svg += "<text transform=\"translate(" + num(left - 48) + " " + num(top + height / 2) +
               ") rotate(-90)\" text-anchor=\"middle\">" + escape_markup(y_title) + "</text>\n";
        return svg;
    }
};

// title_x is separate from the width because psnr_plot() centres its title over the panel, leaving
// out the legend beside it.
std::string svg_open(double width, double height, const std::string& title, double title_x)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + label(width) + "\" height=\"" +
           label(height) + "\" viewBox=\"0 0 " + label(width) + " " + label(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    // SVG has no background of its own; this must come first or it would cover the chart.
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + num(title_x) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
           escape_markup(title) + "</text>\n";
    return svg;
}

// Takes points already in pixels. The element is left open, so the caller must close it, with "/>"
// or with ">", a title and the end tag.
std::string polyline(const std::vector<std::pair<double, double>>& points, const std::string& attributes)
{
    std::string pts;
    for (auto [x, y] : points) {
        if (!pts.empty())
            pts += ' ';
        pts += num(x) + ',' + num(y);
    }
    return "<polyline " + attributes + " fill=\"none\" points=\"" + pts + "\"";
}

} // namespace

std::string psnr_plot(const std::vector<Series>& series)
{
    constexpr double width = 860, height = 520;
    // One pair of ranges over all the series, so that they share the axes.
    Range xs, ys;
    for (const auto& s : series)
        for (auto [x, y] : s.points) {
            xs.add(x);
            ys.add(y);
        }
    // Margins of 70 left, 240 right for the legend, 40 above and 60 below leave a panel of 550 x
    // 420.
    const Panel p{70, 40, width - 70 - 240, height - 40 - 60, axis(xs, 8, true), axis(ys, 6, false)};

    std::string svg = svg_open(width, height, "PSNR of the reconstruction against spreading factor",
                               p.left + p.width / 2);
    svg += p.frame("spreading factor", "PSNR (dB)");
    // One line per picture, then the legend.
    for (std::size_t i = 0; i < series.size(); ++i) {
        const std::string colour = palette[i % std::size(palette)];
        std::vector<std::pair<double, double>> at;
        for (auto [x, y] : series[i].points)
            at.emplace_back(p.px(x), p.py(y));
        svg += polyline(at, "class=\"series\" stroke=\"" + colour + "\" stroke-width=\"2\"") +
               "><title>" + escape_markup(series[i].name) + "</title></polyline>\n";
        for (auto [x, y] : at)
            svg += "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"2.5\" fill=\"" + colour + "\"/>\n";
        // Legend entries stand 20 pixels apart beside the panel, the first at y 50 and the fourth
        // at 110.
        const double ly = p.top + 10 + 20 * static_cast<double>(i);
        const double lx = p.left + p.width;
        svg += "<line x1=\"" + num(lx + 15) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(lx + 40) +
               "\" y2=\"" + num(ly) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
        svg += "<text x=\"" + num(lx + 46) + "\" y=\"" + num(ly + 4) + "\">" + escape_markup(series[i].name) +
               "</text>\n";
    }
    return svg + "</svg>\n";
}

std::string rd_plot(const std::vector<PairReport>& rows, const RdPlotOptions& options)
{
    // One panel's quantity. value() returns nothing for a row that has no point in the panel;
    // column has to match a column name of the summary, or the panel has no mean curves.
    struct Metric {
        const char* title;
        const char* column; // the results' column, for the mean curves
        std::function<std::optional<double>(const PairReport&)> value;
        bool log2 = false; // a logarithmic axis, which leaves out values of 0
    };
    std::vector<Metric> metrics = {
        {"PSNR (dB)", "psnr",
         [](const PairReport& r) -> std::optional<double> { return psnr(r.full.mse); }},
        {"SSIM", "ssim", [](const PairReport& r) { return r.full.ssim; }},
    };
    // One row with Butteraugli is enough for the panel; rows without it are left out of that panel
    // alone.
    const bool with_butteraugli =
        std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.full.butteraugli.has_value(); });
    // Logarithmic: the codecs' distances lie between about 0.5 and 10, the
    // scheme's can pass 100.
    if (with_butteraugli)
        metrics.push_back({"Butteraugli 3-norm (lower is better)", "butteraugli_3norm",
                           [](const PairReport& r) {
                               // 0 has no logarithm, so such a row gets no point here but keeps
                               // its points in the other panels.
                               return r.full.butteraugli && r.full.butteraugli->norm3 > 0
                                          ? std::optional<double>(r.full.butteraugli->norm3)
                                          : std::nullopt;
                           },
                           true});
    // The rate axis is logarithmic, so a rate of 0 cannot be placed on it. Each use of a row's
    // rate below goes through this test.
    auto usable = [](const PairReport& r) { return r.error.empty() && r.rate > 0 && std::isfinite(r.rate); };
    // A series a codec and its options, named as the mean curves name it:
    // "jxl", "jxl effort=9".
    auto series_name = [](const PairReport& r) {
        return !r.codec ? std::string("scheme") : r.options.empty() ? r.codec->name : r.codec->name + (" " + r.options);
    };

    // The series in the order they first appear.
    std::vector<std::string> names;
    // Numbers series and pictures by first appearance. names.size() is read before the push_back,
    // so a name's number is also its index in names. Failed rows are counted too, so a series
    // keeps its colour and legend entry even if none of its rows ran.
    std::map<std::string, std::size_t> series_of;
    std::vector<std::string> pictures;
    std::map<std::string, std::size_t> picture_of;
    for (const auto& r : rows) {
        const std::string name = series_name(r);
        if (series_of.emplace(name, names.size()).second)
            names.push_back(name);
        if (picture_of.emplace(r.picture, pictures.size()).second)
            pictures.push_back(r.picture);
    }
    auto colour = [&](std::size_t s) { return std::string(palette[s % std::size(palette)]); };
    // The mean curves, from the rows as their JSON says them, as `sweep
    // --summary` computes them.
    summary::Summary means;
    // If the JSON does not parse, means stays as constructed and the chart is drawn without mean
    // curves.
    if (const auto read = results::parse_json(json_array(rows), "the rows");
        const auto* r = std::get_if<results::Results>(&read))
        means = summary::mean_curves(*r);

    constexpr double panel_w = 330, panel_h = 300, gap = 95, left = 75, top = 50;
    const double legend_h = 30;
    // The last panel has no gap after it, only a margin of 30: two panels give 75 + 2 * 425 - 95 +
    // 30 = 860 pixels, three give 1285.
    const double width = left + static_cast<double>(metrics.size()) * (panel_w + gap) - gap + 30;
    const double height = top + panel_h + 55 + legend_h + 20;
    std::string svg = svg_open(width, height,
                               "Rate and distortion over " + std::to_string(pictures.size()) +
                                   (pictures.size() == 1 ? " picture" : " pictures"),
                               width / 2);

    // The rates are ranged once for all the metrics, so the panels share one x axis and a row
    // stands at the same place across in each.
    Range xs;
    for (const auto& r : rows)
        if (usable(r))
            xs.add(r.rate);
    for (std::size_t m = 0; m < metrics.size(); ++m) {
        Range ys;
        // An infinite PSNR, from a mean squared error of 0, would stretch the axis without end, so
        // only finite values count.
        for (const auto& r : rows)
            if (const auto v = metrics[m].value(r); usable(r) && v && std::isfinite(*v))
                ys.add(*v);
        const Panel p{left + static_cast<double>(m) * (panel_w + gap), top, panel_w, panel_h,
                      log2_axis(xs), metrics[m].log2 ? log2_axis(ys) : axis(ys, 6, false)};
        svg += p.frame("bits per pixel", metrics[m].title);

        // Lines: one picture's points of one series, by rate, when asked for;
        // the mean curves (the mean rate and value at each setting) always.
        std::map<std::pair<std::size_t, std::size_t>, std::vector<std::pair<double, double>>> lines;
        for (const auto& r : rows)
            if (const auto v = metrics[m].value(r);
                options.picture_lines && usable(r) && v && std::isfinite(*v))
                lines[{series_of.at(series_name(r)), picture_of.at(r.picture)}]
                    .emplace_back(r.rate, *v);
        for (auto& [key, pts] : lines) {
            // Sorted by rate while still in values, or the line would run back and forth in row
            // order; then converted to pixels in place.
            std::sort(pts.begin(), pts.end());
            for (auto& [x, y] : pts)
                std::tie(x, y) = std::pair(p.px(x), p.py(y));
            svg += polyline(pts, "class=\"series\" stroke=\"" + colour(key.first) + "\" stroke-width=\"1.5\"") +
                   "/>\n";
        }
        const auto rate_at = std::find(means.columns.begin(), means.columns.end(), "rate_bpp");
        const auto value_at = std::find(means.columns.begin(), means.columns.end(), metrics[m].column);
        std::map<std::string, std::vector<std::pair<double, double>>> mean_lines;
        // A column's position in means.columns is also its position in each row's means, so both
        // columns must be found before any row is read.
        if (rate_at != means.columns.end() && value_at != means.columns.end())
            for (const summary::MeanRow& row : means.rows) {
                const auto& rate = row.means[static_cast<std::size_t>(rate_at - means.columns.begin())];
                const auto& v = row.means[static_cast<std::size_t>(value_at - means.columns.begin())];
                // A setting without a mean rate or value is left out of the curve, as is a 0 on a
                // logarithmic axis.
                if (rate && *rate > 0 && v && (!metrics[m].log2 || *v > 0))
                    mean_lines[row.curve].emplace_back(*rate, *v);
            }
        for (auto& [curve, pts] : mean_lines) {
            // Curves and series meet by name alone, so series_name() has to spell names as the
            // summary does; a curve with no such series has no colour and is skipped.
            const auto series = series_of.find(curve);
            if (series == series_of.end())
                continue;
            const std::size_t s = series->second;
            std::sort(pts.begin(), pts.end());
            for (auto& [x, y] : pts)
                std::tie(x, y) = std::pair(p.px(x), p.py(y));
            svg += polyline(pts, "class=\"mean\" stroke=\"" + colour(s) + "\" stroke-width=\"2.5\"") +
                   "><title>" + escape_markup(curve + ": mean over the pictures at each setting") +
                   "</title></polyline>\n";
        }
        // Points, each linked to its row.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // i counts the skipped rows as well, which keeps data-row and the link equal to the
            // index in `rows`.
            const PairReport& r = rows[i];
            const auto v = metrics[m].value(r);
            if (!usable(r) || !v || !std::isfinite(*v))
                continue;
            const std::size_t s = series_of.at(series_name(r));
            const std::string n = std::to_string(i);
            char value[64];
            std::snprintf(value, sizeof value, "%.4g", *v);
            svg += "<a href=\"#row-" + n + "\"><circle class=\"point\" data-row=\"" + n + "\" cx=\"" +
                   num(p.px(r.rate)) + "\" cy=\"" + num(p.py(*v)) + "\" r=\"3\" fill=\"" + colour(s) +
                   "\" stroke=\"" + colour(s) + "\" stroke-width=\"1.5\"><title>" +
                   escape_markup(r.picture + ", " + setting_name(r) + ": " + label(r.rate) + " bits per pixel, " +
                                 metrics[m].title + " " + value) +
                   "</title></circle></a>\n";
        }
    }

    // The legend, in one row under the panels.
    double lx = left;
    // 50 + 300 + 55 + 15 puts the legend at y 420, below the axis titles.
    const double ly = top + panel_h + 55 + legend_h / 2;
    for (std::size_t s = 0; s < names.size(); ++s) {
        svg += "<line x1=\"" + num(lx) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(lx + 28) + "\" y2=\"" +
               num(ly) + "\" stroke=\"" + colour(s) + "\" stroke-width=\"1.5\"/>\n";
        svg += "<circle cx=\"" + num(lx + 14) + "\" cy=\"" + num(ly) + "\" r=\"3\" fill=\"" + colour(s) +
               "\" stroke=\"" + colour(s) + "\" stroke-width=\"1.5\"/>\n";
        const std::string& text = names[s];
        svg += "<text x=\"" + num(lx + 34) + "\" y=\"" + num(ly + 4) + "\">" + escape_markup(text) + "</text>\n";
        // Text cannot be measured here, so its width is estimated from its bytes: after "jxl" the
        // next entry starts 34 + 19.5 + 24 = 77.5 pixels on.
        lx += 34 + 6.5 * static_cast<double>(text.size()) + 24; // about 6.5 pixels a character
    }
    return svg + "</svg>\n";
}

} // namespace tarvelon::lab
