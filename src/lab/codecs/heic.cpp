/*
 * Encodes and decodes HEIC in memory through libheif and describes the codec, with its keys, to
 * the registry. encode copies the RGB rows into a libheif image, sets up the HEVC encoder and the
 * color profile, encodes and collects the file through to_vector; decode goes the other way and
 * accepts 8-bit RGB only. The library's objects sit in Owned holders, so an early return frees
 * them, and failed turns its errors into one line of text. Encodes share a mutex and a flag that
 * keep the first successful one alone in x265.
 */
#include "lab/codecs/heic.hpp"

#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace tarvelon::lab::codecs {
namespace {

// Holds one library object and frees it at the end of the scope. p starts as null so that &p can
// be handed to calls that fill it in, and a call that fails leaves nothing to free. Copying is
// barred because two holders would free the same object twice. Holders go in reverse order of
// declaration, so a context declared first outlives what was made from it.
template <typename T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (p)
            Free(p);
    }
};

// Owned's parameter must be a function taking exactly T*, so these give the library's release
// calls that form whatever their own signatures say.
void free_context(heif_context* c) { heif_context_free(c); }
void free_encoder(heif_encoder* e) { heif_encoder_release(e); }
void free_image(heif_image* i) { heif_image_release(i); }
void free_handle(heif_image_handle* h) { heif_image_handle_release(h); }
void free_options(heif_encoding_options* o) { heif_encoding_options_free(o); }
void free_nclx(heif_color_profile_nclx* n) { heif_nclx_color_profile_free(n); }

// why is written only on failure. Calls can thus be chained with ||: the chain stops at the first
// error and why holds that one's message.
bool failed(const heif_error& e, std::string& why)
{
    if (e.code == heif_error_Ok)
        return false;
    // One line, whatever the library's message holds.
    std::string m = e.message && *e.message ? e.message : "failed";
    // Line breaks become spaces and trailing spaces are then cut, so "bad\n" ends up as "libheif:
    // bad".
    std::replace(m.begin(), m.end(), '\n', ' ');
    while (!m.empty() && m.back() == ' ')
        m.pop_back();
    why = "libheif: " + m;
    return true;
}

// x265 fills its table of kernels (process-wide function pointers) when its
// first encoder opens, and takes the table as filled once its first entry
// is: an encoder opened meanwhile calls entries not set yet (a jump to
// address 0 in x265's lookahead). So encodes wait for the first that gets
// through to x265 to end; after it every one finds the table whole.
std::mutex x265_first;
// Set by an encode that succeeded and not cleared again. The release store and the acquire load
// pair up, so a thread that sees true also sees the table that encode filled.
std::atomic<bool> x265_ready{false};

