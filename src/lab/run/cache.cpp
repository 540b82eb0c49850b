/*
 * Keeps measured rows in a folder, one file each, and hands them back when the same key is asked
 * for again. row_key and cache_context spell out what a row depends on, and RowCache::path hashes
 * the two into a file name. find reads that file under strict limits, and take accepts its row
 * after checking the header, the key, the repeats and the row itself; store writes the same
 * two-line form. Trouble with an entry does not stop a run: it is recorded in said_, under its
 * mutex, for warnings to report. cache_stats and clear_cache work on the folder alone and
 * recognise entries by name and header.
 */
#include "lab/run/cache.hpp"

#include "imageio/output_file.hpp"
#include "lab/json/json.hpp"
#include "lab/results/read/results_read.hpp"
#include "lab/results/read/row_record.hpp"
#include "lab/results/columns.hpp"
#include "lab/run/sweep/sweep.hpp"

#include "core/codec.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tarvelon::lab {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view entry_suffix = ".row.jsonl";
// Written by store and compared by both take and is_entry: with another text here, entries already
// in a folder would be neither reused, counted nor cleared.
constexpr const char* entry_kind = "tarvelon-lab cache entry";

std::string hex(std::uint64_t v)
{
    // Sixteen digits and the closing zero. The padding and the lower case matter, as entry_name
    // accepts exactly that form.
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

// What a file is, when it is not a regular one.
std::string kind_of(mode_t mode)
{
    // A link shows up here just for a mode that came from lstat; stat and fstat report what the
    // link leads to.
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// `absent` is an ordinary miss and stays silent; `refused` comes with a reason in `why`, which
// find records as a warning.
enum class EntryText { read, absent, refused };

// An entry's bytes, taken only from a regular file (never a link, a FIFO or
// a device: neither followed nor waited on) of at most max_entry_bytes, so
// that nothing the folder holds can hang a run or exhaust its memory.
// `absent`: no file of the name, or one this process may not see.
EntryText read_entry(const std::string& path, std::string& text, std::string& why)
{
    struct stat st{};
    const auto too_large = [&](const struct stat& s) {
        why = std::to_string(s.st_size) + " bytes, more than an entry holds (" + std::to_string(max_entry_bytes) + ")";
        return EntryText::refused;
    };
    // lstat looks at the name itself, so a link is seen as a link and refused below instead of
    // being followed.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == EACCES || errno == ENOTDIR)
            return EntryText::absent;
        why = std::string("cannot be read: ") + std::strerror(errno);
        return EntryText::refused;
    }
    if (!S_ISREG(st.st_mode)) {
        why = kind_of(st.st_mode) + ", not a file";
        return EntryText::refused;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_entry_bytes)
        return too_large(st);
    // Closes the file on every way out of the function. Of the open flags, O_NOFOLLOW makes the
    // open fail if the name has become a link since lstat, O_NONBLOCK keeps a FIFO from waiting
    // for a writer, and O_CLOEXEC keeps the descriptor out of programs the process starts.
    struct Descriptor {
        int fd;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT || errno == EACCES)
            return EntryText::absent;
        why = std::string("cannot be read: ") + std::strerror(errno);
        return EntryText::refused;
    }
    // What was looked at may have been replaced since.
    if (::fstat(file.fd, &st) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return EntryText::refused;
    }
    // fstat asked the open descriptor, so from here on the file that was checked is the file that
    // is read, whatever happens to its name.
    if (!S_ISREG(st.st_mode)) {
        why = "replaced while read by " + kind_of(st.st_mode);
        return EntryText::refused;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_entry_bytes)
        return too_large(st);
    // Read to its end, which a file growing meanwhile may put further off.
    text.clear();
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        // A signal arrived before any byte was read; nothing is lost by asking again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            return EntryText::refused;
        }
        if (n == 0)
            return EntryText::read;
        text.append(chunk, static_cast<std::size_t>(n));
        // Tested after each chunk, so the text can pass the limit by at most one chunk, 16384
        // bytes, before the read is given up. A file of exactly max_entry_bytes is accepted.
        if (text.size() > max_entry_bytes) {
            why = "grown past " + std::to_string(max_entry_bytes) + " bytes while read";
            return EntryText::refused;
        }
    }
}

