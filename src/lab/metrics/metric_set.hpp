// Which metrics a run measures (--metrics LIST, Python's metrics=): the
// expensive ones each on or off. PSNR with the MSE and the largest error is
// always measured: every row's quality axis, from a pass that costs little.
#pragma once

#include "lab/metrics/metrics.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvelon::lab {

struct MetricSet {
    bool ssim = true;
    bool msssim = true;
    bool ssimulacra2 = true;
    bool psnr_yuv = true; // PSNR of Y, Cb, Cr and their 6:1:1 mean
    bool ciede2000 = true;
    bool butteraugli = false;
    bool operator==(const MetricSet&) const = default;
};

// The names --metrics takes, in the order metric_set_text() writes them.
inline constexpr std::string_view metric_set_names = "psnr, ssim, msssim, ssimulacra2, psnr_yuv, ciede2000, butteraugli";

// A comma-separated list of those names ("psnr,ssim"); nothing, with `why`,
// for an empty list or an unknown name.
[[nodiscard]] std::optional<MetricSet> parse_metric_set(std::string_view list, std::string& why);

// The set as --metrics takes it, in a fixed order: "psnr,ssim,...".
[[nodiscard]] std::string metric_set_text(const MetricSet& set);

// The set's text where it is not the default one (Butteraugli aside, which
// --butteraugli keys already), "" where it is: what the
// journal's header and the cache's keys add, so that the journals and cached
// rows of runs with the default set go on as they were.
[[nodiscard]] std::string metric_set_key(const MetricSet& set);

// Whether the set measures `column`, a metric's column of the rows or its
// name (bd --metric's, --target's): "ssimulacra2", "psnr_y", "msssim_db",
// "butteraugli_3norm"; true for the columns of no metric of the set (psnr,
// rate_bpp).
[[nodiscard]] bool measured(const MetricSet& set, std::string_view column);

// The set as measure() takes it.
void apply(const MetricSet& set, MeasureOptions& options);

} // namespace tarvelon::lab
