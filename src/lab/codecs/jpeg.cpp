#include "lab/codecs/jpeg.hpp"

#include <jconfig.h> // LIBJPEG_TURBO_VERSION_NUMBER
#include <turbojpeg.h>

#include <memory>

namespace tarvelon::lab::codecs {
namespace {

struct Handle {
    tjhandle h;
    ~Handle()
    {
        if (h)
            tjDestroy(h);
    }
};

std::string why(tjhandle h)
{
    return std::string("libjpeg-turbo: ") + tjGetErrorStr2(h);
}

Encoded encode(const RgbImage& image, int quality)
{
    Handle tj{tjInitCompress()};
    if (!tj.h)
        return {{}, why(nullptr)};
    // The int casts are safe: the codec's buffer bounds each side far below
    // INT_MAX, and the library itself refuses sides above 65500.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj.h, image.rgb.data(), static_cast<int>(image.width), 0,
                               static_cast<int>(image.height), TJPF_RGB, &out, &size, TJSAMP_420,
                               quality, TJFLAG_ACCURATEDCT);
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (rc != 0)
        return {{}, why(tj.h)};
    return {std::vector<std::uint8_t>(out, out + size), {}};
}

Decoded decode(std::span<const std::uint8_t> bytes)
{
    Handle tj{tjInitDecompress()};
    if (!tj.h)
        return {{}, why(nullptr)};
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.h, bytes.data(), bytes.size(), &w, &h, &subsampling, &colourspace) != 0)
        return {{}, why(tj.h)};
    RgbImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    image.rgb.resize(3 * std::size_t{image.width} * image.height);
    if (tjDecompress2(tj.h, bytes.data(), bytes.size(), image.rgb.data(), w, 0, h, TJPF_RGB,
                      TJFLAG_ACCURATEDCT) != 0)
        return {{}, why(tj.h)};
    return {std::move(image), {}};
}

} // namespace

const Codec jpeg{"jpeg", "jpg", encode, decode};

std::string jpeg_library_version()
{
    constexpr int v = LIBJPEG_TURBO_VERSION_NUMBER; // 2001005 for 2.1.5
    return std::to_string(v / 1000000) + "." + std::to_string(v / 1000 % 1000) + "." +
           std::to_string(v % 1000) + ", compile-time";
}

} // namespace tarvelon::lab::codecs
