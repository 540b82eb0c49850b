// tarvelon.scheme(picture, factor): the whole scheme on one picture, as the
// lab runs it, with its coded form as arrays.
#include "arrays.hpp"
#include "bindings.hpp"
#include "errors.hpp"

#include "lab/scheme.hpp"

#include <cmath>

namespace tarvelon::python {
namespace {

struct SchemeResult {
    std::uint16_t factor = 0;
    std::uint32_t weight = 0, max = 0, min = 0, range = 0;
    py::array reconstruction; // (h, w, 3) uint8
    py::array first_row;      // (w, 3) uint8: the bottom row, kept as pixel bytes
    py::array levels;         // (h - 1, w, 3) uint16: the other rows' levels, top row first
    py::array histogram;      // (257,) uint64: how often each level occurs
    double entropy = 0, rate_bpp = 0;
    std::uint64_t bytes = 0;
};

SchemeResult run(const py::handle& picture, const py::handle& factor)
{
    const ArrayPicture in(picture, "picture");
    const std::uint16_t s = checked_factor(factor);
    const std::uint32_t w = in.width(), h = in.height();
    if (!buffer_elements(w, h)) // before a copy the scheme would refuse
        throw LabError(describe(Error::bad_dimensions));
    imageio::Picture pic;
    lab::SchemeRun run;
    std::vector<std::uint32_t> coded;
    {
        py::gil_scoped_release unlocked;
        pic = in.to_picture();
        run = lab::run_scheme(pic.bytes, w, h, s, &coded);
    }
    if (run.error != Error::none)
        throw LabError(lab::failure(run));

    SchemeResult r;
    r.factor = s;
    r.weight = run.weight;
    r.max = run.bounds.max;
    r.min = run.bounds.min;
    r.range = run.range;
    r.entropy = lab::entropy(run.levels);
    r.rate_bpp = lab::rate_bpp(run, w, h);
    r.bytes = static_cast<std::uint64_t>(std::ceil(r.rate_bpp * w * h / 8));
    r.reconstruction = to_array(imageio::Picture{w, h, std::move(run.reconstruction), {}});
    py::array_t<std::uint8_t> first({py::ssize_t{w}, py::ssize_t{3}});
    py::array_t<std::uint16_t> levels({py::ssize_t{h} - 1, py::ssize_t{w}, py::ssize_t{3}});
    py::array_t<std::uint64_t> histogram(py::ssize_t{run.levels.size()});
    std::uint8_t* f = first.mutable_data();
    std::uint16_t* l = levels.mutable_data();
    std::uint64_t* n = histogram.mutable_data();
    {
        py::gil_scoped_release unlocked;
        // The coded rows run bottom up in B G R; the arrays as the picture does.
        const std::size_t line = 3 * std::size_t{w};
        for (std::size_t i = 0; i < line; i += 3)
            for (std::size_t c = 0; c < 3; ++c)
                f[i + c] = static_cast<std::uint8_t>(coded[i + 2 - c]);
        for (std::size_t y = 0; y + 1 < h; ++y) {
            const std::uint32_t* from = coded.data() + (h - 1 - y) * line;
            std::uint16_t* to = l + y * line;
            for (std::size_t i = 0; i < line; i += 3)
                for (std::size_t c = 0; c < 3; ++c)
                    to[i + c] = static_cast<std::uint16_t>(from[i + 2 - c]);
        }
        std::copy(run.levels.begin(), run.levels.end(), n);
    }
    r.first_row = std::move(first);
    r.levels = std::move(levels);
    r.histogram = std::move(histogram);
    return r;
}

} // namespace

void bind_scheme(py::module_& m)
{
    py::class_<SchemeResult>(m, "SchemeResult")
        .def_readonly("factor", &SchemeResult::factor)
        .def_readonly("weight", &SchemeResult::weight)
        .def_readonly("max", &SchemeResult::max)
        .def_readonly("min", &SchemeResult::min)
        .def_readonly("range", &SchemeResult::range)
        .def_readonly("reconstruction", &SchemeResult::reconstruction)
        .def_readonly("first_row", &SchemeResult::first_row)
        .def_readonly("levels", &SchemeResult::levels)
        .def_readonly("histogram", &SchemeResult::histogram)
        .def_readonly("entropy", &SchemeResult::entropy)
        .def_readonly("rate_bpp", &SchemeResult::rate_bpp)
        .def_readonly("bytes", &SchemeResult::bytes)
        .def("__repr__", [](const SchemeResult& r) {
            return "<tarvelon.SchemeResult factor " + std::to_string(r.factor) + ", " +
                   std::to_string(r.rate_bpp) + " bpp>";
        });
    m.def("scheme", &run, py::arg("picture"), py::arg("factor"));
}

} // namespace tarvelon::python
