/*
 * Builds the name of a new file that stands beside its target and recognises such names again in a
 * folder listing. prefix_for and random_suffix give the two halves of the name, and is_leftover
 * accepts what they make, so the tag and the suffix length bind both directions.
 */
#include "platform/new_file_names.hpp"

#include <chrono>
#include <cstring>

namespace tarvelon::platform::new_file {

namespace {

constexpr std::size_t kept_name_chars = 200; // of the name, in the new file's (NAME_MAX is 255)
constexpr const char* tag = ".tarvelon-";
constexpr std::size_t suffix_chars = 6;

bool is_separator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::size_t last_separator(const std::string& path)
{
    // i stays one above the index looked at, so the unsigned count can stop at 0; an empty path
    // gives npos.
    for (std::size_t i = path.size(); i > 0; --i)
        if (is_separator(path[i - 1]))
            return i - 1;
    return std::string::npos;
}

} // namespace

std::string folder_of(const std::string& path)
{
    const std::size_t slash = last_separator(path);
    if (slash == std::string::npos)
        return ".";
    // A slash at the very start is itself the folder: "/a" gives "/", while "x/a" gives "x".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    const std::size_t slash = last_separator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string prefix_for(const std::string& target)
{
    std::string prefix(1, '.'); // appended, not added: GCC 12 warns of overlaps that are none
    // At most 1 + 200 + 10 + 6 = 217 characters result.
    prefix += name_of(target).substr(0, kept_name_chars);
    prefix += tag;
    return prefix;
}

bool is_leftover(const char* entry, const std::string& prefix)
{
    // The prefix is compared first: once it matches, entry + prefix.size() lies within the string.
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0 ||
        std::strlen(entry) != prefix.size() + suffix_chars)
        return false;
    for (const char* c = entry + prefix.size(); *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

std::string random_suffix(std::uint64_t process)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Kept between calls, so that each retry draws a different name.
    static std::uint64_t state =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (process << 32);
    std::string s(suffix_chars, '\0');
    for (char& c : s) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat soonest, so higher ones choose; the - 1 leaves
        // out the terminating zero.
        c = letters[(state >> 33) % (sizeof letters - 1)];
    }
    return s;
}

std::string join(const std::string& folder, const std::string& name)
{
    return folder == "." ? name : folder + "/" + name;
}

} // namespace tarvelon::platform::new_file
