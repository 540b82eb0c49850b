// tarvelon._list_pictures: the lab's listing of the pictures named and of
// the folders' (lab/corpus/pictures.hpp), so that the package walks no
// folder of its own; and file names as the system holds them, raw bytes
// included, on both sides of the module.
#include "bindings.hpp"
#include "errors.hpp"

#include "lab/corpus/pictures.hpp"
#include "lab/json/parse.hpp"

#include <pybind11/stl.h>

namespace tarvelon::python {

std::string path_bytes(const py::handle& path)
{
    return py::bytes(py::module_::import("os").attr("fsencode")(path));
}

py::str path_text(const std::string& bytes)
{
    PyObject* s = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (!s)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

namespace {

// The lab's JSON value as Python's: a string in the lab's form of raw bytes
// (lab/json/json.hpp) as the name Python gives those bytes.
py::object to_python(const lab::json::Json& v)
{
    using T = lab::json::Json::value_t;
    switch (v.type()) {
    case T::boolean: return py::bool_(v.get<bool>());
    case T::number_integer: return py::int_(v.get<std::int64_t>());
    case T::number_unsigned: return py::int_(v.get<std::uint64_t>());
    case T::number_float: return py::float_(v.get<double>());
    case T::string: return path_text(v.get_ref<const std::string&>());
    case T::array: {
        py::list l;
        for (const auto& item : v)
            l.append(to_python(item));
        return l;
    }
    case T::object: {
        py::dict d;
        for (const auto& [key, item] : v.items())
            d[path_text(key)] = to_python(item);
        return d;
    }
    default: return py::none();
    }
}

// The pictures of one path (a file, or a folder's sorted picture files) and
// the lines of what a folder held besides; the lab's refusals as OSError
// (FileNotFoundError for a missing path, PermissionError for one this process
// may not look at). A folder without pictures gives
// none: the package says "no pictures" when there are none at all.
py::tuple list_pictures(const py::handle& path)
{
    lab::PictureList list;
    const std::string input = path_bytes(path);
    {
        py::gil_scoped_release unlocked;
        list = lab::list_pictures({input});
    }
    using Refusal = lab::PictureList::Refusal;
    // A refusal of the path is the OSError its kind of failure is in every call.
    switch (list.refusal) {
    case Refusal::none:
    case Refusal::no_pictures: break;
    case Refusal::missing: throw FileError(list.error, FileError::Kind::not_found);
    case Refusal::not_regular: throw FileError(list.error, FileError::Kind::other);
    case Refusal::unlistable: throw listing_error(list.error, input);
    }
    py::list pictures, skipped;
    for (const auto& p : list.pictures)
        pictures.append(path_text(p));
    for (const auto& s : list.skipped)
        skipped.append(path_text(s));
    return py::make_tuple(pictures, skipped);
}

} // namespace

py::object from_json(const std::string& text)
{
    lab::json::Json v;
    if (const auto f = lab::json::parse(text, v))
        throw std::logic_error("the lab's own JSON did not read back: " + f->what);
    return to_python(v);
}

void bind_listing(py::module_& m)
{
    m.def("_list_pictures", &list_pictures, py::arg("path"));
}

} // namespace tarvelon::python
