// Distortion between two pictures of the same size in the codec's layout
// (3 bytes a pixel, B G R). Everything is in 8-bit units.
#pragma once

#include "lab/metrics/butteraugli.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvelon::lab {

struct Metrics {
    double mse = 0;
    std::array<double, 3> channel_mse{}; // in file order: blue, green, red
    int max_error = 0;                   // largest absolute difference of a sample
    bool ssim_asked = false;
    std::optional<double> ssim; // when asked for, and the picture is not smaller than the window
    bool msssim_asked = false;
    // When asked for, and the smaller side is above msssim_side_limit;
    // otherwise, when asked for, `msssim_none` says why there is none.
    std::optional<double> msssim;
    std::string msssim_none;
    bool butteraugli_asked = false;
    // When asked for, and the picture is 8 x 8 or larger (libjxl gives 0 for
    // smaller ones, which would read as identical).
    std::optional<Butteraugli> butteraugli;
    std::string butteraugli_error; // when asked for, and libjxl could not compute it
    // Y, Cb and Cr (BT.601 full range, unrounded), which psnr_yuv() weighs;
    // when asked for (absent too in a row read from an older file).
    std::optional<std::array<double, 3>> ycbcr_mse;
    std::uint64_t pixels = 0; // w * h, in which psnr_yuv() counts an identical plane one sample off
    bool ssimulacra2_asked = false;
    // When asked for, and both sides are ssimulacra2_side_min or more;
    // otherwise, when asked for, `ssimulacra2_none` says why there is none.
    std::optional<double> ssimulacra2;
    std::string ssimulacra2_none;
    std::optional<double> ciede2000; // the mean Delta E 2000, when asked for
};

struct MeasureOptions {
    bool ssim = true;
    bool msssim = true;
    bool butteraugli = false;
    bool ssimulacra2 = true;
    bool ciede2000 = true;
    bool ycbcr = true; // the errors in Y, Cb and Cr
    unsigned threads = 1; // for one pair; the results do not depend on it
    // A row codes and decodes this many times; its timings are the medians
    // (evaluate.hpp). measure() itself runs once.
    unsigned repeat = 1;
};

// The pixels as spans, so that a caller can measure buffers it did not get
// as vectors (the Python module's copies of its arrays).
[[nodiscard]] Metrics measure(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                              std::uint32_t w, std::uint32_t h, const MeasureOptions& options = {});

// 10 log10(255^2 / mse); +infinity when mse is 0.
[[nodiscard]] double psnr(double mse);

// Mean SSIM of one channel (0 blue, 1 green, 2 red) over the window positions
// that lie fully inside the picture; nothing when there are none.
[[nodiscard]] std::optional<double> ssim_channel(const std::vector<std::uint8_t>& a,
                                                 const std::vector<std::uint8_t>& b,
                                                 std::uint32_t w, std::uint32_t h, int channel);

constexpr int ssim_radius = 5; // an 11 x 11 window
constexpr double ssim_sigma = 1.5;

} // namespace tarvelon::lab
