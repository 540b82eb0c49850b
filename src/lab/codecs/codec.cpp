#include "lab/codecs/codec.hpp"

namespace tarvelon::lab::codecs {
namespace {

// Reverses the order of the rows and of each pixel's three bytes: bottom-up
// B G R to top-down R G B and back, since the change is its own inverse.
std::vector<std::uint8_t> flip(const std::vector<std::uint8_t>& from, std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> to(from.size());
    const std::size_t row = 3 * std::size_t{w};
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* f = from.data() + (h - 1 - y) * row;
        std::uint8_t* t = to.data() + y * row;
        for (std::size_t i = 0; i < row; i += 3) {
            t[i] = f[i + 2];
            t[i + 1] = f[i + 1];
            t[i + 2] = f[i];
        }
    }
    return to;
}

} // namespace

RgbImage to_rgb(const imageio::Picture& pic)
{
    return {pic.width, pic.height, flip(pic.bytes, pic.width, pic.height)};
}

imageio::Picture from_rgb(const RgbImage& image)
{
    imageio::Picture out;
    out.width = image.width;
    out.height = image.height;
    out.bytes = flip(image.rgb, image.width, image.height);
    return out;
}

} // namespace tarvelon::lab::codecs

namespace tarvelon::lab::codecs {

int number(const Options& options, std::string_view key)
{
    // The registry puts every key in, checked against its values.
    return std::stoi(options.find(key)->second);
}

std::vector<std::string> numbers(int from, int to)
{
    std::vector<std::string> out;
    for (int v = from; v <= to; ++v)
        out.push_back(std::to_string(v));
    return out;
}

bool lossless(const Codec& codec, int quality, const Options& options)
{
    if (!codec.takes_qualities)
        return true;
    return codec.codes_losslessly && codec.codes_losslessly(quality, options);
}

std::optional<std::pair<int, int>> lossy_qualities(const Codec& codec, const Options& options)
{
    int low = 0, high = 100;
    while (low <= high && lossless(codec, low, options))
        ++low;
    while (high >= low && lossless(codec, high, options))
        --high;
    if (low > high)
        return std::nullopt;
    return std::pair{low, high};
}

} // namespace tarvelon::lab::codecs
