// Each codec key against the codec's own command-line tool: the adapter, given
// a setting as the lab's command line takes it, writes the bytes the tool
// writes for the same pixels with the option of that meaning (PNG, whose
// tools add chunks of their own, is checked by ImageMagick's decode instead).
#include "lab_support.hpp"

#include "lab/codecs/registry.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace io = tarvelon::imageio;
namespace codecs = tarvelon::lab::codecs;
using labtest::TempDir;

codecs::Setting setting_of(const std::string& setting)
{
    std::string why;
    auto s = codecs::parse_setting(setting, why);
    if (!s)
        throw std::runtime_error(setting + ": " + why);
    return std::move(*s);
}

codecs::Encoded encode(const std::string& setting, const codecs::RgbImage& image)
{
    const codecs::Setting s = setting_of(setting);
    return s.codec->encode(image, s.qualities.at(0), s.options());
}

struct ToolCase {
    const char* setting;
    const char* program;
    const char* package;
    std::vector<std::string> args; // before the input and output, which follow as the tool wants them
};

// Every key at a value other than its default, and each codec at its defaults.
const ToolCase cases[] = {
    {"jpeg:50", "cjpeg", "libjpeg-turbo-progs", {"-baseline", "-quality", "50"}},
    {"jpeg:10", "cjpeg", "libjpeg-turbo-progs", {"-baseline", "-quality", "10"}},
    {"jpeg:75:subsampling=444", "cjpeg", "libjpeg-turbo-progs", {"-baseline", "-quality", "75", "-sample", "1x1"}},
    {"jpeg:75:subsampling=422", "cjpeg", "libjpeg-turbo-progs", {"-baseline", "-quality", "75", "-sample", "2x1"}},
    {"jpeg:75:progressive=1", "cjpeg", "libjpeg-turbo-progs", {"-baseline", "-quality", "75", "-progressive"}},
    {"jpeg:75:optimize=1", "cjpeg", "libjpeg-turbo-progs", {"-baseline", "-quality", "75", "-optimize"}},
    {"jpeg:90:subsampling=444,progressive=1,optimize=1", "cjpeg", "libjpeg-turbo-progs",
     {"-baseline", "-quality", "90", "-sample", "1x1", "-progressive", "-optimize"}},
    {"webp:50", "cwebp", "webp", {"-quiet", "-q", "50"}},
    {"webp:50:method=6", "cwebp", "webp", {"-quiet", "-q", "50", "-m", "6"}},
    {"webp:50:method=0", "cwebp", "webp", {"-quiet", "-q", "50", "-m", "0"}},
    {"webp:75:sharp_yuv=1", "cwebp", "webp", {"-quiet", "-q", "75", "-sharp_yuv"}},
    {"webpll", "cwebp", "webp", {"-quiet", "-lossless"}},
    {"webpll::level=0", "cwebp", "webp", {"-quiet", "-lossless", "-z", "0"}},
    {"webpll::level=9", "cwebp", "webp", {"-quiet", "-lossless", "-z", "9"}},
    {"jxl:50", "cjxl", "libjxl-tools", {"--quiet", "-q", "50"}},
    {"jxl:5", "cjxl", "libjxl-tools", {"--quiet", "-q", "5"}},
    {"jxl:100", "cjxl", "libjxl-tools", {"--quiet", "-q", "100"}},
    {"jxl:50:effort=9", "cjxl", "libjxl-tools", {"--quiet", "-q", "50", "-e", "9"}},
    {"jxl:50:effort=1", "cjxl", "libjxl-tools", {"--quiet", "-q", "50", "-e", "1"}},
    {"avif:50", "avifenc", "libavif-bin", {"--min", "32", "--max", "32"}},
    {"avif:50:speed=9", "avifenc", "libavif-bin", {"--min", "32", "--max", "32", "-s", "9"}},
    {"avif:80:speed=0", "avifenc", "libavif-bin", {"--min", "13", "--max", "13", "-s", "0"}},
    {"avif:50:yuv=420", "avifenc", "libavif-bin", {"--min", "32", "--max", "32", "-y", "420"}},
    {"avif:50:codec=aom", "avifenc", "libavif-bin", {"--min", "32", "--max", "32", "-c", "aom"}},
    {"avif:50:codec=rav1e", "avifenc", "libavif-bin", {"--min", "32", "--max", "32", "-c", "rav1e"}},
    {"avif:30:speed=8,codec=rav1e", "avifenc", "libavif-bin", {"--min", "44", "--max", "44", "-s", "8", "-c", "rav1e"}},
    {"avif:50:yuv=420,codec=svt", "avifenc", "libavif-bin", {"--min", "32", "--max", "32", "-y", "420", "-c", "svt"}},
    {"avif:70:speed=9,yuv=420,codec=svt", "avifenc", "libavif-bin",
     {"--min", "19", "--max", "19", "-s", "9", "-y", "420", "-c", "svt"}},
    {"jp2:35", "opj_compress", "libopenjp2-tools", {"-q", "35"}},
    {"jp2:0", "opj_compress", "libopenjp2-tools", {"-q", "0"}},
    {"jp2:20:mode=ratio", "opj_compress", "libopenjp2-tools", {"-r", "20"}},
    {"jp2:40:irreversible=1", "opj_compress", "libopenjp2-tools", {"-q", "40", "-I"}},
    {"jp2:35:resolutions=3", "opj_compress", "libopenjp2-tools", {"-q", "35", "-n", "3"}},
    {"jp2:35:tile=64", "opj_compress", "libopenjp2-tools", {"-q", "35", "-t", "64,64"}},
    {"jp2:35:progression=RPCL", "opj_compress", "libopenjp2-tools", {"-q", "35", "-p", "RPCL"}},
    {"jp2:35:codeblock=32x16", "opj_compress", "libopenjp2-tools", {"-q", "35", "-b", "32,16"}},
    {"jp2:10:mode=ratio,irreversible=1,resolutions=4,tile=128,progression=CPRL,codeblock=16x64", "opj_compress",
     "libopenjp2-tools", {"-r", "10", "-I", "-n", "4", "-t", "128,128", "-p", "CPRL", "-b", "16,64"}},
    {"heic:50", "heif-enc", "libheif-examples", {"-q", "50"}},
    {"heic:10", "heif-enc", "libheif-examples", {"-q", "10"}},
    {"heic:50:chroma=444", "heif-enc", "libheif-examples", {"-q", "50", "-p", "chroma=444"}},
    {"heic:50:chroma=422", "heif-enc", "libheif-examples", {"-q", "50", "-p", "chroma=422"}},
    {"heic:50:preset=ultrafast", "heif-enc", "libheif-examples", {"-q", "50", "-p", "preset=ultrafast"}},
    // heic lossless=1 is not heif-enc -L's file, which is not lossless with
    // libheif 1.15 (HeicLosslessDecodesExactly, below).
};