// The lab's name for an entry: 16 hex digits and the suffix.
bool entry_name(const std::string& name)
{
    // The length goes first: it guarantees the 16 characters that all_of then walks over.
    return name.size() == 16 + entry_suffix.size() && name.ends_with(entry_suffix) &&
           std::all_of(name.begin(), name.begin() + 16,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An entry of the lab: so named, a regular file, its first line an entry's header.
bool is_entry(const fs::directory_entry& e)
{
    // The name is tested before the file is opened, so files with other names are not read at all.
    std::string text, why;
    if (!entry_name(e.path().filename().string()) || read_entry(e.path().string(), text, why) != EntryText::read)
        return false;
    // Parsed with exceptions off: a line that is not JSON gives a value that is no object, and the
    // answer is false. Text without a line end is taken whole.
    const json::Json head = json::Json::parse(text.substr(0, text.find('\n')), nullptr, false);
    return head.is_object() && head.contains("journal") && head["journal"] == entry_kind;
}

// Why `row`, read from `rec`, is not the one asked for; "" when it is.
std::string row_mismatch(const PairReport& row, const results::Record& rec, const RowAsked& a)
{
    // The checks run from the coarse to the fine, and the first that fails gives the reason.
    if (!row.error.empty())
        return "it holds a failed row";
    if (a.codec) {
        // The codec is compared by address, so row_from_json has to yield the same Codec object
        // the setting points to. The quality is compared just for a codec that takes one.
        const codecs::Codec& c = *a.codec->codec;
        const std::string options = a.codec->options_text();
        if (row.codec != &c || (c.takes_qualities && row.quality != a.setting) || row.options != options)
            return "it holds the row of " + setting_name(row) + ", not of " +
                   codecs::setting_text(c, c.takes_qualities ? a.setting : -1, options);
    } else if (row.codec || row.factor != a.setting || row.weight != weight(row.factor)) {
        // The weight is named because a row can have the right factor and still be refused: its
        // weight must equal what weight() gives for that factor now.
        return "it holds the row of " + setting_name(row) + " (weight " + std::to_string(row.weight) +
               "), not of scheme s" + std::to_string(a.setting);
    }
    if (row.generation != a.generation)
        return "it holds generation " + std::to_string(row.generation) + ", not " + std::to_string(a.generation);
    const auto size = [](std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); };
    // A zero side is refused in any case. The comparison with the picture asked about is left out
    // while its width is 0, its size being unknown.
    if (row.width == 0 || row.height == 0 || (a.width && (row.width != a.width || row.height != a.height)))
        return "its picture is " + size(row.width, row.height) +
               (a.width ? ", this one " + size(a.width, a.height) : std::string(", no picture"));
    if (row.full.butteraugli_asked != a.butteraugli)
        return a.butteraugli ? "it has no Butteraugli" : "it has Butteraugli, which the key does not";
    // A default row serves to list the columns. Only the presence of each name is tested, not its
    // value, and columns without a name are passed over.
    for (const auto& c : results_columns::columns(PairReport{}))
        if (c.name && !rec.find(c.name))
            return std::string("it has no column \"") + c.name + "\"";
    return "";
}

} // namespace

std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes)
{
    // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
    // change the upper bits of the hash. Hashing two pieces in turn gives the same result as
    // hashing them joined.
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return hash;
}

std::optional<std::string> file_fingerprint(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads 1 MiB at a time, so the memory used does not grow with the file.
    std::vector<char> buffer(std::size_t{1} << 20);
    std::uint64_t hash = fnv1a_basis, bytes = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail bit, yet its bytes count; gcount
        // says how many there are.
        const auto got = static_cast<std::size_t>(in.gcount());
        hash = fnv1a(hash, {buffer.data(), got});
        bytes += got;
    }
    // Reaching the end is the one good way out of the loop. A file that did not open skips the
    // loop without the end flag set and gives nothing, while an empty file gives
    // "0:cbf29ce484222325", the untouched basis.
    if (!in.eof() || in.bad())
        return std::nullopt;
    return bytes_fingerprint(bytes, hash);
}

std::string bytes_fingerprint(std::uint64_t bytes, std::uint64_t hash)
{
    return std::to_string(bytes) + ":" + hex(hash);
}

