// SVG charts of the sweep's rows.
#pragma once

#include "lab/results/jnd_columns.hpp"
#include "lab/results/row.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tarvelon::lab {

// The span of values added (empty before the first).
struct Range {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    void add(double v)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    [[nodiscard]] bool empty() const { return !(lo <= hi); }
};

struct Series {
    std::string name;
    std::vector<std::pair<double, double>> points; // (factor, PSNR in dB), finite only
};

// An SVG line chart of PSNR against factor: one polyline (class "series") per
// picture, axes with ticks and labels, and a legend.
[[nodiscard]] std::string psnr_plot(const std::vector<Series>& series);

struct RdPlotOptions {
    bool picture_lines = false; // also a line through each picture's points
    bool bands = false;         // each mean curve's 10th to 90th percentile band, shaded
};

// Rate and distortion: PSNR, SSIM and (when the rows have it) Butteraugli's
// 3-norm against bits per pixel (a logarithmic axis), one panel each, one
// series per codec and one for the scheme, every rate a measured file size.
// Each curve's mean over the pictures (the mean rate and value at each
// setting, lab/summary.hpp) is a line (class "mean"); with `picture_lines`,
// thinner lines (class "series") also join each picture's points in the order
// of their rates. Each row that ran is one point in each panel where its
// values are finite:
//     <a href="#row-N"><circle class="point" data-row="N" ...><title>...</title></circle></a>
// with N the row's index in `rows` (its line in the CSV after the header), so
// that a page embedding the SVG can link each point to its row. Points and
// lines carry data-series (the codec or "scheme") and, but for the mean
// curves, data-picture (the picture's place among the rows' pictures); each
// panel is a <g class="panel">, the legend's entries <g class="entry"
// data-series="..."> in <g class="legend">. Each codec has one colour by its
// name. When the scheme's rates lie far from the codecs' (more than twice
// apart), it gets a row of panels of its own, so that the codecs' keep the
// width.
[[nodiscard]] std::string rd_plot(const std::vector<PairReport>& rows, const RdPlotOptions& options = {});

// A codec's colour by its name, the same in every chart.
[[nodiscard]] std::string colour_of(const std::string& name);

// What the plot draws, for a page that draws it itself (and again, to fit the
// series it shows): its panels, and in each the points and mean curves.
struct RdPoint {
    std::size_t row = 0;     // index in the rows
    std::size_t series = 0;  // in RdChart::series
    std::size_t picture = 0; // the picture's place among the rows' pictures
    double rate = 0, value = 0;
    std::optional<std::pair<double, double>> interval; // the JND panel's: its 95 % interval, low and high
};
struct RdPanel {
    std::size_t group = 0; // 0: every series; 1: the scheme's own row of panels
    std::string column;    // the results' column of its metric
    std::string title;     // of its metric's axis
    bool log2 = false;     // a logarithmic metric axis
    std::vector<RdPoint> points;
    std::vector<std::pair<std::size_t, std::vector<std::pair<double, double>>>> means; // series, by rate
    // Each mean curve's band over the pictures: at each setting's mean rate,
    // the 10th and 90th percentiles of the metric (lab/summary.hpp).
    struct Band {
        double rate = 0, low = 0, high = 0;
    };
    std::vector<std::pair<std::size_t, std::vector<Band>>> bands; // series, by rate
};
struct RdChart {
    std::string title;
    std::vector<std::string> series, colours; // in the order the rows first show them
    std::vector<std::string> pictures;
    std::vector<RdPanel> panels; // a metric after another, the group's in turn
};
// With `jnd` (a study's values of the rows), a panel of JND too, lower is
// better, each point with its interval.
[[nodiscard]] RdChart rd_chart(const std::vector<PairReport>& rows, const RowJnds& jnd = {});
// The same as JSON: {"title", "series": [[name, colour], ...], "panels":
// [{"group", "column", "title", "log2", "points": [[row, series, picture,
// rate, value], ...] (and low, high after a point's value where it has an
// interval), "means": [[series, [[rate, value], ...]], ...],
// "bands": [[series, [[rate, p10, p90], ...]], ...]}, ...]}.
[[nodiscard]] std::string rd_chart_json(const RdChart& chart);

} // namespace tarvelon::lab
