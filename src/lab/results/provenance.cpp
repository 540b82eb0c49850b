/*
 * Records how a set of results came about and writes that record as JSON or as lines of text.
 * provenance() gathers the versions, date, cores, coder and codec settings into one Provenance;
 * provenance_value() turns it into the JSON that both provenance_json() and results_json() write,
 * while provenance_lines() builds label and text pairs from the same struct. The metrics and run
 * fields are not filled in by provenance(), so a caller has to set them before writing.
 */
#include "lab/results/provenance.hpp"

#include "core/isa.hpp"
#include "lab/codecs/avif.hpp"
#include "lab/codecs/heic.hpp"
#include "lab/codecs/jp2.hpp"
#include "lab/codecs/jpeg.hpp"
#include "lab/codecs/jxl.hpp"
#include "lab/codecs/png.hpp"
#include "lab/codecs/webp.hpp"
#include "lab/codecs/webpll.hpp"
#include "lab/json/parse.hpp"
#include "lab/results/results.hpp"
#include "lab/version.hpp"
#include "platform/cores.hpp"

#include <ctime>

namespace tarvelon::lab {
namespace {

// The libraries the lab codes with, each with the adapter's call for its
// version (libpng reads and writes the lab's PNG pictures too).
struct LibraryCall {
    const char* name;
    // A pointer and not a text, so the library is asked for its version when provenance() runs.
    std::string (*version)();
};

constexpr LibraryCall libraries[] = {
    {"libjpeg-turbo", codecs::jpeg_library_version}, {"libwebp", codecs::webp_library_version},
    {"libjxl", codecs::jxl_library_version},         {"libavif", codecs::avif_library_version},
    {"libopenjp2", codecs::jp2_library_version},     {"libheif", codecs::heic_library_version},
    {"libpng", codecs::png_library_version},
};

// Which of them each codec runs on.
const struct {
    // Compared by address in library_of, so a setting must point at this very object; a copy of
    // the codec would not be found.
    const codecs::Codec* codec;
    const char* library;
} codec_libraries[] = {
    {&codecs::jpeg, "libjpeg-turbo"}, {&codecs::webp, "libwebp"}, {&codecs::jxl, "libjxl"},
    {&codecs::avif, "libavif"},       {&codecs::png, "libpng"},   {&codecs::webpll, "libwebp"},
    {&codecs::jp2, "libopenjp2"},     {&codecs::heic, "libheif"},
};

// AVIF's library with the AV1 encoder the setting runs on and its version:
// "libavif, aom v3.6.0".
std::string library_of(const codecs::Setting& s)
{
    // A codec with an identity is not looked up in the table above: it names its own library, or
    // gets a general phrase if it names none.
    if (!s.codec->identity.empty())
        return s.codec->library.empty() ? "its own programs" : s.codec->library;
    for (const auto& c : codec_libraries)
        if (c.codec == s.codec)
            return s.codec == &codecs::avif
                       ? std::string(c.library) + ", " + codecs::avif_encoder_version(s.options().at("codec"))
                       : c.library;
    // A codec missing from codec_libraries ends up here with an empty library name, so a new codec
    // needs its entry there.
    return "";
}

// "effort=7", every key of the codec with its value, given or the default.
std::string options_text(const codecs::Options& options)
{
    // Two options a=1 and b=2 give "a=1,b=2", in the order in which the container yields them.
    std::string t;
    for (const auto& [key, value] : options) {
        if (!t.empty())
            t += ',';
        t += key + "=" + value;
    }
    return t;
}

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
    // gmtime_r fills the caller's struct, unlike gmtime, whose shared buffer another thread could
    // overwrite. It gives UTC, which the Z at the end of the format promises.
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
    // Zero threads stands for one on each usable core, and the record holds the number that
    // results.
    p.threads = threads ? threads : p.cores;
    p.row_isa = row_isa() == Isa::avx2 ? "avx2" : "portable";
    for (const auto& l : libraries)
        p.libraries.push_back({l.name, l.version()});
    p.factors = factors;
    p.coder = coder;
    p.coder_library = "libjxl";
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const codecs::Setting& s = settings[i];
        // The texts run parallel to the settings, but the list may be shorter; the rest get an
        // empty text, for which provenance_lines() writes out the qualities. Codecs that take no
        // quality get an empty list whatever their setting holds.
        p.codecs.push_back({s.codec->name, library_of(s),
                            i < setting_texts.size() ? setting_texts[i] : std::string(),
                            s.codec->takes_qualities ? s.qualities : std::vector<int>{}, s.options(),
                            s.codec->identity});
    }
    return p;
}

