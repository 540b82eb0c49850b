// Helpers of the lab's tests: running programs without a shell, temporary
// folders, small pictures in every file layout the lab reads.
#pragma once

#include "support/console_driver.hpp"

#include "imageio/picture.hpp"
#include "lab/codecs/codec.hpp"
#include "lab/results/read/results_read.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace labtest {

// Debian's own interpreter, which has the numpy, scipy and scikit-image the
// references use (tools/install-deps.sh): the python3 first on PATH may not.
inline constexpr const char* debian_python = "/usr/bin/python3";

struct Ran {
    int status = -1; // exit status, -1 when ended by a signal
    int signal = 0;  // the signal that ended it
    bool timed_out = false;
    int threads_started = -1; // counted when Limits::count_threads asks
    std::string out, err;
};

// What a run is held to beyond its arguments.
struct Limits {
    std::optional<unsigned long long> file_size{}; // RLIMIT_FSIZE
    std::optional<unsigned long long> address_space{}; // RLIMIT_AS
    bool ignore_sigxfsz = true; // else left to the program
    // Pinned to one of the cores this process may use.
    bool one_core = false;
    // Permission bits bind it as they bind anyone: run as root, it gives up
    // CAP_DAC_OVERRIDE (a run that cannot ends with status 126).
    bool bound_by_permissions = false;
    // Traced, to count the threads it starts (leak checking off, whose own
    // tracer could not attach then).
    bool count_threads = false;
    // RLIMIT_NPROC, as driver::limit_processes sets it (a user of its own).
    std::optional<unsigned long long> processes{};
    int timeout_seconds = 120; // then killed, and timed_out
};

// Runs argv[0] (a path, or a name looked up in PATH) with the arguments,
// standard input empty, and collects both output streams.
Ran run(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
        const Limits& limits = {});
Ran lab(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
        const Limits& limits = {});

// The full path of a program in PATH, when there is one.
std::optional<std::string> find_program(const std::string& name);
// The same, for a program a test cannot do without: an exception naming the
// package to install (tools/install-deps.sh) when it is missing.
std::string need_program(const std::string& name, const std::string& package);

// The rows of a CSV file with a header line, each by column name (fields in
// double quotes may hold commas and doubled quotes).
std::vector<std::map<std::string, std::string>> read_csv(const std::string& text);

// The rows of a results CSV as the lab reads them; an exception when it
// refuses them.
tarvelon::lab::results::Results parse_results(const std::string& csv);

// A results file with its provenance's date taken out ("date": "..." up to
// the next comma), so that the files of two runs can be compared.
std::string without_date(std::string json);
// The rows' timing columns (the lab's timing_columns(), which a test holds to
// this list) and their headings in the sweep's table: the only values that
// differ from one run to the next.
extern const std::vector<std::string> timing_columns;
extern const std::vector<std::string> timing_headings;
// The lab's rows as a CSV, a JSON array (one row a line) or a sweep's table,
// with the timing columns taken out: for comparing two runs on every other
// column. The table's are found by their headings' places in its first line.
// Any other text comes back as it is.
std::string without_timings(const std::string& text);
std::vector<std::map<std::string, std::string>> without_timings(
    std::vector<std::map<std::string, std::string>> rows);

using driver::slurp;
using driver::TempDir;
void spit(const std::filesystem::path& p, const std::string& bytes);

// A picture of random bytes in the codec's layout (bottom row first, B G R).
tarvelon::imageio::Picture random_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed);

// The picture as a bottom-up BMP with a 54-byte header, as a top-down BMP with
// a 124-byte information header and a gap before the pixel data, and as an RGB
// PNG written top row first straight through libpng.
std::string bottom_up_bmp(const tarvelon::imageio::Picture& p);
std::string top_down_bmp(const tarvelon::imageio::Picture& p);
void write_rgb_png(const std::filesystem::path& path, const tarvelon::imageio::Picture& p);

// A PNG through libpng's own writer, which adds no chunk it is not asked for
// (the simplified writer gives a 16-bit file a gAMA chunk): libpng's colour
// type and bit depth, a palette (R G B) and its tRNS alphas when given, a
// gAMA chunk when `gamma` is above 0, and row(y) the bytes of row y (top
// first) as stored.
struct PngLayout {
    int colour = 2, depth = 8; // PNG_COLOR_TYPE_RGB
    std::vector<std::array<std::uint8_t, 3>> palette = {};
    std::vector<std::uint8_t> transparency = {};
    double gamma = 0;
};
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, const PngLayout& layout,
               const std::function<std::vector<std::uint8_t>(std::uint32_t)>& row);
// A 120 x 80 part of the sample photograph (top row first, R G B) with detail
// and flat areas, small enough for AVIF's slowest speed.
tarvelon::lab::codecs::RgbImage sample_crop();
// The same part as a P6 PPM.
void write_ppm(const std::filesystem::path& path, const tarvelon::lab::codecs::RgbImage& image);

// Whether `pattern` (a POSIX extended expression) matches all of `text`, or
// some of it. POSIX's rather than std::regex, whose automaton GCC 12 takes
// for uninitialised in the sanitizer builds.
[[nodiscard]] bool whole_match(const std::string& text, const std::string& pattern);
[[nodiscard]] bool search_match(const std::string& text, const std::string& pattern);

} // namespace labtest
