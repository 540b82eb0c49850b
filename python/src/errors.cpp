/*
 * Turns a failed file operation into a typed C++ exception, and that exception into a Python one
 * at the module's edge. raise_io sorts a failure by its code: opening and creating go through
 * file_error, which asks the file system about the path, and the rest are typed from the code
 * alone. bind_errors must run as the module loads, since without its translator pybind11 would
 * raise all of these as RuntimeError.
 */
#include "errors.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace tarvelon::python {
namespace {

// EROFS counts too, so writing to a read-only mount ends as PermissionError.
bool denied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

} // namespace

FileError file_error(const std::string& message, const std::string& path, bool writing)
{
    using Kind = FileError::Kind;
    // The readers and writers say what failed in words; the kind comes from
    // asking again, as this process, for the file (for a new one, its folder).
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {message, Kind::is_directory};
        if (::access(path.c_str(), writing ? W_OK : R_OK) != 0 && denied(errno))
            return {message, Kind::permission};
        return {message, Kind::other};
    }
    // errno is still the failed stat's here; a call added above these tests could overwrite it.
    if (denied(errno))
        return {message, Kind::permission};
    if (errno != ENOENT && errno != ENOTDIR)
        return {message, Kind::other};
    // ENOTDIR lands here as well: reading "a.txt/b" where a.txt is a plain file is not_found.
    if (!writing)
        return {message, Kind::not_found};
    const std::filesystem::path p(path);
    // A bare "out.png" has no parent path, so the current folder is looked at.
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    if (::stat(folder.c_str(), &st) != 0)
        return {message, denied(errno) ? Kind::permission : Kind::not_found};
    if (!S_ISDIR(st.st_mode))
        return {message, Kind::not_found};
    // Making an entry in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0 && denied(errno))
        return {message, Kind::permission};
    return {message, Kind::other};
}

FileError listing_error(const std::string& message, const std::string& path)
{
    struct stat st {};
    // Each branch reads errno only after its own call has failed; a path that is there but is no
    // folder gives other.
    const bool refused = ::stat(path.c_str(), &st) != 0 ? denied(errno)
                                                         : S_ISDIR(st.st_mode) && ::access(path.c_str(), R_OK | X_OK) != 0 &&
                                                               denied(errno);
    return {message, refused ? FileError::Kind::permission : FileError::Kind::other};
}

void raise_io(const imageio::IoResult& failure, const std::string& path, bool writing)
{
    using imageio::IoError;
    const std::string message = failure.message(path);
    switch (failure.error) {
    case IoError::cannot_open:
    case IoError::cannot_create:
        throw file_error(message, path, writing);
    // The path is not asked again: the code already tells a transfer failed, not the opening.
    case IoError::read_failed:
    case IoError::write_failed:
        throw FileError(message, FileError::Kind::other);
    default:
        throw FormatError(message);
    }
}

void bind_errors(pybind11::module_& m)
{
    namespace py = pybind11;
    // Static, so that the translator below, which captures nothing, can still reach them.
    static py::exception<LabError> error(m, "Error", PyExc_ValueError);
    static py::exception<FormatError> format(m, "FormatError", error.ptr());
    static py::exception<JournalError> journal(m, "JournalError", error.ptr());
    error.attr("__doc__") = "What the lab refuses to code, decode or measure, in its one line (a ValueError).";
    format.attr("__doc__") = "Bytes that are not of their format: a picture file the readers refuse, "
                   "or data a codec cannot decode.";
    journal.attr("__doc__") = "A journal of another sweep, or a file that is not a journal.";
    // Derived types are caught before LabError, which would otherwise turn a JournalError into a
    // plain Error. An exception that matches no clause leaves the lambda, and pybind11 tries its
    // next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const JournalError& e) {
            PyErr_SetString(journal.ptr(), e.what());
        } catch (const FormatError& e) {
            PyErr_SetString(format.ptr(), e.what());
        } catch (const LabError& e) {
            PyErr_SetString(error.ptr(), e.what());
        } catch (const FileError& e) {
            using Kind = FileError::Kind;
            PyObject* type = e.kind == Kind::not_found      ? PyExc_FileNotFoundError
                             : e.kind == Kind::permission   ? PyExc_PermissionError
                             : e.kind == Kind::is_directory ? PyExc_IsADirectoryError
                                                            : PyExc_OSError;
            // Only the message is set, so the Python exception's errno and filename stay None.
            PyErr_SetString(type, e.what());
        }
    });
}

} // namespace tarvelon::python
