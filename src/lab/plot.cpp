#include "lab/plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarvelon::lab {
namespace {

constexpr double width = 860, height = 520;
constexpr double left = 70, right = 240, top = 40, bottom = 60;
const char* const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

std::string escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters are not allowed in XML 1.0 text.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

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
    const double raw = span / count;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw)
            return m * p;
    return 10 * p;
}

struct Axis {
    double lo, hi, step;
};

Axis axis(double lo, double hi, int count, bool integral)
{
    if (!(hi > lo)) {
        lo -= 1;
        hi += 1;
    }
    double step = tick_step(hi - lo, count);
    if (integral)
        step = std::max(step, 1.0);
    return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

} // namespace

std::string psnr_plot(const std::vector<Series>& series)
{
    double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin;
    double ymin = xmin, ymax = -xmin;
    for (const auto& s : series)
        for (auto [x, y] : s.points) {
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
    if (!std::isfinite(xmin)) {
        xmin = ymin = 0;
        xmax = ymax = 1;
    }
    const Axis ax = axis(xmin, xmax, 8, true);
    const Axis ay = axis(ymin, ymax, 6, false);
    const double pw = width - left - right, ph = height - top - bottom;
    auto px = [&](double x) { return left + (x - ax.lo) / (ax.hi - ax.lo) * pw; };
    auto py = [&](double y) { return top + ph - (y - ay.lo) / (ay.hi - ay.lo) * ph; };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + label(width) + "\" height=\"" +
           label(height) + "\" viewBox=\"0 0 " + label(width) + " " + label(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + num(left + pw / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
           "PSNR of the reconstruction against spreading factor</text>\n";

    // Grid and ticks.
    for (double t = ax.lo; t <= ax.hi + ax.step / 2; t += ax.step) {
        const std::string x = num(px(t));
        svg += "<line x1=\"" + x + "\" y1=\"" + num(top) + "\" x2=\"" + x + "\" y2=\"" +
               num(top + ph) + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<line x1=\"" + x + "\" y1=\"" + num(top + ph) + "\" x2=\"" + x + "\" y2=\"" +
               num(top + ph + 5) + "\" stroke=\"black\"/>\n";
        svg += "<text x=\"" + x + "\" y=\"" + num(top + ph + 18) + "\" text-anchor=\"middle\">" +
               label(t) + "</text>\n";
    }
    for (double t = ay.lo; t <= ay.hi + ay.step / 2; t += ay.step) {
        const std::string y = num(py(t));
        svg += "<line x1=\"" + num(left) + "\" y1=\"" + y + "\" x2=\"" + num(left + pw) +
               "\" y2=\"" + y + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<line x1=\"" + num(left - 5) + "\" y1=\"" + y + "\" x2=\"" + num(left) +
               "\" y2=\"" + y + "\" stroke=\"black\"/>\n";
        svg += "<text x=\"" + num(left - 8) + "\" y=\"" + num(py(t) + 4) +
               "\" text-anchor=\"end\">" + label(t) + "</text>\n";
    }
    svg += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(pw) +
           "\" height=\"" + num(ph) + "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += "<text x=\"" + num(left + pw / 2) + "\" y=\"" + num(height - 18) +
           "\" text-anchor=\"middle\">spreading factor</text>\n";
    svg += "<text transform=\"translate(20 " + num(top + ph / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">PSNR (dB)</text>\n";

    // One line per picture, then the legend.
    for (std::size_t i = 0; i < series.size(); ++i) {
        const char* colour = palette[i % std::size(palette)];
        std::string pts;
        for (auto [x, y] : series[i].points) {
            if (!pts.empty())
                pts += ' ';
            pts += num(px(x));
            pts += ',';
            pts += num(py(y));
        }
        svg += "<polyline class=\"series\" fill=\"none\" stroke=\"" + std::string(colour) +
               "\" stroke-width=\"2\" points=\"" + pts + "\"><title>" + escape(series[i].name) +
               "</title></polyline>\n";
        for (auto [x, y] : series[i].points)
            svg += "<circle cx=\"" + num(px(x)) + "\" cy=\"" + num(py(y)) + "\" r=\"2.5\" fill=\"" +
                   colour + "\"/>\n";
        const double ly = top + 10 + 20 * static_cast<double>(i);
        svg += "<line x1=\"" + num(left + pw + 15) + "\" y1=\"" + num(ly) + "\" x2=\"" +
               num(left + pw + 40) + "\" y2=\"" + num(ly) + "\" stroke=\"" + colour +
               "\" stroke-width=\"2\"/>\n";
        svg += "<text x=\"" + num(left + pw + 46) + "\" y=\"" + num(ly + 4) + "\">" +
               escape(series[i].name) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace tarvelon::lab
