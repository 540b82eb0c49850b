/*
 * Turns a CodedForm into the bytes of one file and back. Writing puts down a fixed header and row
 * 0, has libjxl append the levels as a lossless codestream, and only then fills in that stream's
 * length. Reading checks the header's fields and lengths against the real size first and decodes
 * the levels last, into a local form that reaches the caller only when everything has passed. Both
 * directions share the sample scaling, the pixel format and the field order, so a change to one
 * side needs the same change on the other.
 */
#include "lab/scheme/scheme_coder.hpp"

#include "lab/codecs/jxl.hpp"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tarvelon::lab {
namespace {

constexpr std::uint8_t magic[4] = {'T', 'V', 'L', 'S'};
constexpr std::uint16_t file_version = 1;
// The sum of the fields write_scheme_file() puts down before row 0: 4 + 2 + 2 + 6 * 4 = 32. The
// offsets in read_scheme_file() and the patch at byte 28 rest on the same order.
constexpr std::size_t header_size = 32;
// The range 0..256 has 257 values, one too many for 8 bits. Nine bits reach 511, so the depth
// alone does not keep a level in range and both directions compare with this limit.
constexpr std::uint16_t largest_level = 256;
constexpr int fewest_effort = 1, most_effort = 9;

// The levels are 9-bit samples in the codestream. libjxl takes and gives
// them in 16-bit buffers scaled to 0..65535, so each level goes in as the
// nearest of q * 65535 / 511 and comes back as the nearest of v * 511 / 65535,
// which is q again for every q up to 511. (16-bit samples would need no
// scaling but make libjxl wrap the codestream in a container to mark its
// level: 49 bytes more a file, and the codestream no smaller.)
constexpr std::uint32_t level_bits = 9;
constexpr std::uint32_t level_top = (1u << level_bits) - 1; // 511
// Three interleaved channels in the machine's own byte order, since the buffers are plain uint16_t
// arrays. The final 0 asks for no row alignment, so a buffer is exactly 3 * w * rows samples.
constexpr JxlPixelFormat levels_format{3, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};

std::uint16_t to_sample(std::uint16_t q)
{
    // Adding half the divisor rounds to the nearest: level 256 becomes (16776960 + 255) / 511 =
    // 32832, which from_sample() takes back to 256. The 65535u makes the product unsigned, and so
    // wide enough for any 16-bit q.
    return static_cast<std::uint16_t>((q * 65535u + level_top / 2) / level_top);
}

std::uint16_t from_sample(std::uint16_t v)
{
    return static_cast<std::uint16_t>((v * level_top + 65535u / 2) / 65535u);
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Lowest byte first whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint16_t get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t get32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::string encode_error(JxlEncoder* enc)
{
    switch (JxlEncoderGetError(enc)) {
    case JXL_ENC_ERR_OOM: return "libjxl: out of memory coding the levels";
    case JXL_ENC_ERR_BAD_INPUT: return "libjxl: bad input coding the levels";
    case JXL_ENC_ERR_NOT_SUPPORTED: return "libjxl: not supported coding the levels";
    case JXL_ENC_ERR_API_USAGE: return "libjxl: API usage error coding the levels";
    default: return "libjxl: coding the levels failed";
    }
}

// The levels of rows 1..h-1 as a lossless codestream, appended to `out`.
std::string encode_levels(const CodedForm& form, int effort, unsigned threads, std::vector<std::uint8_t>& out)
{
    const JxlEncoderPtr enc = JxlEncoderMake(nullptr);
    if (!enc)
        return "libjxl: cannot create an encoder";
    // libjxl's threads, where it has them to give; without, its one thread.
    const JxlThreadParallelRunnerPtr runner =
        threads > 1 ? JxlThreadParallelRunnerMake(nullptr, threads) : nullptr;
    if (runner && JxlEncoderSetParallelRunner(enc.get(), JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS)
        return encode_error(enc.get());
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = form.width;
    // Row 0 is not in the codestream. The caller must have height > 1, or this would ask for an
    // image of no rows.
    info.ysize = form.height - 1;
    info.bits_per_sample = level_bits;
    info.num_color_channels = 3;
    // Lossless coding needs this: without it libjxl converts the samples to its own colour space,
    // and the levels would not come back exactly.
    info.uses_original_profile = JXL_TRUE;
    JxlColorEncoding colour; // a label only: lossless coding keeps the samples
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    // The basic info has to go in before the colour encoding, and both before the first frame.
    if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS ||
        JxlEncoderSetColorEncoding(enc.get(), &colour) != JXL_ENC_SUCCESS)
        return encode_error(enc.get());
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (!frame ||
        JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT, effort) != JXL_ENC_SUCCESS ||
        JxlEncoderSetFrameLossless(frame, JXL_TRUE) != JXL_ENC_SUCCESS)
        return encode_error(enc.get());
    {
        // libjxl copies the frame in: the samples go before it codes, which
        // is the row's peak (6 bytes a pixel less of it).
        std::vector<std::uint16_t> samples(form.levels.size());
        std::transform(form.levels.begin(), form.levels.end(), samples.begin(), to_sample);
        if (JxlEncoderAddImageFrame(frame, &levels_format, samples.data(),
                                    samples.size() * sizeof(std::uint16_t)) != JXL_ENC_SUCCESS)
            return encode_error(enc.get());
    }
    // Tells libjxl that no further frame follows, which it must know before it can finish the
    // stream.
    JxlEncoderCloseInput(enc.get());

    if (!codecs::jxl_encoded_output(enc.get(), out))
        return encode_error(enc.get());
    return {};
}

// The codestream's levels into `levels`, which holds room for exactly the
// header's w x (h - 1) pixels.
SchemeFileError decode_levels(std::span<const std::uint8_t> stream, std::uint32_t w, std::uint32_t rows,
                              std::vector<std::uint16_t>& levels)
{
    const JxlDecoderPtr dec = JxlDecoderMake(nullptr);
    // Only the subscribed events come back from the loop's calls: the basic info, to check the
    // header against, and the full image, to know that the pixels have arrived.
    if (!dec ||
        JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), stream.data(), stream.size()) != JXL_DEC_SUCCESS)
        return SchemeFileError::levels_unreadable;
    // The whole stream has been handed over, so a decoder that still wants input has met a cut-off
    // stream, which the default case below refuses.
    JxlDecoderCloseInput(dec.get());
    bool have_buffer = false, have_image = false;
    // A good stream passes through basic info, the request for a buffer, the full image and
    // success, in that order. Any other status ends the loop with an error.
    while (true) {
        switch (JxlDecoderProcessInput(dec.get())) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS)
                return SchemeFileError::levels_unreadable;
            // This comes before any pixel is decoded, so a stream of another size or kind is
            // refused before libjxl is given the buffer to write to.
            if (info.xsize != w || info.ysize != rows || info.num_color_channels != 3 ||
                info.num_extra_channels != 0 || info.bits_per_sample != level_bits ||
                info.exponent_bits_per_sample != 0 || info.have_animation)
                return SchemeFileError::levels_mismatch;
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            std::size_t size = 0;
            if (have_buffer) // a second frame
                return SchemeFileError::levels_mismatch;
            // The size must match exactly, as libjxl writes straight into the vector: 2 x 1 pixels
            // are 6 samples, 12 bytes.
            if (JxlDecoderImageOutBufferSize(dec.get(), &levels_format, &size) != JXL_DEC_SUCCESS ||
                size != levels.size() * sizeof(std::uint16_t))
                return SchemeFileError::levels_mismatch;
            if (JxlDecoderSetImageOutBuffer(dec.get(), &levels_format, levels.data(), size) != JXL_DEC_SUCCESS)
                return SchemeFileError::levels_unreadable;
            have_buffer = true;
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            have_image = true;
            break;
        case JXL_DEC_SUCCESS:
            // Success without a full image would leave the vector as the caller filled it, which
            // must not pass for decoded levels.
            if (!have_image)
                return SchemeFileError::levels_mismatch;
            // Until this point the vector holds samples scaled to 0..65535. It is scaled back in
            // place, once, after the last event.
            std::transform(levels.begin(), levels.end(), levels.begin(), from_sample);
            return SchemeFileError::none;
        default: // an error, or input that ends early
            return SchemeFileError::levels_unreadable;
        }
    }
}

