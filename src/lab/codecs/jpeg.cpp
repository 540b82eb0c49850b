#include "lab/codecs/jpeg.hpp"

#include <jconfig.h> // LIBJPEG_TURBO_VERSION_NUMBER
// libjpeg's own API to encode, for what TurboJPEG 2.1 cannot set (Huffman
// optimisation); TurboJPEG to decode, as djpeg does.
#include <cstdio> // jpeglib.h needs FILE declared
#include <jpeglib.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdlib>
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

// libjpeg reports a failure by calling error_exit, which must not return:
// it jumps back to compress() with the library's message.
struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_back(j_common_ptr c)
{
    auto* f = reinterpret_cast<Failure*>(c->err);
    (*c->err->format_message)(c, f->message);
    std::longjmp(f->back, 1);
}

struct Choice {
    int quality;
    int h_sampling, v_sampling; // of luma, against chroma's 1 x 1
    bool progressive, optimize;
};

// The pixels libjpeg reads, top row first: the codecs' layout, or the
// scheme's read upwards from its last row with libjpeg-turbo's B G R input.
// Both convert to YCbCr alike, so the file is the same.
struct Samples {
    std::uint32_t width, height;
    const std::uint8_t* top; // the picture's top row
    std::ptrdiff_t stride;   // from a row to the one below it
    J_COLOR_SPACE space;
};

Samples samples(const RgbImage& image)
{
    return {image.width, image.height, image.rgb.data(), 3 * std::ptrdiff_t{image.width}, JCS_RGB};
}

Samples samples(const imageio::Picture& pic)
{
    const auto row = 3 * std::ptrdiff_t{pic.width};
    return {pic.width, pic.height, pic.bytes.data() + (std::ptrdiff_t{pic.height} - 1) * row, -row, JCS_EXT_BGR};
}

// A failure jumps out of the library back into this frame, which therefore
// holds nothing of its own: the library's state and the failure's are the
// caller's (what this frame changed after setjmp would be indeterminate after
// the jump), and `*out` is the library's malloc'ed buffer, the caller's to
// free whatever happens.
bool compress(const Samples& image, const Choice& k, jpeg_compress_struct& c, Failure& f,
              unsigned char** out, unsigned long* size)
{
    c.err = jpeg_std_error(&f.manager);
    f.manager.error_exit = jump_back;
    if (setjmp(f.back)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, out, size);
    c.image_width = image.width;
    c.image_height = image.height;
    c.input_components = 3;
    c.in_color_space = image.space;
    // cjpeg's defaults but for the tables: baseline ones (each entry at most
    // 255), as TurboJPEG writes them and cjpeg -baseline does.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, k.quality, TRUE);
    c.dct_method = JDCT_ISLOW;
    c.comp_info[0].h_samp_factor = k.h_sampling;
    c.comp_info[0].v_samp_factor = k.v_sampling;
    c.optimize_coding = k.optimize ? TRUE : FALSE;
    if (k.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW at = const_cast<JSAMPLE*>(image.top + std::ptrdiff_t{c.next_scanline} * image.stride);
        jpeg_write_scanlines(&c, &at, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

Encoded encode_samples(const Samples& image, int quality, const Options& options)
{
    const int subsampling = number(options, "subsampling");
    const Choice k{quality, subsampling == 444 ? 1 : 2, subsampling == 420 ? 2 : 1,
                   number(options, "progressive") == 1, number(options, "optimize") == 1};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct c{};
    Failure f{};
    const bool ok = compress(image, k, c, f, &out, &size);
    const std::unique_ptr<unsigned char, void (*)(void*)> owned(out, std::free);
    if (!ok)
        return {{}, std::string("libjpeg-turbo: ") + f.message};
    return {std::vector<std::uint8_t>(out, out + size), {}};
}

Encoded encode(const RgbImage& image, int quality, const Options& options)
{
    return encode_samples(samples(image), quality, options);
}

Encoded encode_picture(const imageio::Picture& pic, int quality, const Options& options)
{
    return encode_samples(samples(pic), quality, options);
}

// Decodes into `pixels` as `format` and `flags` lay them out; the size in
// `w` and `h`; the reason when the library refuses.
std::string decompress(std::span<const std::uint8_t> bytes, int format, int flags, std::uint32_t& w,
                       std::uint32_t& h, std::vector<std::uint8_t>& pixels)
{
    Handle tj{tjInitDecompress()};
    if (!tj.h)
        return why(nullptr);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.h, bytes.data(), bytes.size(), &width, &height, &subsampling, &colourspace) != 0)
        return why(tj.h);
    w = static_cast<std::uint32_t>(width);
    h = static_cast<std::uint32_t>(height);
    pixels.resize(3 * std::size_t{w} * h);
    if (tjDecompress2(tj.h, bytes.data(), bytes.size(), pixels.data(), width, 0, height, format,
                      TJFLAG_ACCURATEDCT | flags) != 0)
        return why(tj.h);
    return {};
}

Decoded decode(std::span<const std::uint8_t> bytes)
{
    Decoded d;
    d.error = decompress(bytes, TJPF_RGB, 0, d.image.width, d.image.height, d.image.rgb);
    return d;
}

DecodedPicture decode_picture(std::span<const std::uint8_t> bytes)
{
    DecodedPicture d;
    d.error = decompress(bytes, TJPF_BGR, TJFLAG_BOTTOMUP, d.picture.width, d.picture.height, d.picture.bytes);
    return d;
}

} // namespace

const Codec jpeg = [] {
    Codec c{"jpeg", "jpg", true, encode, decode,
            {{"subsampling", {"444", "422", "420"}, "420", "cjpeg -sample 1x1 / 2x1 / 2x2"},
             {"progressive", {"0", "1"}, "0", "cjpeg -progressive"},
             {"optimize", {"0", "1"}, "0", "cjpeg -optimize"}}};
    c.encode_picture = encode_picture;
    c.decode_picture = decode_picture;
    return c;
}();

std::string jpeg_library_version()
{
    constexpr int v = LIBJPEG_TURBO_VERSION_NUMBER; // 2001005 for 2.1.5
    return std::to_string(v / 1000000) + "." + std::to_string(v / 1000 % 1000) + "." +
           std::to_string(v % 1000) + ", compile-time";
}

} // namespace tarvelon::lab::codecs
