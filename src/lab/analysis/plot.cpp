/*
 * Builds SVG charts as strings, piece by piece, in the order they are to be painted. Both plots
 * follow the same path: the data's span goes into a Range, axis() or log2_axis() rounds it out to
 * ticks, and a Panel maps values to pixels and draws the frame. psnr_plot() draws one panel with
 * its legend at the side. rd_plot() takes its panels, series and colours from rd_chart(), lays
 * them out in a grid and puts the legend underneath. Names from the data go through
 * escape_markup() before they enter the markup.
 */
#include "lab/analysis/plot.hpp"

#include "lab/analysis/markup.hpp"
#include "lab/results/results.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>

namespace tarvelon::lab {
namespace {

// psnr_plot() cycles through all ten. colour_of() gives the last four to codecs it does not know,
// so the first six should stay equal to the colours fixed there.
const char* const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

std::string num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

std::string label(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `count` intervals.
double tick_step(double span, int count)
{
    // The span must be above zero for the logarithm, which axis() sees to. A span of 37 in 8
    // intervals gives raw = 4.625 and p = 1; 1 and 2 are too small, so the step is 5.
    const double raw = span / count;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw)
            return m * p;
    // Reached when raw lies above 5p: a span of 56 in 8 intervals gives raw = 7 and a step of 10.
    return 10 * p;
}

// Ticks at lo, lo + step, ... hi, in the axis's own units: the values
// themselves, or their base-2 logarithms on a logarithmic axis.
struct Axis {
    double lo, hi, step;
    bool log2 = false;
    // unit() and value() undo each other: on a logarithmic axis 0.125 is at -3, and -3 is labelled
    // as 0.125. lo, hi and step are in units, so data must go through unit() before it is compared
    // with them.
    [[nodiscard]] double unit(double v) const { return log2 ? std::log2(v) : v; }
    [[nodiscard]] double value(double t) const { return log2 ? std::exp2(t) : t; }
};

Axis axis(Range r, int count, bool integral)
{
    // With no data the frame is still drawn, over an arbitrary span.
    if (r.empty())
        r = {0, 1};
    // A single value has no span, and a zero step would break the divisions here and in Panel. A
    // lone 40 gets an axis around 39 to 41.
    if (!(r.hi > r.lo)) {
        r.lo -= 1;
        r.hi += 1;
    }
    double step = tick_step(r.hi - r.lo, count);
    // Whole-number data gets no ticks between the integers: a span of 2 in 8 intervals would
    // otherwise have a step of 0.5.
    if (integral)
        step = std::max(step, 1.0);
    // Both ends go outward to multiples of the step, so ticks fall on round numbers and no point
    // lies outside. Values from 31.2 to 38.7 with a step of 2 get an axis from 30 to 40.
    return {std::floor(r.lo / step) * step, std::ceil(r.hi / step) * step, step};
}

// Powers of two (every second one over a wide span) around positive values.
Axis log2_axis(Range r)
{
    if (r.empty())
        r = {1, 2};
    // Rates from 0.3 to 3 have logarithms of about -1.7 and 1.6, so the axis runs from -2 to 2,
    // that is from 1/4 to 4. Keeping hi at least one above lo gives width to an axis whose values
    // are all the same power of two.
    double lo = std::floor(std::log2(r.lo)), hi = std::max(std::ceil(std::log2(r.hi)), lo + 1);
    const double step = hi - lo > 8 ? 2 : 1;
    // With a step of 2 the ends must be even as well, so -5 moves out to -6.
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    return {lo, hi, step, true};
}

// One chart's frame: grid, ticks, tick labels, border, axis titles.
struct Panel {
    double left, top, width, height;
    Axis x, y;
    [[nodiscard]] double px(double v) const { return left + (x.unit(v) - x.lo) / (x.hi - x.lo) * width; }
    [[nodiscard]] double py(double v) const
    {
        // SVG's y grows downwards, so the height is taken off the bottom edge: y.lo lands at top +
        // height and y.hi at top.
        return top + height - (y.unit(v) - y.lo) / (y.hi - y.lo) * height;
    }

