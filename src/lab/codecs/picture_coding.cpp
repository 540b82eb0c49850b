/*
 * Runs a codec on one picture, in the picture's own layout if the codec has calls for both
 * directions, and otherwise through an RGB copy made once in the constructor; decode() stores its
 * result for take_decoded().
 */
#include "lab/codecs/picture_coding.hpp"

#include <utility>

namespace tarvelon::lab::codecs {

PictureCoding::PictureCoding(const Codec& codec, const imageio::Picture& pic)
    : codec_(codec), pic_(pic), straight_(codec.encode_picture && codec.decode_picture)
{
    if (!straight_)
        rgb_ = to_rgb(pic);
}

Encoded PictureCoding::encode(int quality, const Options& options) const
{
    return straight_ ? codec_.encode_picture(pic_, quality, options) : codec_.encode(rgb_, quality, options);
}

std::string PictureCoding::decode(std::span<const std::uint8_t> bytes)
{
    if (straight_) {
        picture_ = codec_.decode_picture(bytes);
        return picture_.error;
    }
    decoded_ = codec_.decode(bytes);
    return decoded_.error;
}

// Gives the stored result away, so call it once after each successful decode().
imageio::Picture PictureCoding::take_decoded()
{
    if (straight_)
        return std::move(picture_.picture);
    imageio::Picture out = from_rgb(decoded_.image);
    decoded_ = {};
    return out;
}

} // namespace tarvelon::lab::codecs