std::optional<int> whole_number(const std::string& text)
{
    int v = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading space or plus sign and stops at the first character that does
    // not fit, so "7x" is caught by at != end. A number too large for int sets ec. "-3" does
    // parse, and is left to the caller's range check.
    const auto [at, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || at != end || text.empty())
        return std::nullopt;
    return v;
}

} // namespace

std::optional<CoderSettings> parse_coder_settings(const std::string& text, std::string& why)
{
    const std::string allowed = "effort=1..9";
    CoderSettings s;
    std::size_t from = 0;
    // One KEY=VALUE item a turn. Empty text or a trailing comma gives an empty item, which has no
    // '=' and is refused. A repeated key is allowed and the last one counts: "effort=3,effort=5"
    // gives 5.
    while (true) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        if (eq == std::string::npos || key != "effort") {
            why = "'" + item + "' is not a setting of the scheme's coder (" + allowed + ")";
            return std::nullopt;
        }
        const auto v = whole_number(item.substr(eq + 1));
        if (!v || *v < fewest_effort || *v > most_effort) {
            why = "effort takes a whole number from 1 to 9, not '" + item.substr(eq + 1) + "'";
            return std::nullopt;
        }
        s.effort = *v;
        if (comma == std::string::npos)
            return s;
        from = comma + 1;
    }
}

