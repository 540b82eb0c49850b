// Pictures between numpy and the lab. Python sees a picture as a uint8 array
// of shape (height, width, 3), R G B, top row first; the lab holds it bottom
// row first in B G R (imageio::Picture), its codecs top row first in R G B
// (codecs::RgbImage). Each crossing is one pass over the pixels.
#pragma once

#include "imageio/picture.hpp"
#include "lab/codecs/codec.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tarvelon::python {

namespace py = pybind11;

// An argument checked to be a picture, under the GIL; its pixels are read
// without it. Any layout of strides is taken (views, slices, flips). It keeps
// the array alive, so it must be destroyed with the GIL held.
class ArrayPicture {
public:
    // TypeError for anything but a uint8 array, ValueError for another shape
    // or an empty picture; `what` names the argument in the message.
    ArrayPicture(const py::handle& object, const char* what);

    [[nodiscard]] std::uint32_t width() const noexcept { return width_; }
    [[nodiscard]] std::uint32_t height() const noexcept { return height_; }

    // Without the GIL; a large picture's copy shares out `threads`.
    [[nodiscard]] imageio::Picture to_picture(unsigned threads = 1) const;
    // Rows [y0, y1) into `out`, which holds the lab's layout of the picture.
    void copy_rows(std::uint8_t* out, std::uint32_t y0, std::uint32_t y1) const;
    [[nodiscard]] lab::codecs::RgbImage to_rgb() const;
    // What a journal knows the array by, as it knows a file by its bytes
    // (lab::file_fingerprint): its shape and dtype, and the count and FNV-1a
    // hash of its bytes in C order (numpy's tobytes()), whatever its strides:
    // "array (H, W, 3) uint8 BYTES:HASH". Without the GIL.
    [[nodiscard]] std::string fingerprint() const;

private:
    py::array array_;
    const std::uint8_t* data_ = nullptr;
    py::ssize_t row_ = 0, column_ = 0, channel_ = 0; // strides in bytes
    std::uint32_t width_ = 0, height_ = 0;
};

// Room for a picture in the lab's layout that nothing fills before the copy.
struct LabPixels {
    explicit LabPixels(const ArrayPicture& picture);
    std::size_t size;
    std::unique_ptr<std::uint8_t[]> data;
    [[nodiscard]] std::span<const std::uint8_t> span() const { return {data.get(), size}; }
};

// Pictures into the lab's layout, all at once over up to `threads` threads;
// without the GIL.
struct LabCopy {
    const ArrayPicture* from;
    std::uint8_t* to;
};
void copy_to_lab(std::span<const LabCopy> copies, unsigned threads);

// With the GIL held; the pixels are copied without it.
[[nodiscard]] py::array to_array(const imageio::Picture& picture);
// Takes the pixels over: no copy.
[[nodiscard]] py::array to_array(lab::codecs::RgbImage&& image);

void bind_pictures(py::module_& m);

} // namespace tarvelon::python
