// How the library's failures reach Python, each with the lab's one line, one
// Python type per kind of failure whatever the call (docs/python.md has the
// table): FileNotFoundError, PermissionError, IsADirectoryError or OSError for
// a file that cannot be opened, read or written; tarvelon.FormatError for bytes
// that are not of their format (a picture file, a codec's data);
// tarvelon.JournalError for a journal of another run; tarvelon.Error, their
// base (a ValueError), for whatever else the lab refuses to code or measure.
// TypeError and ValueError for arguments of the wrong kind come from
// pybind11's own types.
#pragma once

#include "imageio/picture.hpp"

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace tarvelon::python {

struct LabError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct FormatError : LabError {
    using LabError::LabError;
};

struct JournalError : LabError {
    using LabError::LabError;
};

// A file that cannot be opened, read or written; which OSError it becomes
// is told by the file system's answer for the path.
struct FileError : std::runtime_error {
    enum class Kind { other, not_found, permission, is_directory };
    FileError(const std::string& message, Kind kind) : std::runtime_error(message), kind(kind) {}
    Kind kind;
};

// What a failed read or write of `path` is: a FileError for the file, a
// FormatError for its content. `writing` when the file was to be made.
[[noreturn]] void raise_io(const imageio::IoResult& failure, const std::string& path, bool writing);

// A FileError for a file `path` that could not be opened, with `message`.
[[nodiscard]] FileError file_error(const std::string& message, const std::string& path, bool writing);
// A FileError for a path that could not be looked at or a folder that could
// not be listed: PermissionError when this process may not, else OSError.
[[nodiscard]] FileError listing_error(const std::string& message, const std::string& path);

void bind_errors(pybind11::module_& m);

} // namespace tarvelon::python
