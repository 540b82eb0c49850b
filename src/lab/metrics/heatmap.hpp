#pragma once

#include "imageio/picture.hpp"

namespace tarvelon::lab {

// The absolute error of each pixel (largest over its channels) through the
// viridis colour map, scaled from 0 to the largest error, with a colour bar
// labelled with both ends on the right.
[[nodiscard]] imageio::Picture error_heatmap(const imageio::Picture& a, const imageio::Picture& b);

} // namespace tarvelon::lab
