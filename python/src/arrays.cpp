#include "arrays.hpp"

#include "errors.hpp"

#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <limits>
#include <string>

namespace tarvelon::python {
namespace {

const std::string expected = "a uint8 array of shape (height, width, 3): R G B, top row first";

std::string shape_text(const py::array& a)
{
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        s += (i ? ", " : "") + std::to_string(a.shape(i));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

} // namespace

ArrayPicture::ArrayPicture(const py::handle& object, const char* what)
{
    if (!py::isinstance<py::array>(object))
        throw py::type_error(std::string(what) + ": expected " + expected + ", got " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    array_ = py::reinterpret_borrow<py::array>(object);
    const py::dtype type = array_.dtype();
    if (type.kind() != 'u' || type.itemsize() != 1)
        throw py::type_error(std::string(what) + ": expected " + expected + ", got dtype " +
                             std::string(py::str(py::handle(type))));
    if (array_.ndim() != 3 || array_.shape(2) != 3)
        throw py::value_error(std::string(what) + ": expected " + expected + ", got shape " +
                              shape_text(array_));
    if (array_.shape(0) == 0 || array_.shape(1) == 0)
        throw py::value_error(std::string(what) + ": expected at least one pixel, got shape " +
                              shape_text(array_));
    constexpr auto largest = std::numeric_limits<std::uint32_t>::max();
    if (array_.shape(0) > py::ssize_t{largest} || array_.shape(1) > py::ssize_t{largest})
        throw py::value_error(std::string(what) + ": wider or taller than 2^32 - 1 pixels");
    height_ = static_cast<std::uint32_t>(array_.shape(0));
    width_ = static_cast<std::uint32_t>(array_.shape(1));
    data_ = static_cast<const std::uint8_t*>(array_.data());
    row_ = array_.strides(0);
    column_ = array_.strides(1);
    channel_ = array_.strides(2);
}

imageio::Picture ArrayPicture::to_picture() const
{
    imageio::Picture p;
    p.width = width_;
    p.height = height_;
    p.bytes.resize(3 * std::size_t{width_} * height_);
    const std::size_t line = 3 * std::size_t{width_};
    for (std::uint32_t y = 0; y < height_; ++y) {
        std::uint8_t* t = p.bytes.data() + (height_ - 1 - y) * line;
        const std::uint8_t* f = data_ + py::ssize_t{y} * row_;
        for (std::uint32_t x = 0; x < width_; ++x, t += 3, f += column_) {
            t[0] = f[2 * channel_];
            t[1] = f[channel_];
            t[2] = f[0];
        }
    }
    return p;
}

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
    auto* owned = new std::vector<std::uint8_t>(std::move(image.rgb));
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    return py::array_t<std::uint8_t>({py::ssize_t{image.height}, py::ssize_t{image.width}, py::ssize_t{3}},
                                     owned->data(), owner);
}

void bind_pictures(py::module_& m)
{
    m.def(
        "read_picture",
        [](const std::filesystem::path& path) {
            imageio::Picture picture;
            imageio::IoResult r;
            {
                py::gil_scoped_release unlocked;
                r = imageio::read_picture(path.string(), picture);
            }
            if (!r)
                throw FileError(r.message(path.string()));
            return to_array(picture);
        },
        py::arg("path"));
    m.def(
        "write_picture",
        [](const std::filesystem::path& path, const py::handle& array) {
            const ArrayPicture in(array, "picture");
            imageio::IoResult r;
            {
                py::gil_scoped_release unlocked;
                r = imageio::write_picture(path.string(), in.to_picture());
            }
            if (!r)
                throw FileError(r.message(path.string()));
        },
        py::arg("path"), py::arg("picture"));
}

} // namespace tarvelon::python
