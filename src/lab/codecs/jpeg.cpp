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

// A failure jumps out of the library back into this frame, which therefore
// holds nothing of its own: the library's state and the failure's are the
// caller's (what this frame changed after setjmp would be indeterminate after
// the jump), and `*out` is the library's malloc'ed buffer, the caller's to
// free whatever happens.
bool compress(const RgbImage& image, const Choice& k, jpeg_compress_struct& c, Failure& f,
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
    c.in_color_space = JCS_RGB;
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
    const std::size_t row = 3 * std::size_t{image.width};
    while (c.next_scanline < c.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW at = const_cast<JSAMPLE*>(image.rgb.data() + c.next_scanline * row);
        jpeg_write_scanlines(&c, &at, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

Encoded encode(const RgbImage& image, int quality, const Options& options)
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

const Codec jpeg{"jpeg", "jpg", true, encode, decode,
                 {{"subsampling", {"444", "422", "420"}, "420", "cjpeg -sample 1x1 / 2x1 / 2x2"},
                  {"progressive", {"0", "1"}, "0", "cjpeg -progressive"},
                  {"optimize", {"0", "1"}, "0", "cjpeg -optimize"}}};

std::string jpeg_library_version()
{
    constexpr int v = LIBJPEG_TURBO_VERSION_NUMBER; // 2001005 for 2.1.5
    return std::to_string(v / 1000000) + "." + std::to_string(v / 1000 % 1000) + "." +
           std::to_string(v % 1000) + ", compile-time";
}

} // namespace tarvelon::lab::codecs
