/*
 * Records what a run was made with and renders the record as JSON or as labelled lines of text.
 * provenance() gathers everything at the moment it is called: date, cores, library versions and
 * the caller's settings. provenance_json() and provenance_lines() then work from that record
 * alone, so the two forms agree with each other, and results_json() puts the JSON form in front of
 * the rows.
 */
#include "lab/provenance.hpp"

#include "core/isa.hpp"
#include "lab/codecs/avif.hpp"
#include "lab/codecs/jpeg.hpp"
#include "lab/codecs/jxl.hpp"
#include "lab/codecs/webp.hpp"
#include "lab/results.hpp"
#include "lab/version.hpp"
#include "platform/cores.hpp"

#include <png.h>

#include <ctime>

namespace tarvelon::lab {
namespace {

std::string png_library_version()
{
    // Asked of the library at run time, so it names the libpng that is loaded, not the headers
    // compiled against. For 10639 the parts are 1, 106 % 100 = 6 and 39.
    const png_uint_32 v = png_access_version_number(); // 10639 for 1.6.39
    return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." + std::to_string(v % 100);
}

// Each codec's library, as the adapter names and asks it.
struct CodecLibrary {
    // The adapter's address serves as its identity in library_of(), so settings must point at
    // these same objects and not at copies.
    const codecs::Codec* codec;
    const char* library;
    std::string (*version)();
};

const CodecLibrary codec_libraries[] = {
    {&codecs::jpeg, "libjpeg-turbo", codecs::jpeg_library_version},
    {&codecs::webp, "libwebp", codecs::webp_library_version},
    {&codecs::jxl, "libjxl", codecs::jxl_library_version},
    {&codecs::avif, "libavif", codecs::avif_library_version},
};

const char* library_of(const codecs::Codec* codec)
{
    for (const auto& c : codec_libraries)
        if (c.codec == codec)
            return c.library;
    // A codec missing from the table gets an empty library name, not an error.
    return "";
}

// item must return finished JSON, as its text goes in unescaped; no items give "[]".
template <typename T, typename F>
std::string json_list(const std::vector<T>& items, F item)
{
    std::string j = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            j += ", ";
        j += item(items[i]);
    }
    return j + "]";
}

// Joins without spaces, as in a setting's text: 50, 75 and 90 become "50,75,90".
std::string number_list(const std::vector<int>& v)
{
    std::string t;
    for (const int n : v) {
        if (!t.empty())
            t += ',';
        t += std::to_string(n);
    }
    return t;
}

} // namespace

std::string utc_iso8601()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the caller's tm, not a buffer shared between threads, and gives UTC, which
    // the Z in the format claims.
    gmtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return b;
}

Provenance provenance(const std::vector<std::uint16_t>& factors, const std::vector<codecs::Setting>& settings,
                      const std::vector<std::string>& setting_texts, const CoderSettings& coder, unsigned threads)
{
    Provenance p;
    p.lab_version = version;
    p.date = utc_iso8601();
    p.cores = platform::usable_cores();
    // 0 threads means one per usable core, so cores has to be filled in first.
    p.threads = threads ? threads : p.cores;
    p.row_isa = row_isa() == Isa::avx2 ? "avx2" : "portable";
    // Both output forms keep this order: the codecs' libraries as in the table, then libpng.
    for (const auto& c : codec_libraries)
        p.libraries.push_back({c.library, c.version()});
    p.libraries.push_back({"libpng", png_library_version()});
    p.factors = factors;
    p.coder = coder;
    p.coder_library = "libjxl";
    // setting_texts pairs with settings by index and may be shorter; a setting without a text gets
    // an empty one, which provenance_lines() replaces.
    for (std::size_t i = 0; i < settings.size(); ++i)
        p.codecs.push_back({settings[i].codec->name, library_of(settings[i].codec),
                            i < setting_texts.size() ? setting_texts[i] : std::string(),
                            settings[i].qualities});
    return p;
}

std::string provenance_json(const Provenance& p)
{
    std::string j = "{";
    j += "\"program\": \"tarvelon-lab\", \"version\": " + json_string(p.lab_version);
    j += ", \"date\": " + json_string(p.date);
    j += ", \"threads\": " + std::to_string(p.threads) + ", \"cores\": " + std::to_string(p.cores);
    j += ", \"row_isa\": " + json_string(p.row_isa);
    j += ", \"libraries\": {";
    for (std::size_t i = 0; i < p.libraries.size(); ++i) {
        if (i)
            j += ", ";
        // The name becomes a JSON key, so no two libraries in the list may share one.
        j += json_string(p.libraries[i].name) + ": " + json_string(p.libraries[i].version);
    }
    j += "}";
    j += ", \"scheme\": {\"factors\": " +
         json_list(p.factors, [](std::uint16_t s) { return std::to_string(s); }) +
         ", \"coder\": " + json_string(p.coder_library) +
         ", \"coder_settings\": {\"effort\": " + std::to_string(p.coder.effort) + "}}";
    j += ", \"codecs\": " + json_list(p.codecs, [](const CodecProvenance& c) {
             return "{\"name\": " + json_string(c.name) + ", \"library\": " + json_string(c.library) +
                    ", \"setting\": " + json_string(c.setting) + ", \"qualities\": " +
                    json_list(c.qualities, [](int q) { return std::to_string(q); }) + "}";
         });
    return j + "}";
}

// Labels can repeat: a codec given in two settings has two "Codec" lines, so the pairs are a list
// to show in order, not a lookup table.
std::vector<std::pair<std::string, std::string>> provenance_lines(const Provenance& p)
{
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("Lab", "tarvelon-lab " + p.lab_version);
    lines.emplace_back("Date", p.date);
    lines.emplace_back("Threads", std::to_string(p.threads) + " of " + std::to_string(p.cores) +
                                      " usable cores; core row loops " + p.row_isa);
    std::string libs;
    for (const auto& l : p.libraries) {
        if (!libs.empty())
            libs += "; "; // a version may hold commas
        libs += l.name + " " + l.version;
    }
    lines.emplace_back("Libraries", libs);
    lines.emplace_back("Scheme coder", p.coder_library + ", " + coder_settings_text(p.coder));
    // Without a setting text one is built from the qualities: jpeg at 50 and 75 reads
    // "libjpeg-turbo: jpeg:50,75".
    for (const auto& c : p.codecs)
        lines.emplace_back("Codec " + c.name,
                           c.library + ": " + (c.setting.empty() ? c.name + ":" + number_list(c.qualities) : c.setting));
    return lines;
}

// rows_json is inserted as it stands, so it must already be valid JSON, such as json_array()
// makes.
std::string results_json(const Provenance& p, const std::string& rows_json)
{
    return "{\"lab\": " + provenance_json(p) + ",\n\"rows\": " + rows_json + "}\n";
}

} // namespace tarvelon::lab