    [[nodiscard]] std::string frame(const std::string& x_title, const std::string& y_title) const
    {
        std::string svg;
        // The half step of slack keeps the last tick when repeated addition has carried t slightly
        // past hi.
        for (double t = x.lo; t <= x.hi + x.step / 2; t += x.step) {
            const std::string sx = num(px(x.value(t)));
            svg += "<line x1=\"" + sx + "\" y1=\"" + num(top) + "\" x2=\"" + sx + "\" y2=\"" +
                   num(top + height) + "\" stroke=\"#e0e0e0\"/>\n";
            svg += "<line x1=\"" + sx + "\" y1=\"" + num(top + height) + "\" x2=\"" + sx + "\" y2=\"" +
                   num(top + height + 5) + "\" stroke=\"black\"/>\n";
            // 1/32 rather than 0.03125: a logarithmic axis's ticks stay narrow.
            const double v = x.value(t);
            svg += "<text x=\"" + sx + "\" y=\"" + num(top + height + 18) + "\" text-anchor=\"middle\">" +
                   (x.log2 && v < 1 ? "1/" + label(1 / v) : label(v)) + "</text>\n";
        }
        for (double t = y.lo; t <= y.hi + y.step / 2; t += y.step) {
            const std::string sy = num(py(y.value(t)));
            svg += "<line x1=\"" + num(left) + "\" y1=\"" + sy + "\" x2=\"" + num(left + width) +
                   "\" y2=\"" + sy + "\" stroke=\"#e0e0e0\"/>\n";
            svg += "<line x1=\"" + num(left - 5) + "\" y1=\"" + sy + "\" x2=\"" + num(left) +
                   "\" y2=\"" + sy + "\" stroke=\"black\"/>\n";
            // The 4 pixels lower the text's baseline so that the digits stand about level with
            // their tick.
            svg += "<text x=\"" + num(left - 8) + "\" y=\"" + num(py(y.value(t)) + 4) +
                   "\" text-anchor=\"end\">" + label(y.value(t)) + "</text>\n";
        }
        // Drawn after the grid, because SVG paints in document order and the border should cover
        // the grid lines' ends.
        svg += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(width) +
               "\" height=\"" + num(height) + "\" fill=\"none\" stroke=\"black\"/>\n";
        svg += "<text x=\"" + num(left + width / 2) + "\" y=\"" + num(top + height + 40) +
               "\" text-anchor=\"middle\">" + escape_markup(x_title) + "</text>\n";
        svg += "<text transform=\"translate(" + num(left - 48) + " " + num(top + height / 2) +
               ") rotate(-90)\" text-anchor=\"middle\">" + escape_markup(y_title) + "</text>\n";
        return svg;
    }
};

// Leaves the svg element open; the caller adds the content and the closing tag. The XML
// declaration has to be the very first thing in the string.
std::string svg_open(double width, double height, const std::string& title, double title_x)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + label(width) + "\" height=\"" +
           label(height) + "\" viewBox=\"0 0 " + label(width) + " " + label(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    // Without this the background would be transparent and take the colour of the page around it.
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + num(title_x) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
           escape_markup(title) + "</text>\n";
    return svg;
}

// The tag is left unclosed, so the caller must finish it, either with "/>" or with a title child
// and the end tag. The attributes are inserted as they are, so names in them must already be
// escaped.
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
    Range xs, ys;
    for (const auto& s : series)
        for (auto [x, y] : s.points) {
            xs.add(x);
            ys.add(y);
        }
    // The margins hold what lies outside the frame: 70 at the left for tick labels and the axis
    // title, 240 at the right for the legend, 40 above for the title and 60 below for the ticks
    // and title. That leaves 550 by 420 pixels.
    const Panel p{70, 40, width - 70 - 240, height - 40 - 60, axis(xs, 8, true), axis(ys, 6, false)};