std::string coder_settings_text(const CoderSettings& settings)
{
    return "effort=" + std::to_string(settings.effort);
}

SchemeFile write_scheme_file(const CodedForm& form, const CoderSettings& settings, unsigned threads)
{
    const auto elements = buffer_elements(form.width, form.height);
    const std::size_t row = 3 * std::size_t{form.width};
    // The order of the tests matters: *elements may be read only once it is known to hold a value.
    if (!elements || form.first_row.size() != row || form.levels.size() != *elements - row)
        return {{}, "the coded form's parts do not match its size"};
    if (weight(form.factor) == 0)
        return {{}, "factor " + std::to_string(form.factor) + " has weight 0"};
    // The reader refuses such a level, so a file holding one could not be read back. Above 511 the
    // scaled sample would not even fit its 16 bits.
    if (std::any_of(form.levels.begin(), form.levels.end(), [](std::uint16_t q) { return q > largest_level; }))
        return {{}, "a level above 256"};
    if (settings.effort < fewest_effort || settings.effort > most_effort)
        return {{}, "effort " + std::to_string(settings.effort) + " is not 1 to 9"};

    SchemeFile file;
    std::vector<std::uint8_t>& out = file.bytes;
    out.reserve(header_size + row);
    out.insert(out.end(), std::begin(magic), std::end(magic));
    put16(out, file_version);
    put16(out, form.factor);
    put32(out, form.width);
    put32(out, form.height);
    put32(out, form.bounds.max);
    put32(out, form.bounds.min);
    put32(out, static_cast<std::uint32_t>(row)); // 3 * w < 2^32, as 12 * w * h is
    put32(out, 0);                               // the levels' length, once known
    out.insert(out.end(), form.first_row.begin(), form.first_row.end());
    // A picture of one row has no levels. Its file ends after row 0 and the length field stays 0,
    // as the reader demands.
    if (form.height > 1) {
        if (std::string why = encode_levels(form, settings.effort, threads, out); !why.empty())
            return {{}, why};
    }
    // Whatever lies behind the header and row 0 is the codestream: with w = 2 it starts at byte
    // 38.
    const std::size_t levels_length = out.size() - header_size - row;
    if (levels_length > UINT32_MAX)
        return {{}, "the coded levels take 4 GiB or more"};
    // Overwrites the 0 put down earlier in the header's last field, in put32()'s byte order: a
    // length of 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out[28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(levels_length >> (8 * i));
    return file;
}