std::vector<std::string> file_fingerprints(const std::vector<std::string>& paths)
{
    std::vector<std::string> keys;
    // An unreadable file still takes its place as "", so that the key at an index belongs to the
    // path at that index.
    for (const auto& p : paths)
        keys.push_back(file_fingerprint(p).value_or(""));
    return keys;
}

std::string picture_fingerprint(const imageio::Picture& picture)
{
    // The hash covers the bytes alone; the size written before it tells a 2x3 picture from a 3x2
    // one with the same bytes.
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
    // A folder that already exists is no error. On failure the function returns before it touches
    // `plan` or `cache`.
    if (ec || !fs::is_directory(dir))
        return dir + ": cannot create the folder: " + (ec ? ec.message() : "not a folder");
    cache.emplace(dir, cache_context(made));
    // The plan holds a plain pointer into the caller's optional, which must therefore outlive the
    // plan's use of it and not be reset or refilled meanwhile.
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
    // The libraries are joined in the order given, so the same ones listed in another order make
    // another context and miss the rows kept before.
    std::string context = "lab " + p.lab_version;
    for (const Library& l : p.libraries)
        context += "; " + l.name + " " + l.version;
    return context;
}

std::string row_key(const std::string& picture, const codecs::Setting* codec, int setting,
                    const CoderSettings& coder, unsigned generations, unsigned generation, bool butteraugli,
                    const std::string& metrics)
{
    // A scheme's key reads "picture P; scheme factor 4 coder C; generation 1 of 1; no
    // butteraugli". take compares this text whole, so a change of wording here, however small,
    // leaves the entries kept so far unused.
    std::string key = "picture " + picture + "; ";
    key += codec ? std::string("codec ") + codec->codec->name + " quality " + std::to_string(setting) + " options " +
                       codec->options_text()
                 : "scheme factor " + std::to_string(setting) + " coder " + coder_settings_text(coder);
    if (codec && !codec->codec->identity.empty()) // a defined codec: its definition and programs
        key += "; " + codec->codec->identity;
    // The total is part of the key: generation 1 of 3 does not answer for generation 1 of 1.
    key += "; generation " + std::to_string(generation) + " of " + std::to_string(generations);
    key += butteraugli ? "; butteraugli" : "; no butteraugli";
    // The default set adds nothing, so its keys are the same as if metrics had not been named.
    if (!metrics.empty())
        key += "; metrics " + metrics;
    return key;
}

std::string RowCache::path(const std::string& key) const
{
    // The context is hashed first and the key carried on from it, so another version of a library
    // leads to another file name and the older entry stays where it is.
    return (fs::path(dir_) / (hex(fnv1a(fnv1a(fnv1a_basis, context_), key)) + std::string(entry_suffix))).string();
}

// Ends in one of three ways: the row; nothing and no word, when there is no entry or it had too
// few repeats; or nothing and a warning, when the entry was refused or did not hold what was asked
// for.
std::optional<PairReport> RowCache::find(const std::string& key, unsigned repeat, const RowAsked& asked) const
{
    const std::string file = path(key);
    std::string text, why;
    const EntryText read = read_entry(file, text, why);
    if (read == EntryText::absent)
        return std::nullopt;
    std::optional<PairReport> row;
    // After a refusal `why` is already set and `text` may be partial, so take is passed over.
    if (read == EntryText::read)
        row = take(file, text, key, repeat, asked, why);
    if (!why.empty()) {
        const std::lock_guard lock(said_->mutex);
        // A set, so an entry met several times in a run is reported once for the same reason.
        said_->ignored.insert("cache entry " + file + " ignored, its row computed again: " + why);
    }
    return row;
}