    std::string svg = svg_open(width, height, "PSNR of the reconstruction against spreading factor",
                               p.left + p.width / 2);
    svg += p.frame("spreading factor", "PSNR (dB)");
    // One line per picture, then the legend.
    for (std::size_t i = 0; i < series.size(); ++i) {
        // Colours repeat from the eleventh picture on.
        const std::string colour = palette[i % std::size(palette)];
        std::vector<std::pair<double, double>> at;
        for (auto [x, y] : series[i].points)
            at.emplace_back(p.px(x), p.py(y));
        svg += polyline(at, "class=\"series\" stroke=\"" + colour + "\" stroke-width=\"2\"") +
               "><title>" + escape_markup(series[i].name) + "</title></polyline>\n";
        for (auto [x, y] : at)
            svg += "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"2.5\" fill=\"" + colour + "\"/>\n";
        // Legend entries stand 20 pixels apart, beside the frame, in the order of the series.
        const double ly = p.top + 10 + 20 * static_cast<double>(i);
        const double lx = p.left + p.width;
        svg += "<line x1=\"" + num(lx + 15) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(lx + 40) +
               "\" y2=\"" + num(ly) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
        svg += "<text x=\"" + num(lx + 46) + "\" y=\"" + num(ly + 4) + "\">" + escape_markup(series[i].name) +
               "</text>\n";
    }
    return svg + "</svg>\n";
}

// A codec's colour by its name, the same in every plot whichever codecs it
// shows; a codec the lab adds later gets one of the rest by its name.
std::string colour_of(const std::string& name)
{
    static const std::map<std::string, std::string> known = {
        {"jpeg", "#1f77b4"}, {"webp", "#ff7f0e"}, {"jxl", "#2ca02c"}, {"avif", "#d62728"}, {"jp2", "#9467bd"},
        {"heic", "#8c564b"}, {"scheme", "#444444"}};
    if (const auto it = known.find(name); it != known.end())
        return it->second;
    std::size_t h = 0;
    // The bytes are taken as unsigned, so the sum does not depend on whether char is signed.
    // Overflow simply wraps.
    for (const unsigned char c : name)
        h = h * 31 + c;
    // With ten colours this picks one of the indices 6 to 9, so two unknown codecs can share a
    // colour.
    return palette[6 + h % (std::size(palette) - 6)]; // past the named codecs' colours
}

std::string rd_plot(const std::vector<PairReport>& rows, const RdPlotOptions& options)
{
    const RdChart chart = rd_chart(rows);
    constexpr double panel_w = 330, panel_h = 300, gap = 95, left = 75, top = 50, row_h = panel_h + 75;
    const double legend_h = 30;
    // Panels of group 0 give the number of columns, and the highest group gives the number of
    // rows.
    std::size_t metrics = 0, groups = 0;
    for (const RdPanel& p : chart.panels) {
        metrics += p.group == 0;
        groups = std::max(groups, p.group + 1);
    }
    // Each column takes a panel and a gap; the last gap is dropped for a right margin of 30. Three
    // metrics give 75 + 3 * 425 - 95 + 30 = 1285 pixels.
    const double width = left + static_cast<double>(metrics) * (panel_w + gap) - gap + 30;
    const double height = top + static_cast<double>(groups) * row_h - 20 + legend_h + 20;
    std::string svg = svg_open(width, height, chart.title, width / 2);

    for (std::size_t k = 0; k < chart.panels.size(); ++k) {
        const RdPanel& panel = chart.panels[k];
        Range xs, ys;
        for (const RdPoint& q : panel.points) {
            xs.add(q.rate);
            ys.add(q.value);
        }
        // The axes span every row of the group that ran, so that its panels
        // share their rates even where a metric has no value.
        for (const RdPanel& other : chart.panels)
            if (other.group == panel.group)
                for (const RdPoint& q : other.points)
                    xs.add(q.rate);
        // The column within the grid. This relies on each group listing the same metrics in the
        // same order: with three metrics, panel 4 is the second metric of the second row.
        const double m = static_cast<double>(k % metrics);
        const Panel p{left + m * (panel_w + gap), top + static_cast<double>(panel.group) * row_h, panel_w, panel_h,
                      log2_axis(xs), panel.log2 ? log2_axis(ys) : axis(ys, 6, false)};
        svg += "<g class=\"panel\" data-group=\"" + std::string(panel.group ? "scheme" : "all") + "\">\n";
        svg += p.frame(panel.group ? "bits per pixel (the scheme)" : "bits per pixel", panel.title);

        // Lines: one picture's points of one series, by rate, when asked
        // for; the mean curves always.
        if (options.picture_lines) {
            // Gathers the points by series and picture, since the panel holds them in one flat
            // list.
            std::map<std::pair<std::size_t, std::size_t>, std::vector<std::pair<double, double>>> lines;
            for (const RdPoint& q : panel.points)
                lines[{q.series, q.picture}].emplace_back(q.rate, q.value);
            for (auto& [key, pts] : lines) {
                // Pairs sort by rate first, so the line runs from left to right instead of
                // doubling back in the order of the rows.
                std::sort(pts.begin(), pts.end());
                for (auto& [x, y] : pts)
                    std::tie(x, y) = std::pair(p.px(x), p.py(y));
                svg += polyline(pts, "class=\"series\" data-series=\"" + escape_markup(chart.series[key.first]) +
                                         "\" data-picture=\"" + std::to_string(key.second) + "\" stroke=\"" +
                                         chart.colours[key.first] + "\" stroke-width=\"1.5\"") +
                       "/>\n";
            }
        }
        // The bands under the lines: from p10 up the rates, back down at p90.
        if (options.bands)
            for (const auto& [series, band] : panel.bands) {
                std::string pts;
                const auto corner = [&](double rate, double value) {
                    if (!pts.empty())
                        pts += ' ';
                    pts.append(num(p.px(rate))).append(1, ',').append(num(p.py(value)));
                };
                for (const RdPanel::Band& b : band)
                    corner(b.rate, b.low);
                // Going back in reverse keeps the outline from crossing itself; the polygon closes
                // on its first corner by itself.
                for (auto b = band.rbegin(); b != band.rend(); ++b)
                    corner(b->rate, b->high);
                svg += "<polygon class=\"band\" data-series=\"" + escape_markup(chart.series[series]) +
                       "\" fill=\"" + chart.colours[series] + "\" fill-opacity=\"0.15\" stroke=\"none\" points=\"" +
                       pts + "\"><title>" +
                       escape_markup(chart.series[series] + ": 10th to 90th percentile over the pictures") +
                       "</title></polygon>\n";
            }
        // Painted over the bands and under the points, so that the curves are not tinted and the
        // points stay on top, where the pointer can reach them. The curve's points are joined in
        // the order rd_chart() gives.
        for (const auto& [series, means] : panel.means) {
            std::vector<std::pair<double, double>> pts;
            for (auto [x, y] : means)
                pts.emplace_back(p.px(x), p.py(y));
            svg += polyline(pts, "class=\"mean\" data-series=\"" + escape_markup(chart.series[series]) +
                                     "\" stroke=\"" + chart.colours[series] + "\" stroke-width=\"2.5\"") +
                   "><title>" + escape_markup(chart.series[series] + ": mean over the pictures at each setting") +
                   "</title></polyline>\n";
        }
        // Points, each linked to its row.
        for (const RdPoint& q : panel.points) {
            // q.row indexes the very rows handed to rd_chart() above. The same number makes the
            // link's target, so reordering the rows between the two would attach points to the
            // wrong ones.
            const PairReport& r = rows[q.row];
            const std::string& colour = chart.colours[q.series];
            const std::string n = std::to_string(q.row);
            char value[64];
            // Four significant digits for the tooltip alone, so 38.2567 reads 38.26; the circle is
            // placed from the full value.
            std::snprintf(value, sizeof value, "%.4g", q.value);
            svg += "<a href=\"#row-" + n + "\"><circle class=\"point\" data-row=\"" + n + "\" data-series=\"" +
                   escape_markup(chart.series[q.series]) + "\" data-picture=\"" + std::to_string(q.picture) +
                   "\" cx=\"" + num(p.px(q.rate)) + "\" cy=\"" + num(p.py(q.value)) + "\" r=\"3\" fill=\"" + colour +
                   "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"><title>" +
                   escape_markup(r.picture + ", " + setting_name(r) + ": " + label(q.rate) + " bits per pixel, " +
                                 panel.title + " " + value) +
                   "</title></circle></a>\n";
        }
        svg += "</g>\n";
    }

    // The legend, in one row under the panels.
    svg += "<g class=\"legend\">\n";
    double lx = left;
    const double ly = top + static_cast<double>(groups) * row_h - 20 + legend_h / 2;
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const std::string& name = chart.series[s];
        const std::string& colour = chart.colours[s];
        // The real width of the text is not known here, so it is estimated from the name's length
        // in bytes. "jpeg" takes 34 + 32 = 66 pixels, and with the space of 24 the next entry
        // starts 90 further on.
        const double entry_w = 34 + 8 * static_cast<double>(name.size()); // at most about 8 pixels a character
        svg += "<g class=\"entry\" data-series=\"" + escape_markup(name) + "\">";
        svg += "<line x1=\"" + num(lx) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(lx + 28) + "\" y2=\"" + num(ly) +
               "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>";
        svg += "<circle cx=\"" + num(lx + 14) + "\" cy=\"" + num(ly) + "\" r=\"3\" fill=\"" + colour +
               "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>";
        svg += "<text x=\"" + num(lx + 34) + "\" y=\"" + num(ly + 4) + "\">" + escape_markup(name) + "</text></g>\n";
        lx += entry_w + 24;
    }
    // Closes the legend's group and then the svg element that svg_open() began.
    return svg + "</g>\n</svg>\n";
}

} // namespace tarvelon::lab
