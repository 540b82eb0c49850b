#include "lab/codecs/webpll.hpp"

#include "lab/codecs/webp_library.hpp"

namespace tarvelon::lab::codecs {
namespace {

Encoded encode(const RgbImage& image, int, const Options& options)
{
    WebPConfig config;
    // cwebp -lossless -z N: the preset sets the method and the effort together.
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, number(options, "level")))
        return {{}, "libwebp: version mismatch"};
    return webp_encode(image, config);
}

} // namespace

const Codec webpll{"webpll", "webp", false, encode, webp_decode,
                   {{"level", numbers(0, 9), "6", "cwebp -lossless -z N"}}};

} // namespace tarvelon::lab::codecs
