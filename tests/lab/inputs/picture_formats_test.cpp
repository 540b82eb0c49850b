// PPM, PGM and JPEG pictures, and what each reader says it changed: the same
// pixels as the same picture in a BMP, or as the format's own decoder gives
// them, with one note per conversion; and the size each format's header
// gives before its pixels are read.
#include "imageio/picture.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>
#include <png.h>

namespace {

namespace fs = std::filesystem;
namespace io = tarvelon::imageio;
using io::IoError;
using labtest::TempDir;

using Notes = std::vector<std::string>;

// The picture's samples top row first, R G B, as a PPM of 8 or 16 bits.
std::string ppm(const io::Picture& p, unsigned maxval = 255, const std::string& after_magic = "\n")
{
    std::string out = "P6" + after_magic + std::to_string(p.width) + " " + std::to_string(p.height) + "\n" +
                      std::to_string(maxval) + "\n";
    const std::size_t row = 3 * std::size_t{p.width};
    for (std::size_t y = p.height; y-- > 0;)
        for (std::size_t i = 0; i < row; ++i) {
            const std::uint8_t v = p.bytes[y * row + i / 3 * 3 + 2 - i % 3];
            if (maxval > 255) { // v * 257: 8 bits widened exactly
                out += static_cast<char>(v);
                out += static_cast<char>(v);
            } else {
                out += static_cast<char>(v * maxval / 255);
            }
        }
    return out;
}

io::Picture read(const fs::path& path, io::IoError want = IoError::none)
{
    io::Picture p;
    const io::IoResult r = io::read_picture(path.string(), p);
    EXPECT_EQ(r.error, want) << r.message(path.string());
    return p;
}

TEST(PictureFormats, PpmAndPgmReadAsTheirPixelsWithTheirConversionsNoted)
{
    TempDir dir;
    const io::Picture pic = labtest::random_picture(13, 7, 5);
    labtest::spit(dir / "a.ppm", ppm(pic, 255, " # a comment\n# another\n"));
    io::Picture a = read(dir / "a.ppm");
    EXPECT_EQ(a.width, 13u);
    EXPECT_EQ(a.height, 7u);
    EXPECT_TRUE(a.bytes == pic.bytes);
    EXPECT_EQ(a.notes, Notes{});

    labtest::spit(dir / "b.ppm", ppm(pic, 65535));
    const io::Picture b = read(dir / "b.ppm");
    EXPECT_TRUE(b.bytes == pic.bytes); // v * 257 / 257, rounded
    EXPECT_EQ(b.notes, Notes{"16-bit samples (largest value 65535) reduced to 8 bits"});

    // Maxval 1: each sample 0 or 255.
    labtest::spit(dir / "c.pgm", "P5 3 1 1\n" + std::string("\x00\x01\x00", 3));
    const io::Picture c = read(dir / "c.pgm");
    EXPECT_EQ(c.bytes, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(c.notes, (Notes{"grey expanded to RGB", "samples of 0 to 1 scaled to 0 to 255"}));

    const struct {
        const char* name;
        std::string bytes;
        IoError want;
    } bad[] = {
        {"P3 (text)", "P3 1 1 255\n0 0 0\n", IoError::unknown_format},
        {"no maxval", "P6 1 1\n", IoError::bad_pnm},
        {"maxval 0", "P6 1 1 0\n\x00\x00\x00", IoError::bad_pnm},
        {"maxval 65536", "P6 1 1 65536\n", IoError::bad_pnm},
        {"width 0", "P6 0 1 255\n", IoError::bad_dimensions},
        {"short", "P6 2 2 255\n" + std::string(11, 'x'), IoError::truncated},
        {"claims four gigapixels", "P5 65536 65536 255\n\x00", IoError::too_large},
        {"claims 64 megabytes", "P5 8000 8000 255\n\x00", IoError::truncated},
        {"a sample above maxval", "P5 1 1 100\n\x65", IoError::bad_pnm},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        labtest::spit(dir / "bad.ppm", c.bytes);
        read(dir / "bad.ppm", c.want);
    }
}

TEST(PictureFormats, JpegReadsAsDjpegDecodesItWithItsConversionsNoted)
{
    TempDir dir;
    const std::string cjpeg = labtest::need_program("cjpeg", "libjpeg-turbo-progs");
    const std::string djpeg = labtest::need_program("djpeg", "libjpeg-turbo-progs");
    io::Picture pic;
    ASSERT_TRUE(io::read_picture(TARVELON_SAMPLE, pic));
    labtest::spit(dir / "in.ppm", ppm(pic));
    const struct {
        const char* name;
        std::vector<std::string> args;
        Notes notes;
    } cases[] = {
        {"baseline.jpg", {"-quality", "60"}, {}},
        {"progressive.jpg", {"-progressive", "-sample", "1x1"}, {}},
        {"grey.jpg", {"-grayscale"}, {"grey expanded to RGB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{cjpeg};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.insert(argv.end(), {"-outfile", (dir / c.name).string(), (dir / "in.ppm").string()});
        ASSERT_EQ(labtest::run(argv).status, 0);
        const io::Picture jpeg = read(dir / c.name);
        EXPECT_EQ(jpeg.notes, c.notes);
        // djpeg's PPM (or PGM) of the file: the same pixels.
        const auto d = labtest::run({djpeg, "-outfile", (dir / "d.pnm").string(), (dir / c.name).string()});
        ASSERT_EQ(d.status, 0) << d.err;
        const io::Picture theirs = read(dir / "d.pnm");
        EXPECT_TRUE(jpeg.bytes == theirs.bytes);
        EXPECT_EQ(jpeg.width, pic.width);
    }

    // An ICC profile's APP2 segment after the SOI: ignored, and said so.
    const std::string base = labtest::slurp(dir / "baseline.jpg");
    const std::string payload = std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(40, 'p');
    const std::string app2 = std::string("\xFF\xE2", 2) + static_cast<char>((payload.size() + 2) >> 8) +
                             static_cast<char>((payload.size() + 2) & 0xFF) + payload;
    labtest::spit(dir / "icc.jpg", base.substr(0, 2) + app2 + base.substr(2));
    const io::Picture icc = read(dir / "icc.jpg");
    EXPECT_EQ(icc.notes, Notes{"embedded colour profile ignored (read as sRGB)"});
    EXPECT_TRUE(icc.bytes == read(dir / "baseline.jpg").bytes);

    labtest::spit(dir / "cut.jpg", base.substr(0, 300));
    read(dir / "cut.jpg", IoError::bad_jpeg);

    // Ink, not light: refused as a JPEG the lab does not take, by its kind
    // (ImageMagick's CMYK, stored as YCCK).
    const std::string convert = labtest::need_program("convert", "imagemagick");
    ASSERT_EQ(labtest::run({convert, (dir / "in.ppm").string(), "-colorspace", "CMYK", (dir / "cmyk.jpg").string()})
                  .status,
              0);
    io::Picture cmyk;
    EXPECT_EQ(io::read_picture((dir / "cmyk.jpg").string(), cmyk).message("cmyk.jpg"),
              "cmyk.jpg: unsupported JPEG: CMYK colour, for print (convert it to RGB first)");
}

TEST(PictureFormats, PngConversionsAreNoted)
{
    TempDir dir;
    const struct {
        std::uint32_t format;
        Notes notes;
    } cases[] = {
        {PNG_FORMAT_RGB, {}},
        {PNG_FORMAT_RGBA, {"alpha composited on black"}},
        {PNG_FORMAT_GRAY, {"grey expanded to RGB"}},
        {PNG_FORMAT_LINEAR_Y_ALPHA,
         {"16-bit samples reduced to 8 bits", "alpha composited on black", "grey expanded to RGB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<std::uint8_t> pixels(4 * 4 * PNG_IMAGE_PIXEL_SIZE(c.format), 0x80);
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = img.height = 4;
        img.format = c.format;
        ASSERT_TRUE(png_image_write_to_file(&img, (dir / "a.png").c_str(), 0, pixels.data(), 0, nullptr));
        EXPECT_EQ(read(dir / "a.png").notes, c.notes);
    }
}

// A PNG of one row: each pixel's channels, as stored.
struct PngRow {
    labtest::PngLayout layout;
    std::vector<std::uint16_t> samples;
};

void write_png_row(const fs::path& path, const PngRow& c)
{
    const int colour = c.layout.colour;
    const std::size_t channels = colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                 : colour == PNG_COLOR_TYPE_RGB     ? 3
                                 : colour == PNG_COLOR_TYPE_GA      ? 2
                                                                    : 1;
    std::vector<std::uint8_t> row;
    for (const std::uint16_t v : c.samples) {
        if (c.layout.depth == 16)
            row.push_back(static_cast<std::uint8_t>(v >> 8));
        row.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    labtest::write_png(path, static_cast<std::uint32_t>(c.samples.size() / channels), 1, c.layout,
                       [&](std::uint32_t) { return row; });
}

// What the readers promise: a 16-bit PNG's samples reduced as a 16-bit PPM's
// (round(v * 255 / 65535)) unless a gAMA chunk says they are other than sRGB,
// and alpha composited on black as each sample times its alpha, whatever
// carries it (an alpha channel, a palette's tRNS, grey and alpha).
TEST(PictureFormats, PngSamplesAndAlphaReadByTheOneRule)
{
    TempDir dir;
    const std::array<std::uint8_t, 3> white{255, 255, 255}, orange{250, 120, 10};
    const struct {
        const char* name;
        PngRow png;
        std::vector<std::uint8_t> rgb; // each pixel's, as read
    } cases[] = {
        {"16-bit RGB, no gAMA",
         {{PNG_COLOR_TYPE_RGB, 16}, {121 * 257, 1000, 65535, 32767, 32768, 0}},
         {121, 4, 255, 127, 128, 0}},
        // libpng's conversion: 255 * 0.5^(1/2.2), rounded.
        {"16-bit grey, gAMA of linear light: converted", {{PNG_COLOR_TYPE_GRAY, 16, {}, {}, 1.0}, {32768}},
         {186, 186, 186}},
        {"8-bit RGB, gAMA of sRGB: as stored", {{PNG_COLOR_TYPE_RGB, 8, {}, {}, 1 / 2.2}, {17, 128, 250}}, {17, 128, 250}},
        {"RGBA",
         {{PNG_COLOR_TYPE_RGB_ALPHA, 8}, {255, 255, 255, 128, 200, 100, 0, 255, 255, 255, 255, 0, 250, 120, 10, 64}},
         {128, 128, 128, 200, 100, 0, 0, 0, 0, 63, 30, 3}},
        {"palette and tRNS", {{PNG_COLOR_TYPE_PALETTE, 8, {white, orange}, {128}}, {0, 1}}, {128, 128, 128, 250, 120, 10}},
        {"16-bit grey and alpha, no gAMA", {{PNG_COLOR_TYPE_GA, 16}, {65535, 128 * 257, 121 * 257, 65535}},
         {128, 128, 128, 121, 121, 121}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_png_row(dir / "a.png", c.png);
        const io::Picture p = read(dir / "a.png");
        ASSERT_EQ(p.bytes.size(), c.rgb.size());
        std::vector<std::uint8_t> rgb(p.bytes.size());
        for (std::size_t i = 0; i < rgb.size(); ++i) // B G R to R G B
            rgb[i] = p.bytes[i / 3 * 3 + 2 - i % 3];
        EXPECT_EQ(rgb, c.rgb);
    }

    // Random 16-bit samples: the PNG reads as the same samples in a PPM.
    const io::Picture pic = labtest::random_picture(64, 1, 9);
    PngRow row{{PNG_COLOR_TYPE_RGB, 16}, {}};
    std::string ppm16 = "P6 64 1 65535\n";
    for (std::size_t i = 0; i < pic.bytes.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(pic.bytes[i] * 256 + pic.bytes[(i * 7 + 1) % pic.bytes.size()]);
        row.samples.push_back(v);
        ppm16 += static_cast<char>(v >> 8);
        ppm16 += static_cast<char>(v & 0xFF);
    }
    write_png_row(dir / "r.png", row);
    labtest::spit(dir / "r.ppm", ppm16);
    EXPECT_TRUE(read(dir / "r.png").bytes == read(dir / "r.ppm").bytes);
}

// What a sweep ranks a picture by before reading it: the size read_picture
// then gives, from every format's header; nothing for what no reader takes.
TEST(PictureFormats, EachHeaderGivesTheSizeTheReaderReads)
{
    TempDir dir;
    const std::string cjpeg = labtest::need_program("cjpeg", "libjpeg-turbo-progs");
    const io::Picture pic = labtest::random_picture(13, 7, 4);
    labtest::spit(dir / "up.bmp", labtest::bottom_up_bmp(pic));
    labtest::spit(dir / "down.bmp", labtest::top_down_bmp(pic));
    ASSERT_TRUE(io::write_png((dir / "p.png").string(), pic));
    labtest::spit(dir / "c.ppm", ppm(pic, 255, "\n# a comment\n"));
    labtest::spit(dir / "g.pgm", "P5 13\t7 255\n" + std::string(13 * 7, '\x40'));
    // A JPEG with an EXIF-sized segment before its frame header.
    ASSERT_EQ(labtest::run({cjpeg, "-progressive", "-outfile", (dir / "j.jpg").string(), (dir / "c.ppm").string()})
                  .status,
              0);
    std::string jpeg = labtest::slurp(dir / "j.jpg");
    jpeg.insert(2, std::string("\xFF\xE1\x40\x02", 4) + std::string(0x4000, 'x'));
    labtest::spit(dir / "exif.jpg", jpeg);
    for (const char* name : {"up.bmp", "down.bmp", "p.png", "c.ppm", "g.pgm", "j.jpg", "exif.jpg"}) {
        SCOPED_TRACE(name);
        const io::Picture got = read(dir / name);
        EXPECT_EQ(io::picture_size((dir / name).string()), std::pair(got.width, got.height));
        EXPECT_EQ(got.width, 13u);
    }
    labtest::spit(dir / "t.txt", "not a picture");
    labtest::spit(dir / "cut.jpg", jpeg.substr(0, 100));
    for (const char* name : {"t.txt", "cut.jpg", "missing.png"})
        EXPECT_EQ(io::picture_size((dir / name).string()), std::nullopt) << name;
}

} // namespace
