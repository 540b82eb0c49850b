// Fuzz target for the reader of the scheme's coded form as a file
// (lab/scheme_coder.hpp): the input is the whole file. Beyond not crashing
// and reading nothing past the input:
//   - a failure is a named error, and the form passed in is left as it was;
//   - a success gives a form whose parts fit its size (row 0 of 3w bytes,
//     3w(h-1) levels, each 0..256), which the scheme's inverse decodes, and
//     which writes back to a file that reads to the same form.
// The reader is held to 2^16 pixels, as a caller reading files from anywhere
// would hold it, so that a small file cannot ask for gigabytes.
#include "scheme_file_target.hpp"

#include "harness.hpp"

#include "lab/scheme/scheme_coder.hpp"

#include <algorithm>
#include <cstring>

namespace fuzz {
namespace {

namespace lab = tarvelon::lab;

constexpr std::uint64_t largest = 1 << 16;

bool same(const lab::CodedForm& a, const lab::CodedForm& b)
{
    return a.width == b.width && a.height == b.height && a.factor == b.factor &&
           a.bounds.max == b.bounds.max && a.bounds.min == b.bounds.min && a.first_row == b.first_row &&
           a.levels == b.levels;
}

lab::CodedForm sentinel()
{
    lab::CodedForm f;
    f.width = 0xDEAD;
    f.height = 0xBEEF;
    f.first_row.assign(3, 0xA5);
    return f;
}

} // namespace

int scheme_file_one_input(const std::uint8_t* data, std::size_t size)
{
    lab::CodedForm form = sentinel();
    const lab::SchemeFileError e = lab::read_scheme_file({data, size}, form, largest);
    if (e != lab::SchemeFileError::none) {
        if (std::strcmp(lab::describe(e), "unknown error") == 0)
            broken("scheme file", "an error without a name");
        if (!same(form, sentinel()))
            broken("scheme file", "a failed read changed the form");
        return 0;
    }
    const std::size_t row = 3 * std::size_t{form.width};
    if (std::uint64_t{form.width} * form.height > largest || form.first_row.size() != row ||
        form.levels.size() != row * (form.height - 1))
        broken("scheme file", "a form whose parts do not fit its size");
    if (std::any_of(form.levels.begin(), form.levels.end(), [](std::uint16_t q) { return q > 256; }))
        broken("scheme file", "a level above 256");
    std::vector<std::uint8_t> picture;
    if (lab::decode_coded_form(form, picture) != tarvelon::Error::none || picture.size() != row * form.height)
        broken("scheme file", "a form read that the scheme cannot decode");
    const lab::SchemeFile again = lab::write_scheme_file(form, {.effort = 1});
    lab::CodedForm back;
    if (!again.error.empty() || lab::read_scheme_file(again.bytes, back) != lab::SchemeFileError::none ||
        !same(back, form))
        broken("scheme file", "a form read does not write back to itself");
    return 0;
}

} // namespace fuzz