TEST(CodecTools, EveryKeyWritesTheBytesItsToolWrites)
{
    TempDir dir;
    const codecs::RgbImage image = labtest::sample_crop();
    labtest::write_ppm(dir / "in.ppm", image);
    io::Picture pic = codecs::from_rgb(image);
    ASSERT_TRUE(io::write_png((dir / "in.png").string(), pic));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const codecs::Encoded ours = encode(c.setting, image);
        ASSERT_EQ(ours.error, "");
        std::vector<std::string> argv{labtest::need_program(c.program, c.package)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string program = c.program;
        // opj_compress and heif-enc choose what they write by the name.
        const std::string out =
            (dir / (program == "opj_compress" ? "out.jp2" : program == "heif-enc" ? "out.heic" : "out")).string();
        // cjpeg, cwebp and opj_compress read the PPM; avifenc and heif-enc
        // take no PPM, so the PNG (libpng's simplified writer: no colour
        // chunk but sRGB).
        if (program == "cjpeg")
            argv.insert(argv.end(), {"-outfile", out, (dir / "in.ppm").string()});
        else if (program == "cwebp")
            argv.insert(argv.end(), {(dir / "in.ppm").string(), "-o", out});
        else if (program == "cjxl")
            argv.insert(argv.end(), {(dir / "in.ppm").string(), out});
        else if (program == "opj_compress")
            argv.insert(argv.end(), {"-i", (dir / "in.ppm").string(), "-o", out});
        else if (program == "heif-enc")
            argv.insert(argv.end(), {(dir / "in.png").string(), "-o", out});
        else
            argv.insert(argv.end(), {(dir / "in.png").string(), out});
        const auto ran = labtest::run(argv);
        ASSERT_EQ(ran.status, 0) << ran.err;
        const std::string theirs = labtest::slurp(out);
        EXPECT_EQ(ours.bytes.size(), theirs.size());
        EXPECT_TRUE(std::string(ours.bytes.begin(), ours.bytes.end()) == theirs);
        // The codec's straight path from the scheme's layout writes them too.
        const codecs::Setting s = setting_of(c.setting);
        if (s.codec->encode_picture) {
            const codecs::Encoded straight = s.codec->encode_picture(pic, s.qualities.at(0), s.options());
            ASSERT_EQ(straight.error, "");
            EXPECT_TRUE(std::string(straight.bytes.begin(), straight.bytes.end()) == theirs);
        }
    }
}

