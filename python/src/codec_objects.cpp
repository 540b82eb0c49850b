/*
 * Lets a Python object serve as one of the lab's codecs. python_codec checks the object, wraps it
 * in a PythonCodec and adds it to the lab's registry, which keeps it alive through shared
 * ownership; object_setting pairs the codec with qualities, and object_item picks such objects out
 * of mixed arguments. The lab then calls encode and decode, which take the GIL and return Python's
 * exceptions as error text in the result. python_codec's checks come before registration, so an
 * object it refuses adds nothing.
 */
#include "codec_objects.hpp"

#include "arrays.hpp"
#include "bindings.hpp"
#include "conventions/docstrings.hpp"

#include "lab/codecs/command/command_codec.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/factors.hpp"

#include <pybind11/stl.h>

#include <algorithm>
#include <memory>

namespace tarvelon::python {
namespace {

// The object, released with the GIL whenever the last row lets it go; left
// alone once the interpreter is gone.
struct Held {
    py::object object;
    // A copy would change Python's reference count on whatever thread made it, perhaps without the
    // GIL; owners share one Held through shared_ptr instead, whose count needs no GIL.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    explicit Held(py::object o) : object(std::move(o)) {}
    ~Held()
    {
        if (!Py_IsInitialized()) {
            (void)object.release();
            // release() drops the pointer without a decref, so the member's own destructor, which
            // runs next, finds nothing to do.
            return;
        }
        const py::gil_scoped_acquire gil;
        // The reference is dropped here, inside the body, because members are destroyed after it,
        // when `gil` has already been given back.
        object = py::object();
    }
};

// One line of what Python raised: "ValueError: the message's first line".
std::string raised(const py::error_already_set& e)
{
    std::string line = std::string(py::str(e.type().attr("__name__"))) + ": " + std::string(py::str(e.value()));
    // A message of two lines, "bad" and "more", gives "ValueError: bad"; with no newline find
    // returns npos and substr keeps everything.
    return line.substr(0, line.find('\n'));
}

std::string type_name(const py::handle& o)
{
    return py::str(py::type::handle_of(o).attr("__name__"));
}

// Must stay at one address once python_codec has filled it: `codec` holds pointers into `name` and
// `extension` and lambdas that hold this object's address.
struct PythonCodec {
    std::shared_ptr<Held> held;
    std::string name, extension;
    lab::codecs::Codec codec;

    [[nodiscard]] lab::codecs::Encoded encode(const lab::codecs::RgbImage& image, int quality) const
    {
        // Taken before the try so that the handlers still hold the GIL: raised() reads Python
        // attributes.
        const py::gil_scoped_acquire gil;
        try {
            // to_array takes the pixels over and Python may keep the array after the call, so it
            // gets a copy, not the caller's image.
            lab::codecs::RgbImage copy = image;
            py::array rgb = to_array(std::move(copy));
            // A codec that writes into its input gets numpy's ValueError, which the handler below
            // turns into the row's error.
            rgb.attr("setflags")(py::arg("write") = false);
            // A codec without qualities carries -1 in its setting; Python sees None in its place.
            const py::object out = held->object.attr("encode")(rgb, codec.takes_qualities ? py::object(py::int_(quality))
                                                                                           : py::object(py::none()));
            if (!py::isinstance<py::bytes>(out) && !py::isinstance<py::bytearray>(out) &&
                !py::isinstance<py::memoryview>(out))
                return {{}, name + " encode: returned " + type_name(out) + ", not bytes"};
            const std::string bytes = py::isinstance<py::bytes>(out) ? std::string(out.cast<py::bytes>())
                                                                     : std::string(py::bytes(out));
            if (bytes.empty())
                return {{}, name + " encode: returned no bytes"};
            return {std::vector<std::uint8_t>(bytes.begin(), bytes.end()), {}};
        } catch (const py::error_already_set& e) {
            return {{}, name + " encode: " + raised(e)};
        } catch (const std::exception& e) {
            return {{}, name + " encode: " + e.what()};
        }
    }

