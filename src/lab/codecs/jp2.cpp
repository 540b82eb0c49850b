/*
 * Encodes 8-bit RGB pictures to JP2 in memory and decodes them back through libopenjp2. Both ways
 * follow one path: a Session holds the library's objects, stream_over() ties a stream to a Memory,
 * and the library calls Memory's functions to move bytes. encode() takes its settings from
 * parameters(), which reads the options declared in the jp2 table at the end. The session must
 * listen before set-up, so that a refusal there already has its message for why().
 */
#include "lab/codecs/jp2.hpp"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace tarvelon::lab::codecs {
namespace {

// An encoder's or decoder's codec, stream and image, released together; the
// library's messages gathered as they come.
struct Session {
    // Null until encode() or decode() fills them, so an early return releases just what was made
    // by then.
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    std::string error;
    Session() = default;
    // listen() gives the library this object's address, which a copy would not share, and two
    // copies would release the same pointers twice.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session()
    {
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
        if (image)
            opj_image_destroy(image);
    }
    // Needs `codec` set. Warnings and info go to ignore(); only errors are kept.
    void listen()
    {
        opj_set_error_handler(codec, on_error, this);
        opj_set_warning_handler(codec, ignore, nullptr);
        opj_set_info_handler(codec, ignore, nullptr);
    }
    // `step` is the fallback for a call that failed without the library reporting any message.
    std::string why(const char* step) const
    {
        return std::string("libopenjp2: ") + (error.empty() ? step : error);
    }
    static void on_error(const char* message, void* self)
    {
        auto& e = static_cast<Session*>(self)->error;
        if (e.empty()) { // the first says what went wrong; the rest follow from it
            e = message;
            // The library's messages end in a newline, which would otherwise land in the middle of
            // a row's error text.
            while (!e.empty() && (e.back() == '\n' || e.back() == ' '))
                e.pop_back();
        }
    }
    static void ignore(const char*, void*) {}
};

// A file in memory, written or read through the library's stream calls; a
// JP2 writer seeks back to fill in its boxes' lengths.
struct Memory {
    // Also tells the direction: null means reading from `input`, and skip() and seek() set their
    // limits by it.
    std::vector<std::uint8_t>* bytes = nullptr; // written
    std::span<const std::uint8_t> input;        // read
    std::size_t at = 0;

    std::size_t size() const { return bytes ? bytes->size() : input.size(); }
    static Memory& of(void* user) { return *static_cast<Memory*>(user); }

