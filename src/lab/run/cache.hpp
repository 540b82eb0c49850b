// Rows kept across runs (sweep --cache DIR): a row computed once is taken
// from the folder by a later run whose key for it is the same. The key holds
// all that decides a row's values: the picture's bytes (file_fingerprint),
// the codec and every one of its settings, or the scheme's factor and its
// coder's settings, the generation count and the row's generation, whether
// Butteraugli is measured, and every library's version and the lab's. An
// entry is one file, written whole or not at all. It is taken only when it
// is a regular file of at most max_entry_bytes whose row is the key's in all
// the key names (codec, quality or factor, options, generation, Butteraugli),
// of the picture's size, and has every column the lab writes; any other is
// ignored, its row computed again, and the run says so, once an entry. A row
// kept with fewer repeats than a run asks for is no answer for it (unsaid).
#pragma once

#include "lab/results/provenance.hpp"
#include "lab/results/row.hpp"
#include "lab/scheme/scheme_coder.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelon::imageio {
struct Picture;
}

namespace tarvelon::lab {

struct SweepPlan;

// 64-bit FNV-1a, going on from `hash` (the offset basis to start).
inline constexpr std::uint64_t fnv1a_basis = 0xcbf29ce484222325u;
[[nodiscard]] std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes);

// "BYTES:HASH": a count of bytes and their FNV-1a hash (16 hex digits).
[[nodiscard]] std::string bytes_fingerprint(std::uint64_t bytes, std::uint64_t hash);

// A file's size and the FNV-1a hash of its bytes: "BYTES:HASH"
// (bytes_fingerprint); nothing for a file that cannot be read.
[[nodiscard]] std::optional<std::string> file_fingerprint(const std::string& path);
// Each file's, by file; "" for one that cannot be read.
[[nodiscard]] std::vector<std::string> file_fingerprints(const std::vector<std::string>& paths);

// A picture's size and the FNV-1a hash of its pixels, for one that has no
// file (an array from Python): "pixels WxH:HASH", never a file's fingerprint.
[[nodiscard]] std::string picture_fingerprint(const imageio::Picture& picture);

// A row's key: its picture's fingerprint, its setting whole (a codec's
// quality and options, or the scheme's factor and coder), which of how many
// generations it is, whether Butteraugli is measured, and the other metrics
// (metric_set_key: "" for the default set). `codec` is nullptr for the
// scheme, `setting` its factor then, else the quality.
[[nodiscard]] std::string row_key(const std::string& picture, const codecs::Setting* codec, int setting,
                                  const CoderSettings& coder, unsigned generations, unsigned generation,
                                  bool butteraugli, const std::string& metrics = {});

// What every row's key shares: the lab's version and each library's.
[[nodiscard]] std::string cache_context(const Provenance& p);

// The most an entry may hold (one row and its key take a few KiB): a larger
// file is no entry, never read into memory.
inline constexpr std::uint64_t max_entry_bytes = std::uint64_t{1} << 20;

// What the row under a key must be, beyond the key itself.
struct RowAsked {
    const codecs::Setting* codec = nullptr; // nullptr: the scheme
    int setting = 0;                        // the quality, or the scheme's factor
    unsigned generation = 1;
    bool butteraugli = false;
    std::uint32_t width = 0, height = 0; // the picture's, 0 when not known yet
};

class RowCache {
public:
    // `context`: what every row's key shares (the versions of the lab and of
    // its libraries).
    RowCache(std::string dir, std::string context) : dir_(std::move(dir)), context_(std::move(context)) {}

    // The kept row for `key` measured with at least `repeat` repeats, its
    // `cached` set; an entry there that is not one of it is noted (warnings).
    [[nodiscard]] std::optional<PairReport> find(const std::string& key, unsigned repeat,
                                                 const RowAsked& asked) const;
    // Keeps `row`; false when it could not be written (noted; the run goes on).
    bool store(const std::string& key, const PairReport& row, unsigned repeat) const;

    [[nodiscard]] const std::string& dir() const { return dir_; }

    // What a run of `rows` rows has to say of the cache besides its reuse
    // line: each entry it ignored, by file and why, and the rows it could not
    // keep, with the first reason. Copies of a cache share one record.
    [[nodiscard]] std::vector<std::string> warnings(std::size_t rows) const;

private:
    [[nodiscard]] std::string path(const std::string& key) const;
    // The row `text` (the entry `file`) holds, when it is the one asked for;
    // else nothing, `why` empty only when it is no fault of the entry's.
    [[nodiscard]] std::optional<PairReport> take(const std::string& file, const std::string& text,
                                                 const std::string& key, unsigned repeat, const RowAsked& asked,
                                                 std::string& why) const;
    std::string dir_, context_;
    struct Said {
        std::mutex mutex;
        std::set<std::string> ignored;
        std::size_t unkept = 0;
        std::string unkept_why;
    };
    std::shared_ptr<Said> said_ = std::make_shared<Said>();
};

// The folder given, else $TARVELON_LAB_CACHE; empty: no cache.
[[nodiscard]] std::string cache_folder(const std::string& given);

// Makes `dir` the plan's cache (the folder made when missing), `cache` the
// one it uses, the rows' context the libraries' and lab's versions `made`
// names, and `picture_keys` those given (an input's fingerprint, by input).
// The reason, "DIR: cannot create the folder: ...", when it cannot be made.
[[nodiscard]] std::optional<std::string> attach_cache(SweepPlan& plan, std::optional<RowCache>& cache,
                                                      const std::string& dir, const Provenance& made,
                                                      std::vector<std::string> picture_keys);

// "cache DIR: reused R of N rows", the line a run with a cache says.
[[nodiscard]] std::string cache_reuse_line(std::size_t reused, std::size_t rows, const std::string& dir);
[[nodiscard]] std::string cache_reuse_line(const std::vector<PairReport>& rows, const std::string& dir);

struct CacheStats {
    std::uint64_t entries = 0, bytes = 0;
    std::uint64_t others = 0; // what else the folder holds, left alone
};
// The entries a cache folder holds: regular files named as the lab names
// them whose first line is an entry's header. clear_cache removes them (and
// nothing else there), false with `why` when one could not be removed.
[[nodiscard]] CacheStats cache_stats(const std::string& dir);
[[nodiscard]] bool clear_cache(const std::string& dir, std::string& why);

} // namespace tarvelon::lab
