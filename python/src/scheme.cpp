// tarvelon.scheme(picture, factor, **coder): the whole scheme on one picture,
// as the lab runs it, with its coded form as arrays and as the lab's file.
#include "arrays.hpp"
#include "bindings.hpp"
#include "conventions/docstrings.hpp"
#include "conventions/interruptible.hpp"
#include "errors.hpp"

#include "lab/scheme/scheme.hpp"
#include "lab/scheme/scheme_coder.hpp"

namespace tarvelon::python {
namespace {

struct SchemeResult {
    std::uint16_t factor = 0;
    std::uint32_t weight = 0, max = 0, min = 0, range = 0;
    py::array reconstruction; // (h, w, 3) uint8
    py::array first_row;      // (w, 3) uint8: the bottom row, kept as pixel bytes
    py::array levels;         // (h - 1, w, 3) uint16: the other rows' levels, top row first
    py::array histogram;      // (257,) uint64: how often each level occurs
    py::bytes file;           // the coded form as the lab's file (.tvl)
    double entropy = 0, entropy_bpp = 0, rate_bpp = 0;
    std::uint64_t bytes = 0;
};

SchemeResult run(const py::handle& picture, const py::handle& factor, const py::kwargs& coder)
{
    const ArrayPicture in(picture, "picture");
    const std::uint16_t s = checked_factor(factor);
    const lab::CoderSettings settings = coder_settings(settings_text(coder));
    const std::uint32_t w = in.width(), h = in.height();
    if (!buffer_elements(w, h)) // before a copy the scheme would refuse
        throw LabError(describe(Error::bad_dimensions));
    std::vector<std::uint8_t> bytes;
    {
        py::gil_scoped_release unlocked;
        bytes = in.to_picture().bytes;
    }
    auto [run, file] = interruptibly([bytes = std::move(bytes), w, h, s, settings] {
        std::pair<lab::SchemeRun, lab::SchemeFile> r;
        r.first = lab::run_scheme(bytes, w, h, s);
        if (r.first.error == Error::none)
            r.second = lab::write_scheme_file(r.first.coded, settings);
        return r;
    });
    if (run.error != Error::none)
        throw LabError(lab::failure(run));
    if (!file.error.empty())
        throw LabError("the scheme's coded form: " + file.error);

    SchemeResult r;
    r.factor = s;
    r.weight = run.weight;
    r.max = run.bounds.max;
    r.min = run.bounds.min;
    r.range = run.range;
    r.entropy = lab::entropy(run.levels);
    r.entropy_bpp = lab::entropy_bpp(run, w, h);
    r.bytes = file.bytes.size();
    r.rate_bpp = 8.0 * static_cast<double>(r.bytes) / (static_cast<double>(w) * h);
    r.file = py::bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    imageio::Picture reconstruction;
    reconstruction.width = w;
    reconstruction.height = h;
    reconstruction.bytes = std::move(run.reconstruction);
    r.reconstruction = to_array(reconstruction);
    py::array_t<std::uint8_t> first({py::ssize_t{w}, py::ssize_t{3}});
    py::array_t<std::uint16_t> levels({py::ssize_t{h} - 1, py::ssize_t{w}, py::ssize_t{3}});
    py::array_t<std::uint64_t> histogram(static_cast<py::ssize_t>(run.levels.size()));
    std::uint8_t* f = first.mutable_data();
    std::uint16_t* l = levels.mutable_data();
    std::uint64_t* n = histogram.mutable_data();
    {
        py::gil_scoped_release unlocked;
        // The coded rows run bottom up in B G R (levels[0] is of row 1); the
        // arrays as the picture does.
        const std::size_t line = 3 * std::size_t{w};
        const lab::CodedForm& c = run.coded;
        for (std::size_t i = 0; i < line; i += 3)
            for (std::size_t k = 0; k < 3; ++k)
                f[i + k] = c.first_row[i + 2 - k];
        for (std::size_t y = 0; y + 1 < h; ++y) {
            const std::uint16_t* from = c.levels.data() + (h - 2 - y) * line;
            std::uint16_t* to = l + y * line;
            for (std::size_t i = 0; i < line; i += 3)
                for (std::size_t k = 0; k < 3; ++k)
                    to[i + k] = from[i + 2 - k];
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
    py::class_<SchemeResult>(m, "SchemeResult", docs::scheme_result)
        .def_readonly("factor", &SchemeResult::factor)
        .def_readonly("weight", &SchemeResult::weight)
        .def_readonly("max", &SchemeResult::max)
        .def_readonly("min", &SchemeResult::min)
        .def_readonly("range", &SchemeResult::range)
        .def_readonly("reconstruction", &SchemeResult::reconstruction)
        .def_readonly("first_row", &SchemeResult::first_row)
        .def_readonly("levels", &SchemeResult::levels)
        .def_readonly("histogram", &SchemeResult::histogram)
        .def_readonly("file", &SchemeResult::file)
        .def_readonly("entropy", &SchemeResult::entropy)
        .def_readonly("entropy_bpp", &SchemeResult::entropy_bpp)
        .def_readonly("rate_bpp", &SchemeResult::rate_bpp)
        .def_readonly("bytes", &SchemeResult::bytes)
        .def("__repr__", [](const SchemeResult& r) {
            return "<tarvelon.SchemeResult factor " + std::to_string(r.factor) + ", " +
                   std::to_string(r.bytes) + " bytes>";
        });
    m.def("scheme", &run, py::arg("picture"), py::arg("factor"), docs::scheme);
}

} // namespace tarvelon::python
