// Stored inputs of a fuzz target -- its corpus, or an input that once broke a
// property -- through the target's logic, with any compiler and no libFuzzer:
//     fuzz_replay core|console|imageio|results|scheme_file FILE-OR-FOLDER...
//     fuzz_replay_study study FILE-OR-FOLDER... (the study links the whole lab)
// A broken property aborts, so each input is named before it runs.
#include "harness.hpp"
#ifdef FUZZ_IMAGEIO
#include "imageio_target.hpp"
#include "results_target.hpp"
#endif
#ifdef FUZZ_SCHEME_FILE
#include "scheme_file_target.hpp"
#endif
#ifdef FUZZ_STUDY
#include "study_target.hpp"
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Target {
    const char* name;
    int (*one_input)(const std::uint8_t*, std::size_t);
};

// The build's macros decide the entries: a target left out here is also missing from the usage
// text, and its name is refused like a misspelt one.
constexpr Target targets[] = {
    {"core", fuzz::core_one_input},
    {"console", fuzz::console_one_input},
#ifdef FUZZ_IMAGEIO
    {"imageio", fuzz::imageio_one_input},
    {"results", fuzz::results_one_input},
#endif
#ifdef FUZZ_SCHEME_FILE
    {"scheme_file", fuzz::scheme_file_one_input},
#endif
#ifdef FUZZ_STUDY
    {"study", fuzz::study_one_input},
#endif
};

} // namespace

int main(int argc, char** argv)
{
    const Target* target = nullptr;
    // The count is tested together with the name, so a valid target given without a path leaves
    // the pointer null and ends in the usage text with status 2.
    for (const Target& t : targets)
        if (argc >= 3 && std::strcmp(argv[1], t.name) == 0)
            target = &t;
    if (!target) {
        std::fputs("usage: fuzz_replay TARGET FILE-OR-FOLDER..., TARGET one of:", stderr);
        for (const Target& t : targets)
            std::fprintf(stderr, " %s", t.name);
        std::fputs("\n", stderr);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        if (!fs::is_directory(argv[i])) {
            files.emplace_back(argv[i]);
            continue;
        }
        // Takes the folder's direct entries only, without entering subfolders, and skips names
        // that start with a dot. A path given directly on the command line is taken whatever its
        // name.
        for (const auto& e : fs::directory_iterator(argv[i]))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                files.push_back(e.path());
    }
    // Directory iteration has no specified order; sorting makes runs over the same inputs go the
    // same way. A path given twice stays in the list and runs twice.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fputs("fuzz_replay: no stored inputs: a replay of nothing tests nothing\n", stderr);
        return 1;
    }
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", f.string().c_str());
            return 1;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "replay: %s\n", f.string().c_str());
        // A broken property does not come back from this call, so the summary below is printed
        // only after the whole list has run.
        target->one_input(bytes.data(), bytes.size());
    }
    std::printf("fuzz_replay %s: %zu inputs, every property kept\n", argv[1], files.size());
    return 0;
}
