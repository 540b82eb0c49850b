// What the console prints before it codes, and small helpers about its
// answers and messages, for the tests that run the built program.
#pragma once

#include <cstdint>
#include <string>

namespace dialogue_text {

inline const std::string banner =
    "Tarvelon 0.0.8.425\nTest bench of the spreading image-coding scheme\n\n";
inline const std::string ask_width =
    "Input file must be a 24-bit uncompressed Windows BMP file!\nSource image width       > ";
inline const std::string ask_height = "Source image height      > ";
inline const std::string ask_factor = "Spreading factor         > ";
inline const std::string prompts = banner + ask_width + ask_height + ask_factor;

inline std::string answers(std::uint32_t w, std::uint32_t h, std::uint32_t s)
{
    return std::to_string(w) + "\n" + std::to_string(h) + "\n" + std::to_string(s) + "\n";
}

inline int lines(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

} // namespace dialogue_text
