#include "lab/run/cache.hpp"

#include "imageio/output_file.hpp"
#include "lab/json/json.hpp"
#include "lab/results/read/results_read.hpp"
#include "lab/results/read/row_record.hpp"
#include "lab/run/sweep/sweep.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tarvelon::lab {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view entry_suffix = ".row.jsonl";
constexpr const char* entry_kind = "tarvelon-lab cache entry";

std::string hex(std::uint64_t v)
{
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

bool is_entry(const fs::directory_entry& e)
{
    std::error_code ec;
    const std::string name = e.path().filename().string();
    return e.is_regular_file(ec) && name.size() > entry_suffix.size() &&
           name.ends_with(entry_suffix);
}

} // namespace

std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes)
{
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return hash;
}

std::optional<std::string> file_fingerprint(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(std::size_t{1} << 20);
    std::uint64_t hash = fnv1a_basis, bytes = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        hash = fnv1a(hash, {buffer.data(), got});
        bytes += got;
    }
    if (!in.eof() || in.bad())
        return std::nullopt;
    return std::to_string(bytes) + ":" + hex(hash);
}

std::vector<std::string> file_fingerprints(const std::vector<std::string>& paths)
{
    std::vector<std::string> keys;
    for (const auto& p : paths)
        keys.push_back(file_fingerprint(p).value_or(""));
    return keys;
}

std::string picture_fingerprint(const imageio::Picture& picture)
{
    const std::string_view pixels{reinterpret_cast<const char*>(picture.bytes.data()), picture.bytes.size()};
    return "pixels " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + ":" +
           hex(fnv1a(fnv1a_basis, pixels));
}

std::string cache_folder(const std::string& given)
{
    if (!given.empty())
        return given;
    const char* env = std::getenv("TARVELON_LAB_CACHE");
    return env ? env : "";
}

std::optional<std::string> attach_cache(SweepPlan& plan, std::optional<RowCache>& cache, const std::string& dir,
                                        const Provenance& made, std::vector<std::string> picture_keys)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        return dir + ": cannot create the folder: " + (ec ? ec.message() : "not a folder");
    cache.emplace(dir, cache_context(made));
    plan.cache = &*cache;
    plan.picture_keys = std::move(picture_keys);
    return std::nullopt;
}

std::string cache_reuse_line(std::size_t reused, std::size_t rows, const std::string& dir)
{
    return "cache " + dir + ": reused " + std::to_string(reused) + " of " + std::to_string(rows) + " rows";
}

std::string cache_reuse_line(const std::vector<PairReport>& rows, const std::string& dir)
{
    const auto reused = std::count_if(rows.begin(), rows.end(), [](const PairReport& r) { return r.cached; });
    return cache_reuse_line(static_cast<std::size_t>(reused), rows.size(), dir);
}

std::string cache_context(const Provenance& p)
{
    std::string context = "lab " + p.lab_version;
    for (const Library& l : p.libraries)
        context += "; " + l.name + " " + l.version;
    return context;
}

std::string row_key(const std::string& picture, const codecs::Setting* codec, int setting,
                    const CoderSettings& coder, unsigned generations, unsigned generation, bool butteraugli)
{
    std::string key = "picture " + picture + "; ";
    key += codec ? std::string("codec ") + codec->codec->name + " quality " + std::to_string(setting) + " options " +
                       codec->options_text()
                 : "scheme factor " + std::to_string(setting) + " coder " + coder_settings_text(coder);
    if (codec && !codec->codec->identity.empty()) // a defined codec: its definition and programs
        key += "; " + codec->codec->identity;
    key += "; generation " + std::to_string(generation) + " of " + std::to_string(generations);
    key += butteraugli ? "; butteraugli" : "; no butteraugli";
    return key;
}

std::string RowCache::path(const std::string& key) const
{
    return (fs::path(dir_) / (hex(fnv1a(fnv1a(fnv1a_basis, context_), key)) + std::string(entry_suffix))).string();
}

std::optional<PairReport> RowCache::find(const std::string& key, unsigned repeat) const
{
    const results::Read read = results::read_file(path(key), results::Format::json_lines);
    const auto* got = std::get_if<results::Results>(&read);
    if (!got || !got->lab || got->rows.size() != 1)
        return std::nullopt;
    const auto field = [&](std::string_view name) -> std::string {
        const results::Value* v = got->lab->find(name);
        return v ? v->text : std::string();
    };
    // The whole key is kept, not only its hash, so that two keys of one hash
    // are never taken for each other.
    if (field("context") != context_ || field("key") != key)
        return std::nullopt;
    unsigned long kept = 0;
    try {
        kept = std::stoul(field("repeat"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (kept < repeat)
        return std::nullopt;
    std::string why;
    std::optional<PairReport> row = row_from_json(got->rows.front(), why);
    if (row)
        row->cached = true;
    return row;
}

bool RowCache::store(const std::string& key, const PairReport& row, unsigned repeat) const
{
    json::Json head = json::Json::object();
    head["journal"] = entry_kind;
    head["context"] = context_;
    head["key"] = key;
    head["repeat"] = std::to_string(repeat);
    PairReport kept = row;
    kept.cached = false;
    return static_cast<bool>(imageio::write_file(path(key), json::write(head) + "\n" + row_json(kept) + "\n"));
}

CacheStats cache_stats(const std::string& dir)
{
    CacheStats s;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_entry(*it))
            continue;
        ++s.entries;
        s.bytes += it->file_size(ec);
    }
    return s;
}

bool clear_cache(const std::string& dir, std::string& why)
{
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (is_entry(*it))
            entries.push_back(it->path());
    if (ec) {
        why = dir + ": cannot read the folder: " + ec.message();
        return false;
    }
    for (const auto& p : entries)
        if (!fs::remove(p, ec) && ec) {
            why = p.string() + ": cannot remove: " + ec.message();
            return false;
        }
    return true;
}

} // namespace tarvelon::lab
