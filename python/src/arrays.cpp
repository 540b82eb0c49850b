/*
 * Moves pictures between NumPy arrays, with the top row first in R G B, and the lab's pictures,
 * with the bottom row first in B G R. ArrayPicture checks an array once and keeps its data pointer
 * and strides, so the pixel copies that follow need no Python calls. copy_to_lab shares such
 * copies among threads, and to_picture, which write_picture uses, goes through it. The two
 * to_array functions lead back to Python: one flips and reorders the pixels, the other hands over
 * its buffer as it is.
 */
#include "arrays.hpp"

#include "conventions/docstrings.hpp"
#include "conventions/interruptible.hpp"
#include "errors.hpp"

#include "lab/run/cache.hpp"
#include "lab/run/evaluate.hpp"

#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

namespace tarvelon::python {
namespace {

const std::string expected = "a uint8 array of shape (height, width, 3): R G B, top row first";

std::string shape_text(const py::array& a)
{
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        s += (i ? ", " : "") + std::to_string(a.shape(i));
    // A single dimension gets Python's trailing comma: (5,) for one, (4, 6) for two.
    return s + (a.ndim() == 1 ? ",)" : ")");
}

} // namespace

// Nothing is converted: a list or a float array is refused with TypeError, a wrong shape with
// ValueError. The order matters, since shape(2) may be read only once the array is known to have
// three dimensions.
ArrayPicture::ArrayPicture(const py::handle& object, const char* what)
{
    if (!py::isinstance<py::array>(object))
        throw py::type_error(std::string(what) + ": expected " + expected + ", got " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    // Borrowing adds a reference of its own, which keeps the memory behind data_ alive as long as
    // this object.
    array_ = py::reinterpret_borrow<py::array>(object);
    const py::dtype type = array_.dtype();
    if (type.kind() != 'u' || type.itemsize() != 1)
        throw py::type_error(std::string(what) + ": expected " + expected + ", got dtype " +
                             std::string(py::str(py::handle(type))));
    if (array_.ndim() != 3 || array_.shape(2) != 3)
        throw py::value_error(std::string(what) + ": expected " + expected + ", got shape " +
                              shape_text(array_));
    // Later code relies on this: copy_to_lab divides by the row length and clamps to a range from
    // 1 to the height.
    if (array_.shape(0) == 0 || array_.shape(1) == 0)
        throw py::value_error(std::string(what) + ": expected at least one pixel, got shape " +
                              shape_text(array_));
    constexpr auto largest = std::numeric_limits<std::uint32_t>::max();
    if (array_.shape(0) > py::ssize_t{largest} || array_.shape(1) > py::ssize_t{largest})
        throw py::value_error(std::string(what) + ": wider or taller than 2^32 - 1 pixels");
    height_ = static_cast<std::uint32_t>(array_.shape(0));
    width_ = static_cast<std::uint32_t>(array_.shape(1));
    data_ = static_cast<const std::uint8_t*>(array_.data());
    // Strides are in bytes and need not be packed. A contiguous array 4 pixels wide has 12, 3 and
    // 1; the view a[::-1] has a negative row stride, with data_ at the view's own first row.
    row_ = array_.strides(0);
    column_ = array_.strides(1);
    channel_ = array_.strides(2);
}

namespace {

// Rows [y0, y1) of the array into the lab's layout; constant strides let the
// compiler vectorise the common case of a C-contiguous array.
template <py::ssize_t column, py::ssize_t channel>
void to_lab_rows(const std::uint8_t* data, py::ssize_t row, py::ssize_t column_stride,
                 py::ssize_t channel_stride, std::uint32_t w, std::uint32_t h, std::uint32_t y0,
                 std::uint32_t y1, std::uint8_t* out)
{
    // A template argument of 0 means that the stride comes from the run-time parameter.
    const py::ssize_t cs = column ? column : column_stride;
    const py::ssize_t ch = channel ? channel : channel_stride;
    const std::size_t line = 3 * std::size_t{w};
    for (std::uint32_t y = y0; y < y1; ++y) {
        std::uint8_t* t = out + (h - 1 - y) * line;
        const std::uint8_t* f = data + py::ssize_t{y} * row;
        for (std::uint32_t x = 0; x < w; ++x, t += 3, f += cs) {
            t[0] = f[2 * ch];
            t[1] = f[ch];
            t[2] = f[0];
        }
    }
}

} // namespace

// Touches no Python object, so worker threads may call it without holding the interpreter lock.
// The row stride does not affect the choice below: a vertically flipped array with packed pixels
// still takes the constant-stride path.
void ArrayPicture::copy_rows(std::uint8_t* out, std::uint32_t y0, std::uint32_t y1) const
{
    if (column_ == 3 && channel_ == 1)
        to_lab_rows<3, 1>(data_, row_, 3, 1, width_, height_, y0, y1, out);
    else
        to_lab_rows<0, 0>(data_, row_, column_, channel_, width_, height_, y0, y1, out);
}

// Returns only when every band is copied. Each destination must have room for 3*w*h bytes, and the
// sources and destinations must stay in place until then.
void copy_to_lab(std::span<const LabCopy> copies, unsigned threads)
{
    // Bands of about 1 MiB from all the pictures, taken by up to `threads`
    // threads in one round: on a large picture the copy (and the first touch
    // of its pages) would otherwise cost a good part of what the metrics then
    // do with it.
    struct Band {
        const LabCopy* copy;
        std::uint32_t y0, y1;
    };
    std::vector<Band> bands;
    for (const LabCopy& c : copies) {
        const std::uint32_t h = c.from->height();
        const std::size_t line = 3 * std::size_t{c.from->width()};
        // For a width of 1000 a line is 3000 bytes, which gives 349 rows a band. A line longer
        // than 1 MiB would give 0, so the lower bound of 1 keeps the loop below moving.
        const auto rows = static_cast<std::uint32_t>(std::clamp<std::size_t>((1u << 20) / line, 1, h));
        // The step is cut to the rows left, so y ends exactly at h and cannot wrap round near the
        // 32-bit limit. With h = 1000 and 349 rows a band: 0-349, 349-698, 698-1000.
        for (std::uint32_t y = 0; y < h; y += std::min(rows, h - y))
            bands.push_back({&c, y, y + std::min(rows, h - y)});
    }
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // Each fetch_add hands out a different index, so no band is copied twice; a thread that
        // draws an index past the end stops.
        for (std::size_t i; (i = next.fetch_add(1)) < bands.size();)
            bands[i].copy->from->copy_rows(bands[i].copy->to, bands[i].y0, bands[i].y1);
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works too: 8 threads and 5 bands start 4 more. A
    // thread count of 0 is treated as 1.
    for (std::size_t t = 1; t < std::min<std::size_t>(std::max(threads, 1u), bands.size()); ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();
}

// Hashes the pixels in packed R G B order, top row first, so a view and its contiguous copy give
// the same text whatever their strides.
std::string ArrayPicture::fingerprint() const
{
    std::uint64_t hash = lab::fnv1a_basis;
    std::string line(3 * std::size_t{width_}, '\0');
    for (std::uint32_t y = 0; y < height_; ++y) {
        const std::uint8_t* row = data_ + y * row_;
        for (std::uint32_t x = 0; x < width_; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                line[3 * std::size_t{x} + c] = static_cast<char>(row[x * column_ + c * channel_]);
        // The hash so far is the start value for the next row, so the order of the rows counts.
        hash = lab::fnv1a(hash, line);
    }
    return "array (" + std::to_string(height_) + ", " + std::to_string(width_) + ", 3) uint8 " +
           lab::bytes_fingerprint(3 * std::uint64_t{width_} * height_, hash);
}

imageio::Picture ArrayPicture::to_picture(unsigned threads) const
{
    imageio::Picture p;
    p.width = width_;
    p.height = height_;
    p.bytes.resize(3 * std::size_t{width_} * height_);
    const LabCopy copy{this, p.bytes.data()};
    copy_to_lab({&copy, 1}, threads);
    return p;
}

// The bytes start uninitialised and must be filled, as by copy_to_lab, before they are read.
// Because data's initialiser uses size, size has to be declared first in the class.
LabPixels::LabPixels(const ArrayPicture& picture)
    : size(3 * std::size_t{picture.width()} * picture.height()),
      data(std::make_unique_for_overwrite<std::uint8_t[]>(size))
{
}

// RgbImage keeps the array's row and channel order, so this only packs the strides away, with no
// flip.
lab::codecs::RgbImage ArrayPicture::to_rgb() const
{
    lab::codecs::RgbImage image{width_, height_, {}};
    image.rgb.resize(3 * std::size_t{width_} * height_);
    std::uint8_t* t = image.rgb.data();
    for (std::uint32_t y = 0; y < height_; ++y) {
        const std::uint8_t* f = data_ + py::ssize_t{y} * row_;
        for (std::uint32_t x = 0; x < width_; ++x, t += 3, f += column_) {
            t[0] = f[0];
            t[1] = f[channel_];
            t[2] = f[2 * channel_];
        }
    }
    return image;
}

py::array to_array(const imageio::Picture& picture)
{
    py::array_t<std::uint8_t> out({py::ssize_t{picture.height}, py::ssize_t{picture.width}, py::ssize_t{3}});
    std::uint8_t* data = out.mutable_data();
    {
        // The array is allocated before the lock is released, and the loop uses raw pointers only.
        // The inner braces take the lock back before the array is returned.
        py::gil_scoped_release unlocked;
        const std::size_t line = 3 * std::size_t{picture.width};
        for (std::size_t y = 0; y < picture.height; ++y) {
            const std::uint8_t* f = picture.bytes.data() + (picture.height - 1 - y) * line;
            std::uint8_t* t = data + y * line;
            for (std::size_t i = 0; i < line; i += 3) {
                t[i] = f[i + 2];
                t[i + 1] = f[i + 1];
                t[i + 2] = f[i];
            }
        }
    }
    return out;
}

py::array to_array(lab::codecs::RgbImage&& image)
{
    using Bytes = std::vector<std::uint8_t>;
    // The vector moves to the heap so that the array can use its pixels without copying them. The
    // unique_ptr frees it should making the capsule throw; releasing it afterwards prevents a
    // second delete.
    auto owned = std::make_unique<Bytes>(std::move(image.rgb));
    const std::uint8_t* data = owned->data();
    py::capsule owner(owned.get(), [](void* p) { delete static_cast<Bytes*>(p); });
    owned.release(); // the capsule's now
    // Passing the capsule as base makes the array refer to the data instead of copying it; the
    // vector is freed when the last reference to the capsule goes.
    return py::array_t<std::uint8_t>({py::ssize_t{image.height}, py::ssize_t{image.width}, py::ssize_t{3}},
                                     data, owner);
}

namespace {

using Writer = imageio::IoResult (*)(const std::string&, const imageio::Picture&);

// The format the name's extension names; ValueError for another.
Writer writer_for(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    // Lower-casing lets .PNG match as well; the unsigned char parameter keeps bytes above 127 from
    // reaching tolower as negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png")
        return imageio::write_png;
    if (ext == ".bmp")
        return imageio::write_bmp;
    if (ext == ".ppm")
        return imageio::write_ppm;
    throw py::value_error(path.string() + ": write_picture writes PNG, BMP or PPM, named .png, .bmp or .ppm, not " +
                          (ext.empty() ? std::string("a name without an extension") : ext));
}

} // namespace

void bind_pictures(py::module_& m)
{
    m.def(
        "read_picture",
        [](const std::filesystem::path& path) {
            imageio::Picture picture;
            const imageio::IoResult r = read_interruptibly(path.string(), picture);
            if (!r)
                raise_io(r, path.string(), false);
            // What the reader changed to give 8-bit RGB, as a sweep says it.
            if (!picture.notes.empty() &&
                PyErr_WarnEx(PyExc_UserWarning, lab::changes_line(path.string(), picture).c_str(), 1) != 0)
                throw py::error_already_set();
            // Not reached when Python's warning filter turns the warning into an exception:
            // PyErr_WarnEx then returns nonzero and that exception is thrown instead.
            return to_array(picture);
        },
        py::arg("path"), docs::read_picture);
    m.def(
        "write_picture",
        [](const std::filesystem::path& path, const py::handle& array) {
            // The array and the extension are both checked while the lock is still held, since a
            // refusal raises a Python exception, and before any writer runs.
            const ArrayPicture in(array, "picture");
            const Writer write = writer_for(path);
            imageio::IoResult r;
            {
                // Copying and writing run unlocked, while `in` keeps its reference to the array.
                // The result is declared outside the block so that an error is raised with the
                // lock held again.
                py::gil_scoped_release unlocked;
                r = write(path.string(), in.to_picture());
            }
            if (!r)
                raise_io(r, path.string(), true);
        },
        py::arg("path"), py::arg("picture"), docs::write_picture);
}

} // namespace tarvelon::python