const char* describe(SchemeFileError e) noexcept
{
    // With no default label, a compiler can warn when a new enumerator has no text here. The
    // return after the switch answers a value that is none of the enumerators.
    switch (e) {
    case SchemeFileError::none: return "no error";
    case SchemeFileError::truncated: return "the file ends early";
    case SchemeFileError::bad_magic: return "not a scheme file (no 'TVLS' at its start)";
    case SchemeFileError::bad_version: return "a version of the scheme file this program does not read";
    case SchemeFileError::bad_size: return "a width or height of 0, or a picture too large for the scheme";
    case SchemeFileError::bad_factor: return "a factor of weight 0, which cannot be decoded";
    case SchemeFileError::bad_bounds: return "the smaller bound is above the larger";
    case SchemeFileError::bad_row_length: return "row 0's length is not three bytes a pixel of the width";
    case SchemeFileError::bad_levels_length: return "the levels' length does not fit the height";
    case SchemeFileError::trailing_bytes: return "bytes after the end the header gives";
    case SchemeFileError::too_large: return "more pixels than allowed";
    case SchemeFileError::levels_unreadable: return "libjxl cannot decode the levels";
    case SchemeFileError::levels_mismatch: return "the coded levels are not the header's size and kind";
    case SchemeFileError::level_out_of_range: return "a level above 256";
    }
    return "unknown error";
}

SchemeFileError read_scheme_file(std::span<const std::uint8_t> file, CodedForm& form, std::uint64_t max_pixels)
{
    // Must come first: the reads at fixed offsets below go up to byte 31 without a check of their
    // own.
    if (file.size() < header_size)
        return SchemeFileError::truncated;
    const std::uint8_t* h = file.data();
    if (std::memcmp(h, magic, sizeof magic) != 0)
        return SchemeFileError::bad_magic;
    if (get16(h + 4) != file_version)
        return SchemeFileError::bad_version;
    CodedForm got;
    got.factor = get16(h + 6);
    got.width = get32(h + 8);
    got.height = get32(h + 12);
    got.bounds = {get32(h + 16), get32(h + 20)};
    const std::uint32_t row_length = get32(h + 24);
    const std::uint32_t levels_length = get32(h + 28);

    const auto elements = buffer_elements(got.width, got.height);
    if (!elements)
        return SchemeFileError::bad_size;
    if (weight(got.factor) == 0)
        return SchemeFileError::bad_factor;
    if (got.bounds.min > got.bounds.max)
        return SchemeFileError::bad_bounds;
    const std::uint64_t row = 3 * std::uint64_t{got.width};
    if (row_length != row)
        return SchemeFileError::bad_row_length;
    // Compares two truth values, so it refuses both a single row with levels and several rows
    // without them.
    if ((levels_length == 0) != (got.height == 1))
        return SchemeFileError::bad_levels_length;
    // Sums in 64 bits: each part is below 2^32.
    const std::uint64_t total = header_size + row + std::uint64_t{levels_length};
    // The file must be exactly as long as its header says: w = 2 and a levels' length of 100 make
    // 32 + 6 + 100 = 138 bytes. The codestream can then be taken as everything behind row 0.
    if (file.size() < total)
        return SchemeFileError::truncated;
    if (file.size() > total)
        return SchemeFileError::trailing_bytes;
    // A codestream can be far smaller than the pixels it decodes to, so the file's length does not
    // bound the memory taken below; this limit does, and so stands before the allocation.
    if (max_pixels != 0 && std::uint64_t{got.width} * got.height > max_pixels)
        return SchemeFileError::too_large;

    const auto first = file.subspan(header_size, static_cast<std::size_t>(row));
    got.first_row.assign(first.begin(), first.end());
    // decode_levels() compares libjxl's buffer size with this one, so it has to be exact: a 2 x 3
    // picture has 18 - 6 = 12 levels.
    got.levels.resize(*elements - static_cast<std::size_t>(row));
    if (got.height > 1) {
        const auto stream = file.subspan(header_size + static_cast<std::size_t>(row));
        if (const auto e = decode_levels(stream, got.width, got.height - 1, got.levels); e != SchemeFileError::none)
            return e;
        // A 9-bit sample can come back as anything up to 511, while the coded form allows no more
        // than 256.
        if (std::any_of(got.levels.begin(), got.levels.end(), [](std::uint16_t q) { return q > largest_level; }))
            return SchemeFileError::level_out_of_range;
    }
    // The caller's form changes only here, after the last check.
    form = std::move(got);
    return SchemeFileError::none;
}

} // namespace tarvelon::lab
