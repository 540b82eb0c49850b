// A row's coding of a picture in the scheme's layout with a codec: straight
// through the codec's encode_picture and decode_picture where it has them,
// otherwise through to_rgb and from_rgb. Those copies are made outside
// encode() and decode(), the calls a row times, so that its encode_ms and
// decode_ms are the library's calls alone either way.
#pragma once

#include "lab/codecs/codec.hpp"

#include <span>
#include <string>

namespace tarvelon::lab::codecs {

class PictureCoding {
public:
    // `pic` is held, not copied: it outlives this.
    PictureCoding(const Codec& codec, const imageio::Picture& pic);

    [[nodiscard]] Encoded encode(int quality, const Options& options) const;
    // What the library said when it refused; empty when it decoded.
    [[nodiscard]] std::string decode(std::span<const std::uint8_t> bytes);
    // The last decode's picture, in the scheme's layout, handed over.
    [[nodiscard]] imageio::Picture take_decoded();

private:
    const Codec& codec_;
    const imageio::Picture& pic_;
    bool straight_;
    RgbImage rgb_;           // the picture in the codecs' layout, when not straight
    Decoded decoded_;        // when not straight
    DecodedPicture picture_; // when straight
};

} // namespace tarvelon::lab::codecs