// Appends, so the file is complete even if the library hands it over in several pieces. userdata
// is the vector given to heif_context_write.
heif_error to_vector(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* b = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), b, b + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// options must hold an entry for preset and, unless lossless is 1, one for chroma, since both are
// looked up and used directly. Lossless puts 444 in place of the chosen chroma.
Encoded encode(const RgbImage& from, int quality, const Options& options)
{
    Encoded out;
    const bool lossless = number(options, "lossless") == 1;
    Owned<heif_context, free_context> context;
    context.p = heif_context_alloc();
    if (!context.p)
        return {{}, "libheif: cannot create a context"};
    Owned<heif_encoder, free_encoder> encoder;
    if (failed(heif_context_get_encoder_for_format(context.p, heif_compression_HEVC, &encoder.p), out.error))
        return out;
    Owned<heif_image, free_image> image;
    if (failed(heif_image_create(static_cast<int>(from.width), static_cast<int>(from.height), heif_colorspace_RGB,
                                 heif_chroma_interleaved_RGB, &image.p),
               out.error) ||
        failed(heif_image_add_plane(image.p, heif_channel_interleaved, static_cast<int>(from.width),
                                    static_cast<int>(from.height), 8),
               out.error))
        return out;
    // The library may pad its rows, so the two sides step differently: at a width of 5 a row has
    // 15 bytes, and with a stride of 16 row 1 starts at byte 16 of the plane but at byte 15 of
    // from.rgb.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.p, heif_channel_interleaved, &stride);
    // The width is widened before it is multiplied, so the product is not cut to 32 bits.
    const std::size_t row = 3 * std::size_t{from.width};
    for (std::size_t y = 0; y < from.height; ++y)
        std::memcpy(plane + y * static_cast<std::size_t>(stride), from.rgb.data() + y * row, row);

    // heif-enc's calls, in its order; x265's thread pool kept to one thread
    // (the bytes are the same with any number).
    if (failed(heif_encoder_set_lossy_quality(encoder.p, quality), out.error) ||
        failed(heif_encoder_set_lossless(encoder.p, lossless), out.error) ||
        failed(heif_encoder_set_parameter(encoder.p, "chroma", lossless ? "444" : options.find("chroma")->second.c_str()),
               out.error) ||
        failed(heif_encoder_set_parameter(encoder.p, "preset", options.find("preset")->second.c_str()), out.error) ||
        failed(heif_encoder_set_parameter(encoder.p, "x265:pools", "1"), out.error) ||
        failed(heif_encoder_set_parameter(encoder.p, "x265:frame-threads", "1"), out.error))
        return out;
    // Declared before settings, which will point to it, so the profile is freed after the options
    // that refer to it.
    Owned<heif_color_profile_nclx, free_nclx> nclx;
    nclx.p = heif_nclx_color_profile_alloc();
    Owned<heif_encoding_options, free_options> settings;
    settings.p = heif_encoding_options_alloc();
    if (!nclx.p || !settings.p)
        return {{}, "libheif: out of memory"};
    // 0 is the identity matrix: the planes then hold G, B and R themselves, without the rounding
    // of a conversion to luma and chroma. Lossy encodes use 6.
    if (failed(heif_nclx_color_profile_set_matrix_coefficients(nclx.p, lossless ? 0 : 6), out.error) ||
        failed(heif_nclx_color_profile_set_color_primaries(nclx.p, 2), out.error) ||
        failed(heif_nclx_color_profile_set_transfer_characteristics(nclx.p, 2), out.error))
        return out;
    // The samples use the full range of 0 to 255, as the RGB given does.
    nclx.p->full_range_flag = 1;
    // libheif 1.15 turns the RGB into the coded planes by the profile of the
    // image it is given, not by output_nclx_profile: without one (heif-enc's
    // case for a PNG without a profile) a lossless file decodes with samples
    // off by 1, with the identity matrix on the image too it holds G, B and R
    // exactly.
    if (lossless && failed(heif_image_set_nclx_color_profile(image.p, nclx.p), out.error))
        return out;
    // Only the pointer is stored; nclx remains the owner.
    settings.p->output_nclx_profile = nclx.p;
    {
        // The lock is created open and taken only while no encode has succeeded yet. Threads
        // already waiting go through one at a time, and those that come once the flag is set run
        // side by side.
        std::unique_lock<std::mutex> alone(x265_first, std::defer_lock);
        if (!x265_ready.load(std::memory_order_acquire))
            alone.lock();
        // A failed encode returns with the flag still false, so the next one goes alone again.
        // Leaving the block gives up the lock in either case.
        if (failed(heif_context_encode_image(context.p, image.p, encoder.p, settings.p, nullptr), out.error))
            return out;
        x265_ready.store(true, std::memory_order_release);
    }
    heif_writer writer{1, to_vector};
    // If writing breaks off, the part already collected is dropped, so an error does not come with
    // half a file.
    if (failed(heif_context_write(context.p, &writer, &out.bytes), out.error))
        out.bytes.clear();
    return out;
}