    [[nodiscard]] lab::codecs::Decoded decode(std::span<const std::uint8_t> bytes) const
    {
        const py::gil_scoped_acquire gil;
        try {
            const py::object out = held->object.attr("decode")(
                py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (!py::isinstance<py::array>(out))
                return {{}, name + " decode: returned " + type_name(out) + ", not a uint8 array (height, width, 3)"};
            const py::array a = out.cast<py::array>();
            // ndim is tested before shape(2), which throws when the array has fewer than three
            // axes.
            if (!a.dtype().is(py::dtype::of<std::uint8_t>()) || a.ndim() != 3 || a.shape(2) != 3) {
                // Written as Python prints a tuple: a grey picture gives (300, 451), a single axis
                // (7,), no axes ().
                std::string shape;
                for (py::ssize_t i = 0; i < a.ndim(); ++i) {
                    if (i > 0)
                        shape += ", ";
                    shape += std::to_string(a.shape(i));
                }
                return {{}, name + " decode: returned a " + std::string(py::str(a.dtype())) + " array of shape (" +
                                shape + (a.ndim() == 1 ? ",)" : ")") + ", not uint8 (height, width, 3)"};
            }
            // An array with no pixels passes the test above but is refused here, and the handlers
            // report it. `picture` is destroyed before `gil`, as it must be.
            const ArrayPicture picture(a, "decode's result");
            return {picture.to_rgb(), {}};
        } catch (const py::error_already_set& e) {
            return {{}, name + " decode: " + raised(e)};
        } catch (const std::exception& e) {
            return {{}, name + " decode: " + e.what()};
        }
    }
};

// An optional attribute, None when absent.
py::object optional_attribute(const py::handle& o, const char* name)
{
    return py::hasattr(o, name) ? py::object(o.attr(name)) : py::object(py::none());
}

} // namespace

bool is_codec_object(const py::handle& object)
{
    // A CodecSetting has encode and decode bound too, so without its test a tarvelon.Codec would
    // be wrapped as a Python codec.
    return !py::isinstance<py::str>(object) && !py::isinstance<CodecSetting>(object) &&
           py::hasattr(object, "encode") && py::hasattr(object, "decode");
}

const lab::codecs::Codec& python_codec(const py::handle& object)
{
    if (!is_codec_object(object) || !py::hasattr(object, "name"))
        throw py::type_error("a codec object has name, encode(rgb, quality) and decode(data); " +
                             type_name(object) + " has not");
    const py::object name_attribute = object.attr("name");
    if (!py::isinstance<py::str>(name_attribute))
        throw py::type_error("a codec object's name is a str, not " + type_name(name_attribute));
    auto c = std::make_shared<PythonCodec>();
    c->name = py::str(name_attribute);
    const auto& all = lab::codecs::all();
    if (c->name.empty() || c->name == "scheme" || c->name.find_first_of(":, \t\n") != std::string::npos)
        throw py::value_error("codec name '" + c->name + "': give one without ':', ',' or spaces, not 'scheme'");
    if (std::any_of(all.begin(), all.end(), [&](const lab::codecs::Codec* b) { return c->name == b->name; }))
        throw py::value_error("codec name '" + c->name + "' is a built-in codec's: give yours another");
    const py::object extension = optional_attribute(object, "extension");
    c->extension = extension.is_none() ? "bin" : std::string(py::str(extension));
    const py::object takes = optional_attribute(object, "takes_qualities");
    const py::object version = optional_attribute(object, "version");
    c->held = std::make_shared<Held>(py::reinterpret_borrow<py::object>(object));
    lab::codecs::Codec& codec = c->codec;
    // c_str() stays valid because neither string changes after this point; both must have their
    // final value first.
    codec.name = c->name.c_str();
    codec.extension = c->extension.c_str();
    codec.takes_qualities = takes.is_none() || py::bool_(takes);
    // Capturing `c` here would make the PythonCodec own itself through its own lambdas, and it
    // would never be freed.
    const PythonCodec* self = c.get();
    codec.encode = [self](const lab::codecs::RgbImage& image, int quality, const lab::codecs::Options&) {
        return self->encode(image, quality);
    };
    codec.decode = [self](std::span<const std::uint8_t> bytes) { return self->decode(bytes); };
    codec.cacheable = !version.is_none();
    codec.library = version.is_none() ? "Python" : "Python, version " + std::string(py::str(version));
    codec.identity = "python codec " + c->name + " of " + std::string(py::str(py::type::handle_of(object))) +
                     (version.is_none() ? ", no version" : ", version " + std::string(py::str(version)));
    // The registry's pointer shares ownership with `c` but points at its codec member; that keeps
    // the returned reference valid once `c` goes out of scope.
    lab::codecs::add({c, &c->codec});
    return c->codec;
}

lab::codecs::Setting object_setting(const py::handle& object, const py::handle& qualities)
{
    lab::codecs::Setting s;
    s.codec = &python_codec(object);
    if (!s.codec->takes_qualities) {
        if (!qualities.is_none())
            throw py::value_error(std::string("codec ") + s.codec->name + " takes no qualities (takes_qualities is False)");
        // One entry, not an empty list: one_setting wants exactly one quality, and
        // CodecSetting::quality() reads the front.
        s.qualities = {-1};
        return s;
    }
    if (qualities.is_none())
        throw py::value_error(std::string("codec ") + s.codec->name + ": give its qualities, as (codec, \"10-90/20\")");
    if (py::isinstance<py::str>(qualities)) {
        std::string why;
        const auto list = lab::parse_number_list(std::string(py::str(qualities)), 100, &why);
        if (!list)
            throw py::value_error(std::string("codec ") + s.codec->name + ": " + why);
        s.qualities.assign(list->begin(), list->end());
        return s;
    }
    // int_argument clamps a huge int to the ends of long long, so 10**30 fails the range test
    // instead of wrapping; the message prints the number as given.
    const auto one = [&](const py::handle& q) {
        const long long v = int_argument(q, "quality");
        if (v < 0 || v > 100)
            throw py::value_error("quality " + std::string(py::str(q)) + " is not from 0 to 100");
        s.qualities.push_back(static_cast<int>(v));
    };
    if (py::isinstance<py::int_>(qualities))
        one(qualities);
    else
        for (const auto& q : qualities)
            one(q);
    return s;
}

std::optional<lab::codecs::Setting> object_item(const py::handle& item)
{
    // A pair whose first member is no codec object falls through to nullopt, left for the caller
    // to read another way.
    if (py::isinstance<py::tuple>(item) && py::len(item) == 2 && is_codec_object(item.cast<py::tuple>()[0]))
        return object_setting(item.cast<py::tuple>()[0], item.cast<py::tuple>()[1]);
    if (is_codec_object(item))
        return object_setting(item, py::none());
    return std::nullopt;
}

void bind_codec_objects(py::module_& m)
{
    m.def(
        "codec_file",
        [](const py::handle& path, const py::handle& quality) {
            const std::string file = path_bytes(path);
            std::string why;
            const auto codecs = lab::codecs::add_codec_file(file, why, true);
            if (!codecs)
                throw py::value_error(why);
            py::list out;
            for (const auto& c : *codecs) {
                std::string text = c->name;
                if (c->takes_qualities) {
                    text += ':';
                    text += std::to_string(int_argument(quality, "quality"));
                }
                // The lab's parser finds the name because add_codec_file has just added it:
                // "cjpeg" with quality 75 becomes "cjpeg:75". A file of lossless codecs never
                // reads `quality`.
                out.append(one_setting(py::str(text)));
            }
            return py::tuple(out);
        },
        py::arg("path"), py::arg("quality") = 75, docs::codec_file);
}

} // namespace tarvelon::python
