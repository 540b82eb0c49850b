/*
 * Builds tarvelon.Codec: one codec at one quality, kept with the text that names it, and able to
 * encode arrays and decode bytes. make() joins its arguments into that text and hands it to
 * parse_setting, so the lab's parser judges codec() calls and plain text alike; one_setting also
 * accepts a Codec or a Python codec object. encode and decode take their argument with the GIL
 * held, copy the data without it, then run the codec through interruptibly on data the task owns.
 */
#include "codecs.hpp"

#include "codec_objects.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "conventions/docstrings.hpp"
#include "conventions/interruptible.hpp"
#include "errors.hpp"

#include "lab/results/results.hpp"

#include <span>

namespace tarvelon::python {

lab::codecs::Setting parse_setting(const std::string& text)
{
    std::string why;
    auto setting = lab::codecs::parse_setting(text, why);
    if (!setting)
        throw py::value_error(why);
    return *setting;
}

CodecSetting one_setting(const py::handle& setting)
{
    if (py::isinstance<CodecSetting>(setting))
        return setting.cast<CodecSetting>();
    if (auto object = object_item(setting)) {
        if (object->qualities.size() != 1)
            throw py::value_error(std::string("codec ") + object->codec->name + ": give one quality");
        const int q = object->qualities.front();
        // -1 marks a codec without qualities, so the text is the bare name; at quality 75 it would
        // be "mine:75".
        return {*object, std::string(object->codec->name) + (q < 0 ? "" : ":" + std::to_string(q))};
    }
    const std::string text = py::str(setting);
    CodecSetting c{parse_setting(text), text};
    if (c.setting.qualities.size() != 1)
        throw py::value_error("'" + text + "' names " + std::to_string(c.setting.qualities.size()) +
                              " qualities: give one");
    return c;
}

namespace {

// "jpeg q75", "jxl q50 effort=9", "png level=9", as the lab's rows name it.
std::string setting_name(const CodecSetting& c)
{
    return lab::codecs::setting_text(*c.setting.codec, c.quality(), c.setting.options_text());
}

// The text --codec takes: "jpeg:75", "jxl:50:effort=9", "png", "webpll::level=9".
CodecSetting make(const std::string& name, const py::handle& quality, const py::kwargs& settings)
{
    std::string text = name;
    if (!quality.is_none()) {
        // Any int goes to the lab's parser, which says what a quality may be.
        static_cast<void>(int_argument(quality, "quality"));
        // Uses the int's own digits, not int_argument's clamped value, so the parser sees the
        // number as given.
        text += ":" + std::string(py::str(quality));
    }
    // Without a quality its field stays empty: "png" plus "::" plus "level=9" is "png::level=9";
    // with one, "jxl:50" takes a single colon before "effort=9".
    if (!settings.empty())
        text += (quality.is_none() ? "::" : ":") + settings_text(settings);
    CodecSetting c{parse_setting(text), text};
    if (c.setting.qualities.size() != 1) // a name with a colon of its own
        throw py::value_error("'" + text + "' is not one codec at one quality");
    return c;
}

py::bytes encode(const CodecSetting& c, const py::handle& picture)
{
    // Declared outside the unlocked block so that it dies with the GIL held, as ArrayPicture
    // requires.
    const ArrayPicture in(picture, "picture");
    lab::codecs::RgbImage rgb;
    {
        py::gil_scoped_release unlocked;
        rgb = in.to_rgb();
    }
    // The task owns its setting and pixels, so it refers to no local of this call and to no Python
    // object.
    const lab::codecs::Encoded e = interruptibly([c, rgb = std::move(rgb)] {
        return c.setting.codec->encode(rgb, c.quality(), c.setting.options());
    });
    if (!e.error.empty())
        throw LabError(setting_name(c) + ": " + e.error);
    return {reinterpret_cast<const char*>(e.bytes.data()), e.bytes.size()};
}

// The bytes of any object that has them in one piece (bytes, bytearray, a
// contiguous memoryview or array); a strided one is refused with BufferError.
class Bytes {
public:
    explicit Bytes(const py::buffer& data)
    {
        // The object asked sets the Python error itself. A constructor that throws runs no
        // destructor, so a view never obtained is not released.
        if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    // A copy would release the same view twice.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { PyBuffer_Release(&view_); }
    [[nodiscard]] std::span<const std::uint8_t> span() const
    {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
};

py::array decode(const CodecSetting& c, const py::buffer& data)
{
    std::vector<std::uint8_t> owned; // the worker's: `data` is the caller's
    {
        // Declared before `unlocked`, so the GIL is back when its destructor releases the view.
        // Until then the view keeps the memory in place: a bytearray cannot be resized while it is
        // exported.
        const Bytes bytes(data);
        py::gil_scoped_release unlocked;
        owned.assign(bytes.span().begin(), bytes.span().end());
    }
    lab::codecs::Decoded d =
        interruptibly([c, owned = std::move(owned)] { return c.setting.codec->decode(owned); });
    if (!d.error.empty())
        throw FormatError(std::string(c.setting.codec->name) + ": " + d.error);
    return to_array(std::move(d.image));
}

} // namespace

void bind_codecs(py::module_& m)
{
    py::class_<CodecSetting>(m, "Codec", docs::codec_class)
        .def_property_readonly("name", [](const CodecSetting& c) { return c.setting.codec->name; })
        .def_property_readonly("quality",
                               [](const CodecSetting& c) -> py::object {
                                   if (!c.setting.codec->takes_qualities)
                                       return py::none();
                                   return py::int_(c.quality());
                               })
        .def_property_readonly("options",
                               [](const CodecSetting& c) {
                                   py::dict d;
                                   // A new dict at each read; changing it does not change the
                                   // codec.
                                   for (const auto& [key, value] : c.setting.options())
                                       d[py::str(key)] = value;
                                   return d;
                               })
        .def_property_readonly("extension", [](const CodecSetting& c) { return c.setting.codec->extension; })
        .def_readonly("setting", &CodecSetting::text)
        .def("encode", &encode, py::arg("picture"), docs::encode)
        .def("decode", &decode, py::arg("data"), docs::decode)
        .def("__repr__", [](const CodecSetting& c) { return "<tarvelon.Codec " + setting_name(c) + ">"; });
    m.def("codec", &make, py::arg("name"), py::arg("quality") = py::none(), docs::codec);
    py::list names;
    for (const auto* c : lab::codecs::all())
        names.append(c->name);
    // A tuple made once, when the module is set up; names added later by codec_file or codec
    // objects do not appear in it.
    m.attr("codec_names") = py::tuple(names);
}

} // namespace tarvelon::python
