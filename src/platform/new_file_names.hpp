// How the new files of whole_file.hpp are named, for its two
// implementations (POSIX, Windows) only: ".NAME.tarvelon-XXXXXX" beside the
// file NAME they are to replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvelon::platform::new_file {

inline constexpr int name_attempts = 100; // random names tried before giving up

std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);
// folder/name, or the name alone in the current folder (".").
std::string join(const std::string& folder, const std::string& name);

// What a new file for `target` is called, up to its random part.
std::string prefix_for(const std::string& target);
// A name of the new file's form: the prefix and six letters or digits.
bool is_leftover(const char* entry, const std::string& prefix);
// Six letters or digits, random enough for a name taken exclusively (a
// clash only costs a retry); `process` (its id) tells apart processes that
// start at the same moment.
std::string random_suffix(std::uint64_t process);

} // namespace tarvelon::platform::new_file