    static OPJ_SIZE_T write(void* from, OPJ_SIZE_T n, void* user)
    {
        Memory& m = of(user);
        // Grows only when the write passes the end. With 100 bytes held, a seek to 40 and a write
        // of 4 replaces bytes 40 to 43 and leaves the size at 100.
        if (m.bytes->size() < m.at + n)
            m.bytes->resize(m.at + n);
        std::memcpy(m.bytes->data() + m.at, from, n);
        m.at += n;
        return n;
    }
    static OPJ_SIZE_T read(void* to, OPJ_SIZE_T n, void* user)
    {
        Memory& m = of(user);
        // OpenJPEG's sign for the end of the stream is -1 cast to its unsigned size, not 0. A
        // request that runs past the end is shortened below instead.
        if (m.at >= m.input.size())
            return static_cast<OPJ_SIZE_T>(-1);
        n = std::min<std::size_t>(n, m.input.size() - m.at);
        std::memcpy(to, m.input.data() + m.at, n);
        m.at += n;
        return n;
    }
    static OPJ_OFF_T skip(OPJ_OFF_T n, void* user)
    {
        Memory& m = of(user);
        const OPJ_OFF_T to = static_cast<OPJ_OFF_T>(m.at) + n;
        // A reader may go as far as the end but not beyond it. A writer may pass it: the next
        // write() then resizes the vector, and the gap is filled with zeros.
        if (to < 0 || (!m.bytes && static_cast<std::size_t>(to) > m.size()))
            return -1;
        m.at = static_cast<std::size_t>(to);
        return n;
    }
    static OPJ_BOOL seek(OPJ_OFF_T to, void* user)
    {
        Memory& m = of(user);
        if (to < 0 || (!m.bytes && static_cast<std::size_t>(to) > m.size()))
            return OPJ_FALSE;
        m.at = static_cast<std::size_t>(to);
        return OPJ_TRUE;
    }
};

// The stream keeps the address of `m`, so the Memory must stay in place while the library reads or
// writes. The null free function leaves it the caller's.
opj_stream_t* stream_over(Memory& m, bool input)
{
    opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
    if (!s)
        return nullptr;
    opj_stream_set_user_data(s, &m, nullptr);
    if (input) {
        // The library works out from this length how many bytes are left to read.
        opj_stream_set_user_data_length(s, m.input.size());
        opj_stream_set_read_function(s, Memory::read);
    } else {
        opj_stream_set_write_function(s, Memory::write);
    }
    opj_stream_set_skip_function(s, Memory::skip);
    opj_stream_set_seek_function(s, Memory::seek);
    return s;
}

// "32x64": code blocks or tiles, width by height.
std::pair<int, int> sides(const std::string& value)
{
    // For "32x64" x is 2, so the parts are "32" and "64". The value must have this form, since
    // std::stoi throws on text without a number.
    const std::size_t x = value.find('x');
    return {std::stoi(value.substr(0, x)), std::stoi(value.substr(x + 1))};
}

OPJ_PROG_ORDER progression(const std::string& name)
{
    for (const auto& [n, p] : {std::pair{"LRCP", OPJ_LRCP}, {"RLCP", OPJ_RLCP}, {"RPCL", OPJ_RPCL},
                               {"PCRL", OPJ_PCRL}, {"CPRL", OPJ_CPRL}})
        if (name == n)
            return p;
    // A name outside the list falls back to the table's own default.
    return OPJ_LRCP;
}

// opj_compress's parameters for these options, in its order.
opj_cparameters_t parameters(int quality, const Options& options)
{
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    // One layer means only entry 0 counts. Quality 40 is a 40 : 1 rate in ratio mode and a 40 dB
    // target otherwise; the flag set beside it tells the library which array to follow.
    if (options.find("mode")->second == "ratio") {
        p.tcp_rates[0] = static_cast<float>(quality);
        p.cp_disto_alloc = 1;
    } else {
        p.tcp_distoratio[0] = static_cast<float>(quality);
        p.cp_fixed_quality = 1;
    }
    p.irreversible = number(options, "irreversible");
    p.numresolution = number(options, "resolutions");
    // Tile 0 leaves the defaults alone, which code the whole picture as one tile.
    if (const int tile = number(options, "tile"); tile > 0) {
        p.cp_tdx = p.cp_tdy = tile;
        p.tile_size_on = OPJ_TRUE;
    }
    p.prog_order = progression(options.find("progression")->second);
    std::tie(p.cblockw_init, p.cblockh_init) = sides(options.find("codeblock")->second);
    p.tcp_mct = 1; // three components
    return p;
}

Encoded encode(const RgbImage& from, int quality, const Options& options)
{
    opj_cparameters_t p = parameters(quality, options);
    opj_image_cmptparm_t planes[3];
    for (auto& c : planes) {
        c = {};
        // A step of 1 both ways puts each component at full resolution, with no chroma
        // subsampling.
        c.dx = c.dy = 1;
        c.w = from.width;
        c.h = from.height;
        c.prec = 8;
    }
    Session s;
    s.image = opj_image_create(3, planes, OPJ_CLRSPC_SRGB);
    if (!s.image)
        return {{}, "libopenjp2: cannot create an image"};
    // opj_image_create sizes the components only; the picture's extent on the reference grid has
    // to be set as well.
    s.image->x1 = from.width;
    s.image->y1 = from.height;
    const std::size_t pixels = std::size_t{from.width} * from.height;
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            s.image->comps[c].data[i] = from.rgb[3 * i + c];

    Encoded out;
    // Writes go straight into out.bytes, with no copy at the end.
    Memory file{&out.bytes, {}, 0};
    s.codec = opj_create_compress(OPJ_CODEC_JP2);
    if (!s.codec)
        return {{}, "libopenjp2: cannot create an encoder"};
    s.listen();
    s.stream = stream_over(file, false);
    if (!s.stream)
        return {{}, "libopenjp2: cannot create a stream"};
    if (!opj_setup_encoder(s.codec, &p, s.image))
        return {{}, s.why("the encoder refuses the parameters")};
    // The three calls must run in this order, and the first failure stops the chain. The bytes are
    // complete only after opj_end_compress, which flushes the stream.
    if (!opj_start_compress(s.codec, s.image, s.stream) || !opj_encode(s.codec, s.stream) ||
        !opj_end_compress(s.codec, s.stream))
        return {{}, s.why("cannot encode")};
    return out;
}

Decoded decode(std::span<const std::uint8_t> bytes)
{
    Session s;
    Memory file{nullptr, bytes, 0};
    s.codec = opj_create_decompress(OPJ_CODEC_JP2);
    if (!s.codec)
        return {{}, "libopenjp2: cannot create a decoder"};
    s.listen();
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    s.stream = stream_over(file, true);
    if (!s.stream || !opj_setup_decoder(s.codec, &p))
        return {{}, s.why("cannot set up the decoder")};
    // opj_read_header creates the image, and the session then owns it, even if decoding fails
    // later.
    if (!opj_read_header(s.stream, s.codec, &s.image) || !opj_decode(s.codec, s.stream, s.image) ||
        !opj_end_decompress(s.codec, s.stream))
        return {{}, s.why("cannot decode")};
    const opj_image_t& im = *s.image;
    // The loops below index three planes by one pixel count, so any other shape is turned away
    // first: grey, alpha, subsampled, signed or deeper than 8 bits.
    if (im.numcomps != 3)
        return {{}, "libopenjp2: the picture has " + std::to_string(im.numcomps) + " components, not 3"};
    const std::uint32_t w = im.comps[0].w, h = im.comps[0].h;
    for (std::uint32_t c = 0; c < 3; ++c)
        if (im.comps[c].w != w || im.comps[c].h != h || im.comps[c].prec != 8 || im.comps[c].sgnd || !im.comps[c].data)
            return {{}, "libopenjp2: the picture is not 8-bit RGB at full resolution"};
    Decoded out;
    out.image = {w, h, std::vector<std::uint8_t>(3 * std::size_t{w} * h)};
    const std::size_t pixels = std::size_t{w} * h;
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            out.image.rgb[3 * i + c] = static_cast<std::uint8_t>(std::clamp(im.comps[c].data[i], 0, 255));
    return out;
}

// Code blocks as opj_compress -b takes them: powers of two from 4 to 1024 a
// side, at most 4096 samples.
std::vector<std::string> code_blocks()
{
    std::vector<std::string> v;
    // The product limit shortens the inner loop as w grows: w = 4 takes h up to 1024, w = 64 stops
    // at 64, and w = 1024 takes only 4.
    for (int w = 4; w <= 1024; w *= 2)
        for (int h = 4; h <= 1024 && w * h <= 4096; h *= 2)
            v.push_back(std::to_string(w) + "x" + std::to_string(h));
    return v;
}

// Quality 0 in either mode, and ratio 1 (OpenJPEG codes any rate of 1 : 1
// or less as no rate at all), keep every bit of the 5/3 wavelet's integers;
// the 9/7 one rounds even then.
bool codes_losslessly(int quality, const Options& options)
{
    // Quality 1 counts only in ratio mode; in psnr mode it is a 1 dB target, which is far from
    // lossless.
    const bool whole = quality == 0 || (quality == 1 && options.find("mode")->second == "ratio");
    return whole && number(options, "irreversible") == 0;
}

} // namespace

// The option names must match the strings that parameters() and codes_losslessly() look up.
const Codec jp2{"jp2", "jp2", true, encode, decode,
                {{"mode", {"psnr", "ratio"}, "psnr", "opj_compress -q N / -r N"},
                 {"irreversible", {"0", "1"}, "0", "opj_compress -I"},
                 {"resolutions", numbers(1, 33), "6", "opj_compress -n N"},
                 {"tile", {"0", "64", "128", "256", "512", "1024", "2048", "4096"}, "0", "opj_compress -t N,N"},
                 {"progression", {"LRCP", "RLCP", "RPCL", "PCRL", "CPRL"}, "LRCP", "opj_compress -p ORDER"},
                 {"codeblock", code_blocks(), "64x64", "opj_compress -b W,H",
                  "WxH (powers of two from 4 to 1024; W*H at most 4096)"}},
                nullptr,
                codes_losslessly};

std::string jp2_library_version()
{
    return opj_version();
}

} // namespace tarvelon::lab::codecs
