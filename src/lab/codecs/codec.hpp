// One small interface in front of each real codec: encode a picture to bytes
// with the codec's own library, decode the bytes back with it. Each codec
// lives in a file pair of its own; registry.hpp lists them.
#pragma once

#include "imageio/picture.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelon::lab::codecs {

// Pixels as codecs take them: top row first, R G B, 8 bits a sample, no
// padding. The scheme's pictures run bottom row first in B G R; to_rgb and
// from_rgb are the one place that turns one into the other.
struct RgbImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // 3 * width * height
};

[[nodiscard]] RgbImage to_rgb(const imageio::Picture& pic);
[[nodiscard]] imageio::Picture from_rgb(const RgbImage& image);

struct Encoded {
    std::vector<std::uint8_t> bytes; // the whole file, as the codec's tools write it
    std::string error;               // empty when it worked: what the library said otherwise
};

struct Decoded {
    RgbImage image;
    std::string error;
};

// Decoded straight into the scheme's layout (Codec::decode_picture).
struct DecodedPicture {
    imageio::Picture picture;
    std::string error;
};

// A setting of a codec beyond its quality, named and valued as on the command
// line (`effort=9`); each is the codec's own command-line tool's option of the
// same meaning, named in `tool`.
struct Key {
    const char* name;                // "effort"
    std::vector<std::string> values; // every value it takes, in order
    const char* fallback;            // the value when none is given: the tool's default
    const char* tool;                // "cjxl -e N"
    // What the help and a refusal say it takes, when a list of its values
    // would be too long to read; nullptr: the values.
    const char* described = nullptr;
};

// Every key of a codec with its value, given or the default: what encode sees.
using Options = std::map<std::string, std::string, std::less<>>;

// The value of a key whose values are numbers.
[[nodiscard]] int number(const Options& options, std::string_view key);

// "0", "1", ... "n": the values of a key that takes a range of numbers.
[[nodiscard]] std::vector<std::string> numbers(int from, int to);

struct Codec {
    const char* name;      // as on the command line: "jpeg"
    const char* extension; // of a kept file: "jpg"
    // Lossless codecs take no qualities: encode gets -1.
    bool takes_qualities;
    // `quality` is 0..100, higher is better; each codec documents its mapping.
    // Called from many rows' threads at once.
    std::function<Encoded(const RgbImage& image, int quality, const Options& options)> encode;
    std::function<Decoded(std::span<const std::uint8_t> bytes)> decode;
    std::vector<Key> keys;
    // Why the library would refuse these keys together (every key's value in
    // `options`, only those given in `given`), in one line naming the key;
    // empty when it takes them. Asked as the setting is read, before any
    // row; nullptr when each key's values alone decide.
    std::string (*refuses)(const Options& options, const Options& given) = nullptr;
    // Whether quality q with these options codes losslessly (jxl's 100,
    // jp2's 0); nullptr: only a codec that takes no qualities does.
    bool (*codes_losslessly)(int quality, const Options& options) = nullptr;

    // A codec defined at run time (registry.hpp's add: a --codec-file's, a
    // Python object): all that decides its rows beyond its name and keys (its
    // definition, the content of the programs it runs, its version), which
    // row keys, journals and provenance take in. Empty for a built-in codec,
    // whose rows the lab's version and its library's name whole.
    std::string identity = {};
    // Its provenance's "library" (the version it reports); empty: none said.
    std::string library = {};
    // Whether a cache may keep and give its rows: not when nothing names
    // its version.
    bool cacheable = true;

    // For a library that reads and writes the scheme's own layout (bottom row
    // first, B G R): the same file as encode(to_rgb(pic), ...) and the same
    // pixels as from_rgb(decode(...).image), without those two copies of the
    // picture a row, which cost about as much as a fast codec's own calls.
    // nullptr, both or neither: through RgbImage (picture_coding.hpp).
    Encoded (*encode_picture)(const imageio::Picture& pic, int quality, const Options& options) = nullptr;
    DecodedPicture (*decode_picture)(std::span<const std::uint8_t> bytes) = nullptr;
};

// Whether the row's file decodes to the picture exactly, by the codec's word:
// a row that does not has failed.
[[nodiscard]] bool lossless(const Codec& codec, int quality, const Options& options);

// The lowest and highest quality that codes lossily with these options:
// where a --target search looks. A lossless quality is left out, since its
// row (infinite PSNR, a rate far above the next) is no end of the lossy
// curve. None when no quality is lossy.
[[nodiscard]] std::optional<std::pair<int, int>> lossy_qualities(const Codec& codec, const Options& options);

} // namespace tarvelon::lab::codecs