namespace {

// `definition` and `run` appear only when they are not empty, so a reader of the JSON must not
// count on either key.
json::Json provenance_value(const Provenance& p)
{
    json::Json j = {{"program", "tarvelon-lab"}, {"version", p.lab_version}, {"date", p.date},
                    {"threads", p.threads},      {"cores", p.cores},         {"row_isa", p.row_isa}};
    json::Json libs = json::Json::object();
    for (const auto& l : p.libraries)
        libs[l.name] = l.version;
    j["libraries"] = std::move(libs);
    j["scheme"] = {{"factors", p.factors},
                   {"coder", p.coder_library},
                   {"coder_settings", {{"effort", p.coder.effort}}}};
    json::Json codecs = json::Json::array();
    for (const CodecProvenance& c : p.codecs) {
        // The options' values as the command line takes them: {"effort": "7"}.
        json::Json options = json::Json::object();
        for (const auto& [key, value] : c.options)
            options[key] = value;
        codecs.push_back({{"name", c.name},
                          {"library", c.library},
                          {"setting", c.setting},
                          {"qualities", c.qualities},
                          {"options", std::move(options)}});
        if (!c.definition.empty())
            codecs.back()["definition"] = c.definition;
    }
    j["codecs"] = std::move(codecs);
    j["metrics"] = p.metrics;
    if (!p.run.empty()) {
        json::Json run;
        // parse returns true on failure, so a run text that is not valid JSON is recorded as null
        // and the rest of the record survives.
        j["run"] = json::parse(p.run, run) ? json::Json(nullptr) : std::move(run);
    }
    return j;
}

} // namespace

std::string provenance_json(const Provenance& p)
{
    return json::write(provenance_value(p));
}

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
    lines.emplace_back("Metrics", p.metrics);
    // Without a setting text the line is put together from the name and qualities: a codec x with
    // 50 and 75 reads "x:50,75", followed by its options in brackets.
    for (const auto& c : p.codecs)
        lines.emplace_back("Codec " + c.name,
                           c.library + ": " + (c.setting.empty() ? c.name + ":" + number_list(c.qualities) : c.setting) +
                               (c.options.empty() ? "" : " (" + options_text(c.options) + ")"));
    return lines;
}

// The three overloads end in the one that takes a json::Json, so the layout of the file is decided
// in a single place.
std::string results_json(const Provenance& p, const std::vector<PairReport>& rows)
{
    return results_json(p, rows_value(rows));
}

std::string results_json(const Provenance& p, const json::Json& rows)
{
    json::Style style;
    style.members_lined = true;
    style.lined_depth = 1;
    // Has to match the key under which the rows are written below.
    style.lined_key = "rows";
    style.indent = "  ";
    return json::write({{"lab", provenance_value(p)}, {"rows", rows}}, style) + "\n";
}

std::string results_json(const Provenance& p, const std::string& rows_json)
{
    json::Json rows;
    // Text that cannot be parsed is replaced by an empty array, so the result still has its `rows`
    // member; the caller is not told.
    if (json::parse(rows_json, rows))
        rows = json::Json::array();
    return results_json(p, rows);
}

} // namespace tarvelon::lab
