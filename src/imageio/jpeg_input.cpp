// JPEG pictures (baseline, extended, progressive) through TurboJPEG, decoded
// as djpeg decodes them: the accurate integer DCT, fancy upsampling, to 8-bit
// RGB. Grey is expanded to RGB and an embedded ICC profile ignored, each said
// in the picture's notes; CMYK and YCCK are refused: without the printer's
// profile they have no one RGB.
#include "imageio/picture.hpp"

#include "core/codec.hpp"
#include "imageio/input_file.hpp"

#include <turbojpeg.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tarvelon::imageio {
namespace {

struct Handle {
    tjhandle h = tjInitDecompress();
    ~Handle()
    {
        if (h)
            tjDestroy(h);
    }
};

// Every Huffman-coded block costs at least a bit of its first scan, and a
// block is 64 pixels: a file of n bytes holds at most 512 * n pixels of each
// component, twice that here for slack (arithmetic coding is rarer still).
constexpr std::uint64_t most_jpeg_pixels_a_byte = 1024;

// Whether an APP2 segment holding an ICC profile comes before the first scan:
// the segments are walked by their lengths, which TurboJPEG checks again.
bool has_icc_profile(const std::vector<std::uint8_t>& b)
{
    static const char tag[] = "ICC_PROFILE"; // and its NUL
    std::size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            break;
        const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        if (marker == 0xE2 && length >= 2 + sizeof tag && at + 2 + length <= b.size() &&
            std::memcmp(b.data() + at + 4, tag, sizeof tag) == 0)
            return true;
        at += 2 + length;
    }
    return false;
}

} // namespace

IoResult read_jpeg(InputFile& file, Picture& out)
{
    std::vector<std::uint8_t> data(static_cast<std::size_t>(file.length));
    if (std::fread(data.data(), 1, data.size(), file.f) != data.size())
        return std::ferror(file.f) ? IoResult{IoError::read_failed, std::strerror(errno)}
                                   : IoResult{IoError::truncated, {}};
    Handle tj;
    if (!tj.h)
        return {IoError::bad_jpeg, tjGetErrorStr2(nullptr)};
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.h, data.data(), data.size(), &w, &h, &subsampling, &colourspace) != 0)
        return {IoError::bad_jpeg, tjGetErrorStr2(tj.h)};
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK)
        return {IoError::unsupported_jpeg, "CMYK colour, for print (convert it to RGB first)"};
    const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
    const auto elements = buffer_elements(uw, uh);
    if (!elements)
        return {IoError::too_large, std::to_string(w) + " x " + std::to_string(h) + " pixels"};
    if (std::uint64_t{uw} * uh > most_jpeg_pixels_a_byte * file.length)
        return {IoError::truncated, std::to_string(file.length) + " bytes cannot hold " + std::to_string(w) +
                                        " x " + std::to_string(h) + " pixels"};
    std::vector<std::uint8_t> bytes(*elements);
    // Bottom row first, B G R: the scheme's layout straight from the decoder.
    if (tjDecompress2(tj.h, data.data(), data.size(), bytes.data(), w, 0, h, TJPF_BGR,
                      TJFLAG_ACCURATEDCT | TJFLAG_BOTTOMUP) != 0)
        return {IoError::bad_jpeg, tjGetErrorStr2(tj.h)};
    out.width = uw;
    out.height = uh;
    out.bytes = std::move(bytes);
    out.bmp_header.reset();
    out.notes.clear();
    if (colourspace == TJCS_GRAY)
        out.notes.push_back("grey expanded to RGB");
    if (has_icc_profile(data))
        out.notes.push_back("embedded colour profile ignored (read as sRGB)");
    return {};
}

} // namespace tarvelon::imageio