Decoded decode(std::span<const std::uint8_t> bytes)
{
    Decoded out;
    Owned<heif_context, free_context> context;
    context.p = heif_context_alloc();
    if (!context.p)
        return {{}, "libheif: cannot create a context"};
    Owned<heif_image_handle, free_handle> handle;
    Owned<heif_image, free_image> image;
    // The context reads straight from the caller's bytes, so they must stay in place until the
    // picture is decoded, which happens before this function returns. Whatever chroma the file
    // holds, the library is asked for interleaved RGB.
    if (failed(heif_context_read_from_memory_without_copy(context.p, bytes.data(), bytes.size(), nullptr),
               out.error) ||
        failed(heif_context_get_primary_image_handle(context.p, &handle.p), out.error) ||
        failed(heif_decode_image(handle.p, &image.p, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr),
               out.error))
        return out;
    const int w = heif_image_get_width(image.p, heif_channel_interleaved);
    const int h = heif_image_get_height(image.p, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.p, heif_channel_interleaved, &stride);
    // The copy below counts one byte per sample, so a deeper picture must stop here. The sizes are
    // tested as signed numbers before they are turned into unsigned ones.
    if (w <= 0 || h <= 0 || !plane || heif_image_get_bits_per_pixel_range(image.p, heif_channel_interleaved) != 8)
        return {{}, "libheif: the picture is not 8-bit RGB"};
    out.image = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    const std::size_t row = 3 * std::size_t{out.image.width};
    out.image.rgb.resize(row * out.image.height);
    // Copied by rows and not in one block, since the library's stride may be longer than the 3 *
    // width bytes that a row of out.image takes.
    for (std::size_t y = 0; y < out.image.height; ++y)
        std::memcpy(out.image.rgb.data() + y * row, plane + y * static_cast<std::size_t>(stride), row);
    return out;
}

// chroma is looked up in `given` and lossless in `options`. lossless=1 with no chroma in `given`
// therefore passes, and encode then uses 444 whatever options holds; with chroma=420 in `given` it
// is refused. An empty string means no objection.
std::string refuses(const Options& options, const Options& given)
{
    const auto chroma = given.find("chroma");
    if (number(options, "lossless") == 1 && chroma != given.end() && chroma->second != "444")
        return "heic lossless=1 codes 4:4:4 RGB (heif-enc -L -p chroma=444): chroma=" + chroma->second +
               " cannot go with it";
    return {};
}

} // namespace

// Each key has its name, its values, the default and the matching heif-enc arguments. The names
// must stay those that encode and refuses look up. The last function ignores the quality and
// answers from lossless alone.
const Codec heic{"heic", "heic", true, encode, decode,
                 {{"chroma", {"420", "422", "444"}, "420", "heif-enc -p chroma=N"},
                  {"preset",
                   {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow",
                    "placebo"},
                   "slow",
                   "heif-enc -p preset=NAME"},
                  {"lossless", {"0", "1"}, "0", "heif-enc -L -p chroma=444 --matrix_coefficients=0"}},
                 refuses,
                 [](int, const Options& options) { return number(options, "lossless") == 1; }};

std::string heic_library_version()
{
    std::string v = heif_get_version();
    const heif_encoder_descriptor* enc = nullptr;
    const heif_decoder_descriptor* dec = nullptr;
    std::string parts;
    // The count of 1 asks for the first HEVC encoder the library lists, and a result other than 1
    // means there is none to name.
    if (heif_context_get_encoder_descriptors(nullptr, heif_compression_HEVC, nullptr, &enc, 1) == 1 && enc)
        parts = heif_encoder_descriptor_get_name(enc);
    if (heif_get_decoder_descriptors(heif_compression_HEVC, &dec, 1) == 1 && dec)
        parts += (parts.empty() ? "" : "; ") + std::string(heif_decoder_descriptor_get_name(dec));
    // With both names found the result has the form "version (encoder; decoder)"; with one the ";
    // " is left out, and with neither the brackets go too.
    return parts.empty() ? v : v + " (" + parts + ")";
}

} // namespace tarvelon::lab::codecs