std::optional<PairReport> RowCache::take(const std::string& file, const std::string& text, const std::string& key,
                                         unsigned repeat, const RowAsked& asked, std::string& why) const
{
    // The file's text is parsed as a small results file: a header and exactly one row, which is
    // what store writes.
    const results::Read read = results::parse_json_lines(text, file);
    const auto* got = std::get_if<results::Results>(&read);
    if (!got || !got->lab || got->rows.size() != 1) {
        why = "not an entry (a header and one row)";
        return std::nullopt;
    }
    // A field the header lacks reads as "", which cannot equal entry_kind and is not a count
    // either.
    const auto field = [&](std::string_view name) -> std::string {
        const results::Value* v = got->lab->find(name);
        return v ? v->text : std::string();
    };
    // The whole key is kept, not only its hash, so that two keys of one hash
    // are never taken for each other.
    if (field("journal") != entry_kind || field("context") != context_ || field("key") != key) {
        why = "it holds another key";
        return std::nullopt;
    }
    unsigned long kept = 0;
    try {
        // stoul throws for text that does not start with a number and for one too large; either
        // way the entry is refused and the run carries on.
        kept = std::stoul(field("repeat"));
    } catch (const std::exception&) {
        why = "its repeat is not a count";
        return std::nullopt;
    }
    if (kept < repeat)
        return std::nullopt; // measured with fewer repeats: no answer, not a fault
    std::optional<PairReport> row = row_from_json(got->rows.front(), why);
    if (!row) {
        why = "its row: " + why;
        return std::nullopt;
    }
    if (why = row_mismatch(*row, got->rows.front(), asked); !why.empty())
        return std::nullopt;
    // Set last, on a row that passed every check; cache_reuse_line counts rows by this flag.
    row->cached = true;
    return row;
}

bool RowCache::store(const std::string& key, const PairReport& row, unsigned repeat) const
{
    // These four fields are the ones take looks up by name; the two functions have to be changed
    // together.
    json::Json head = json::Json::object();
    head["journal"] = entry_kind;
    head["context"] = context_;
    head["key"] = key;
    head["repeat"] = std::to_string(repeat);
    // A copy, since the caller's row is const: the flag tells where a row came from in one run and
    // is not part of what is kept.
    PairReport kept = row;
    kept.cached = false;
    const std::string file = path(key);
    const auto unkept = [&](const std::string& why) {
        // Every failure is counted but only the first reason is kept, so a full disk gives one
        // warning line, not one for each row.
        const std::lock_guard lock(said_->mutex);
        if (said_->unkept++ == 0)
            said_->unkept_why = why;
        return false;
    };
    // A name the output would write through (a link's target, a FIFO, a
    // device: platform/whole_file.hpp) is not the lab's: left as it is.
    if (struct stat st{}; ::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return unkept(file + ": " + kind_of(st.st_mode) + ", not a file: left alone");
    // The header line and the row line go out in a single call, in the order is_entry and take
    // expect.
    const imageio::IoResult wrote = imageio::write_file(file, json::write(head) + "\n" + row_json(kept) + "\n");
    return wrote ? true : unkept(wrote.message(file));
}

std::vector<std::string> RowCache::warnings(std::size_t rows) const
{
    // Held while the record is copied, as find and store may be adding to it from other threads.
    const std::lock_guard lock(said_->mutex);
    std::vector<std::string> lines(said_->ignored.begin(), said_->ignored.end());
    if (said_->unkept)
        lines.push_back("cache " + dir_ + ": " + std::to_string(said_->unkept) + " of " + std::to_string(rows) +
                        " rows not kept (" + said_->unkept_why + "); they are computed again next time");
    return lines;
}

CacheStats cache_stats(const std::string& dir)
{
    CacheStats s;
    std::error_code ec;
    // The error code form does not throw: a folder that is missing or cannot be read ends the loop
    // at once and leaves the counts at 0.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_entry(*it)) {
            ++s.others;
            continue;
        }
        ++s.entries;
        s.bytes += it->file_size(ec);
    }
    return s;
}

bool clear_cache(const std::string& dir, std::string& why)
{
    std::error_code ec;
    // The entries are gathered first and removed afterwards, because whether a directory iterator
    // notices files removed during its walk is unspecified.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (is_entry(*it))
            entries.push_back(it->path());
    if (ec) {
        why = dir + ": cannot read the folder: " + ec.message();
        return false;
    }
    // remove returns false without an error for a file that is already gone, which is no failure
    // here. A real error stops at that file, with the ones before it already removed.
    for (const auto& p : entries)
        if (!fs::remove(p, ec) && ec) {
            why = p.string() + ": cannot remove: " + ec.message();
            return false;
        }
    return true;
}

} // namespace tarvelon::lab