// A codec that codes the scheme's layout itself, at each case of its keys
// above, on the photograph and on noise of an odd size (blocks cut at the
// right and at the top): the file through RgbImage, and the pixels
// from_rgb gives of its decode.
TEST(CodecTools, StraightCodingGivesTheFileAndPixelsOfCodingThroughRgb)
{
    const io::Picture pictures[] = {codecs::from_rgb(labtest::sample_crop()), labtest::random_picture(37, 21, 9)};
    std::size_t straight = 0;
    for (const auto& c : cases) {
        const codecs::Setting s = setting_of(c.setting);
        const codecs::Codec& codec = *s.codec;
        if (!codec.encode_picture)
            continue;
        ++straight;
        SCOPED_TRACE(c.setting);
        for (const io::Picture& pic : pictures) {
            SCOPED_TRACE(std::to_string(pic.width) + " x " + std::to_string(pic.height));
            const codecs::Encoded e = codec.encode_picture(pic, s.qualities.at(0), s.options());
            ASSERT_EQ(e.error, "");
            EXPECT_TRUE(e.bytes == codec.encode(codecs::to_rgb(pic), s.qualities.at(0), s.options()).bytes);
            const codecs::DecodedPicture d = codec.decode_picture(e.bytes);
            ASSERT_EQ(d.error, "");
            const io::Picture through_rgb = codecs::from_rgb(codec.decode(e.bytes).image);
            EXPECT_EQ(d.picture.width, through_rgb.width);
            EXPECT_EQ(d.picture.height, through_rgb.height);
            EXPECT_TRUE(d.picture.bytes == through_rgb.bytes);
        }
    }
    EXPECT_GT(straight, 0u); // jpeg's
}

// heic lossless=1 on a photograph and on noise: the file decodes to the
// picture exactly through the lab and through heif-convert.
TEST(CodecTools, HeicLosslessDecodesExactly)
{
    TempDir dir;
    const std::string convert = labtest::need_program("heif-convert", "libheif-examples");
    const std::pair<const char*, codecs::RgbImage> pictures[] = {
        {"photograph", labtest::sample_crop()}, {"noise", codecs::to_rgb(labtest::random_picture(64, 48, 7))}};
    for (const auto& [what, image] : pictures) {
        SCOPED_TRACE(what);
        const codecs::Encoded ours = encode("heic:50:lossless=1", image);
        ASSERT_EQ(ours.error, "");
        const codecs::Decoded back = codecs::find("heic")->decode(ours.bytes);
        ASSERT_EQ(back.error, "");
        EXPECT_TRUE(back.image.rgb == image.rgb);
        labtest::spit(dir / "l.heic", std::string(ours.bytes.begin(), ours.bytes.end()));
        const auto ran = labtest::run({convert, (dir / "l.heic").string(), (dir / "l.png").string()});
        ASSERT_EQ(ran.status, 0) << ran.err;
        io::Picture theirs;
        ASSERT_TRUE(io::read_picture((dir / "l.png").string(), theirs));
        EXPECT_TRUE(codecs::to_rgb(theirs).rgb == image.rgb);
    }
}

TEST(CodecTools, PngRowsDecodeByImageMagickToThePicture)
{
    TempDir dir;
    const codecs::RgbImage image = labtest::sample_crop();
    const std::string convert = labtest::need_program("convert", "imagemagick");
    std::size_t stored = 0, smallest = 0;
    for (const char* setting : {"png::level=0,filter=none", "png", "png::level=9", "png::filter=sub",
                                "png::filter=up", "png::filter=avg", "png::level=1,filter=paeth"}) {
        SCOPED_TRACE(setting);
        const codecs::Encoded ours = encode(setting, image);
        ASSERT_EQ(ours.error, "");
        labtest::spit(dir / "a.png", std::string(ours.bytes.begin(), ours.bytes.end()));
        const auto ran = labtest::run({convert, (dir / "a.png").string(), "-depth", "8", "rgb:-"});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_TRUE(ran.out == std::string(image.rgb.begin(), image.rgb.end()));
        if (std::string(setting) == "png::level=0,filter=none")
            stored = ours.bytes.size();
        if (std::string(setting) == "png::level=9")
            smallest = ours.bytes.size();
    }
    // Level 0 stores the rows as they are: the samples, a filter byte a row
    // and the frames of the chunks and zlib's blocks.
    EXPECT_GT(stored, image.rgb.size() + image.height);
    EXPECT_LT(stored, image.rgb.size() + image.height + 200);
    EXPECT_LT(smallest, stored * 3 / 4);
}

TEST(CodecTools, JxlTakesDistancesUpToTwentyFiveAsCjxlDoes)
{
    // Quality 5 is distance 22.0, quality 4 distance 25.17: cjxl codes the one
    // and refuses the other, and so does the adapter (with both numbers).
    const codecs::RgbImage image = labtest::sample_crop();
    EXPECT_EQ(encode("jxl:5", image).error, "");
    EXPECT_EQ(encode("jxl:4", image).error, "libjxl: quality 4 is distance 25.168, above the largest, 25");
    TempDir dir;
    labtest::write_ppm(dir / "in.ppm", image);
    const auto cjxl = labtest::run({labtest::need_program("cjxl", "libjxl-tools"), "--quiet", "-q", "4",
                                    (dir / "in.ppm").string(), (dir / "out.jxl").string()});
    EXPECT_NE(cjxl.status, 0);
}

} // namespace
