#pragma once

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

} // namespace tarvelon::lab
