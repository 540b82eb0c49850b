/*
 * Makes distorted copies of a photograph by running outside programs in turn, each handing its
 * result to the next through a file in the caller's folder. The last one leaves a PPM, which is
 * read back through the same reader as a plain photograph. Failures of a program or of the reader
 * become exceptions, so a caller never gets a half-made picture.
 */
#include "distorted.hpp"
#include "lab_support.hpp"

#include <stdexcept>

namespace labtest {
namespace {

void must_run(const std::vector<std::string>& argv)
{
    const auto r = run(argv);
    if (r.status != 0)
        throw std::runtime_error(argv[0] + " failed: " + r.err);
}

} // namespace

tarvelon::imageio::Picture read_photo(const std::string& path)
{
    tarvelon::imageio::Picture p;
    if (const auto r = tarvelon::imageio::read_picture(path, p); !r)
        throw std::runtime_error(r.message(path));
    return p;
}

tarvelon::imageio::Picture distorted(const std::filesystem::path& dir, const std::string& photo,
                                     const std::string& how)
{
    // ImageMagick by its Debian name: the plain "convert" may be another program.
    const std::string convert = need_program("convert-im6.q16", "imagemagick");
    // The file names are fixed, so calls that share a folder overwrite each other's files and must
    // not run at the same time.
    const std::string png = (dir / "in.png").string(), ppm = (dir / "in.ppm").string(),
                      out = (dir / "out.ppm").string();
    // Each known prefix is five characters with its space, so substr(5) leaves the setting: "jpeg
    // 75" gives "75".
    if (how.starts_with("jpeg ")) {
        const std::string jpg = (dir / "out.jpg").string();
        must_run({convert, photo, ppm});
        must_run({need_program("cjpeg", "libjpeg-turbo-progs"), "-quality", how.substr(5), "-outfile", jpg, ppm});
        must_run({need_program("djpeg", "libjpeg-turbo-progs"), "-outfile", out, jpg});
    } else if (how.starts_with("webp ")) {
        const std::string webp = (dir / "out.webp").string();
        must_run({convert, photo, png});
        must_run({need_program("cwebp", "webp"), "-quiet", "-q", how.substr(5), png, "-o", webp});
        must_run({need_program("dwebp", "webp"), "-quiet", webp, "-ppm", "-o", out});
    } else if (how.starts_with("blur ")) {
        must_run({convert, photo, "-blur", how.substr(5), out});
    } else {
        return read_photo(photo);
    }
    return read_photo(out);
}

tarvelon::imageio::Picture crop(const tarvelon::imageio::Picture& p, std::uint32_t w, std::uint32_t h,
                                std::uint32_t x, std::uint32_t y)
{
    tarvelon::imageio::Picture out;
    out.width = w;
    out.height = h;
    for (std::uint32_t row = 0; row < h; ++row) {
        // Both buffers hold the bottom row first, so the crop's lowest row is copied first. With
        // p.height 10, y 2 and h 3, row 0 starts at stored row 10 - 1 - 4 = 5, which is row 4 from
        // the top. The caller keeps x + w and y + h within the picture.
        const std::size_t from = 3 * (std::size_t{p.height - 1 - (y + h - 1 - row)} * p.width + x);
        out.bytes.insert(out.bytes.end(), p.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                         p.bytes.begin() + static_cast<std::ptrdiff_t>(from + 3 * std::size_t{w}));
    }
    return out;
}

} // namespace labtest
