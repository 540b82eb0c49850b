// SVG charts of the sweep's rows.
#pragma once

#include "lab/evaluate.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tarvelon::lab {

struct Series {
    std::string name;
    std::vector<std::pair<double, double>> points; // (factor, PSNR in dB), finite only
};

// An SVG line chart of PSNR against factor: one polyline (class "series") per
// picture, axes with ticks and labels, and a legend.
[[nodiscard]] std::string psnr_plot(const std::vector<Series>& series);

struct RdPlotOptions {
    bool picture_lines = false; // also a line through each picture's points
    bool point_titles = true;   // each point's <title>: its picture, setting, rate and value
    bool point_links = true;    // each point in <a href="#row-N">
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

// The same plot in parts, for a page that lays them out itself: each panel
// and each legend entry with its box in the plot's coordinates.
struct PlotPart {
    std::string group;  // a panel's: "all", or "scheme" for the scheme's own; "legend"
    std::string column; // a panel's metric: the results' column
    double x = 0, y = 0, width = 0, height = 0;
    std::string body; // SVG elements
};
struct RdPlotParts {
    std::string title;
    double width = 0, height = 0; // of the whole plot
    std::vector<PlotPart> panels, legend;
};
[[nodiscard]] RdPlotParts rd_plot_parts(const std::vector<PairReport>& rows, const RdPlotOptions& options = {});
// A part as an SVG element of its own box (a panel's with data-column).
[[nodiscard]] std::string part_svg(const PlotPart& part, const std::string& cls);

} // namespace tarvelon::lab
