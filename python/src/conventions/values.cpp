#include "conventions/values.hpp"

#include "bindings.hpp"

#include "lab/metrics/msssim.hpp"
#include "lab/results/results.hpp"

#include <cmath>
#include <string_view>

namespace tarvelon::python {
namespace {

// The numbers that count or set something, and stay ints; every other number
// is a measurement, a float, whatever the JSON wrote. A column the lab gains
// is a float unless it is named here.
bool int_column(std::string_view key)
{
    for (const std::string_view k :
         {"width", "height", "quality", "factor", "weight", "max", "min", "range", "max_error", "bytes", "generation"})
        if (key == k)
            return true;
    return false;
}

void add_note(py::dict& d, const std::string& what)
{
    const std::string had = d.contains("note") && !d["note"].is_none() ? py::str(d["note"]) : py::str("");
    d["note"] = had.empty() ? what : had + "; " + what;
}

// A measurement's value where the JSON could say only null, and why a value
// that could not be had is None.
void measured(py::dict& d, const lab::Metrics& m)
{
    const auto infinite_if_none = [&](const char* key) {
        if (d.contains(key) && d[key].is_none())
            d[key] = py::float_(INFINITY);
    };
    // The JSON has no infinity: null is the PSNR of identical samples.
    infinite_if_none("psnr");
    for (const char* key : {"psnr_red", "psnr_green", "psnr_blue"})
        infinite_if_none(key);
    if (m.msssim)
        infinite_if_none("msssim_db"); // an MS-SSIM of 1
    if (m.ycbcr_mse)
        for (const char* key : {"psnr_y", "psnr_cb", "psnr_cr", "psnr_yuv"})
            infinite_if_none(key);
    if (m.ssim_asked && !m.ssim)
        add_note(d, "ssim: none, the picture is smaller than its 11 x 11 window");
    if (m.msssim_asked && !m.msssim)
        add_note(d, "msssim: none, " + m.msssim_none);
    if (m.butteraugli_asked && !m.butteraugli)
        add_note(d, "butteraugli: none, the picture is smaller than 8 x 8");
    // A row's note has said it already (the lab's own words).
    const std::string had = d.contains("note") && !d["note"].is_none() ? py::str(d["note"]) : py::str("");
    if (m.ssimulacra2_asked && !m.ssimulacra2 && had.find(m.ssimulacra2_none) == std::string::npos)
        add_note(d, "ssimulacra2: none, " + m.ssimulacra2_none);
}

void as_floats(py::dict& d)
{
    for (const auto& [key, value] : d)
        if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value) &&
            !int_column(std::string(py::str(key))))
            d[key] = py::float_(value.cast<double>());
}

} // namespace

py::list rows_to_python(const std::vector<lab::PairReport>& rows, const lab::MetricSet& asked)
{
    py::list out = from_json(lab::json_array(rows));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const lab::PairReport& r = rows[i];
        py::dict d = out[i];
        as_floats(d);
        if (d.contains("cached"))
            d["cached"] = py::bool_(r.cached); // taken from the cache, not computed: the JSON's 1 or 0
        // A failed row's measurements are None; its error says why.
        if (!r.error.empty())
            continue;
        lab::Metrics m = r.full;
        // A row read back from a journal or the cache no longer says what
        // was asked of it; the run's set does.
        m.ssim_asked = asked.ssim;
        m.butteraugli_asked = asked.butteraugli;
        m.msssim_asked = asked.msssim;
        if (asked.msssim && !m.msssim && m.msssim_none.empty()) {
            m.msssim_none = lab::msssim_none_reason(r.width, r.height);
            m.msssim_asked = !m.msssim_none.empty();
        }
        measured(d, m);
        if (!r.codec && std::isinf(r.transform_psnr))
            d["psnr_transform"] = py::float_(INFINITY);
    }
    return out;
}

py::dict metrics_to_python(const lab::Metrics& m)
{
    py::dict d = from_json("{" + lab::metrics_json_fields(m) + "}");
    as_floats(d);
    d["note"] = "";
    measured(d, m);
    return d;
}

} // namespace tarvelon::python
