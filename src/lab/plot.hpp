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
// that a page embedding the SVG can link each point to its row.
[[nodiscard]] std::string rd_plot(const std::vector<PairReport>& rows, const RdPlotOptions& options = {});

} // namespace tarvelon::lab
