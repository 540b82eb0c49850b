/*
 * Names and numbers a sweep's rows, and works out which of them a run still has to compute.
 * RowPlan::make() picks the rows of the run's shard, fills in those the journal already holds and
 * leaves the rest for plan.rows; completed() then appends each new row to the journal, and all()
 * weaves old and new rows together. This rests on one shared numbering: a row has the same index
 * in planned_pairs(), in shard_rows() and in plan.rows. Inside RowPlan, scope_rows_ and earlier_
 * run in parallel, place by place.
 */
#include "lab/corpus/row_plan.hpp"

#include "lab/json/json.hpp"
#include "lab/results/read/row_record.hpp"
#include "lab/run/cache.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>

namespace tarvelon::lab {
namespace {

std::string json_text(const json::Json& v)
{
    return json::write(v);
}

} // namespace

std::string picture_files(const std::vector<std::string>& names)
{
    return picture_files_of(file_fingerprints(names));
}

std::string picture_files_of(const std::vector<std::string>& fingerprints)
{
    std::vector<std::string> files;
    // An empty fingerprint still gets an entry, so that entry i stays about picture i.
    for (const auto& f : fingerprints)
        files.push_back(f.empty() ? "unreadable" : f);
    return json_text(files);
}

std::vector<std::string> planned_pairs(const std::vector<std::string>& names, const SweepPlan& plan)
{
    std::vector<std::string> out;
    // A plan with 0 generations is named as one with 1; without this it would have no names at
    // all.
    const unsigned generations = std::max(plan.generations, 1u);
    auto add = [&](const std::string& pair) {
        for (std::uint32_t g = 1; g <= generations; ++g)
            out.push_back(pair + generation_suffix(g));
    };
    // Two pictures a and b, factors 2 and 4, one codec at one quality and 2 generations give 12
    // names, 6 a picture. The first generation of b at factor 4 has index 6 + 2 = 8.
    for (const auto& n : names) {
        for (const std::uint16_t s : plan.factors)
            add(n + " at factor " + std::to_string(s));
        for (const auto& c : plan.codecs)
            for (const int q : c.qualities)
                add(n + " with " + codecs::setting_text(*c.codec, q, c.options_text()));
    }
    return out;
}

RunHeader sweep_header(const std::string& command, const std::vector<std::string>& names,
                       const std::string& files, const std::optional<std::string>& factors, const std::vector<std::string>& codecs,
                       const CoderSettings& coder, bool butteraugli, const std::optional<Shard>& shard,
                       unsigned generations, const std::string& metrics)
{
    // Each value is stored as JSON text. `files` comes in as such and is not written a second
    // time, which would turn the array into a string.
    RunHeader h;
    h.command = command;
    h.args.emplace_back("pictures", json_text(names));
    h.args.emplace_back("picture_files", files);
    h.args.emplace_back("factors", json_text(factors ? json::Json(*factors) : json::Json(nullptr)));
    h.args.emplace_back("codecs", json_text(codecs));
    h.args.emplace_back("scheme_coder", json_text(coder_settings_text(coder)));
    h.args.emplace_back("butteraugli", json_text(butteraugli));
    h.args.emplace_back("shard", json_text(shard ? json::Json(std::to_string(shard->index) + "/" +
                                                              std::to_string(shard->count))
                                                 : json::Json(nullptr)));
    // The codecs defined at run time, by what decides their rows: a journal
    // of an earlier definition, or of a rebuilt program, is not this run's.
    // Recorded only when there are some, so that other journals go on as
    // they were.
    json::Json defined = json::Json::object();
    // The text before the first colon is what the codec is looked up by, or the whole text when it
    // has no colon. Two settings of one codec fill the same key.
    for (const auto& text : codecs)
        if (const codecs::Codec* c = codecs::find(text.substr(0, text.find(':'))); c && !c->identity.empty())
            defined[c->name] = c->identity;
    if (!defined.empty())
        h.args.emplace_back("defined_codecs", json_text(defined));
    // Recorded only when there are later generations, so that the journals
    // of runs without them go on as they were.
    if (generations > 1)
        h.args.emplace_back("generations", json_text(generations));
    // The metrics likewise, when they are not the default ones.
    if (!metrics.empty())
        h.args.emplace_back("metrics", json_text(metrics));
    return h;
}

std::optional<RowPlan> RowPlan::make(const std::vector<std::string>& names, SweepPlan& plan,
                                     const RowScope& scope, const RunHeader& header, std::string& why,
                                     int& status)
{
    RowPlan rp;
    const std::size_t total = row_count(plan);
    if (scope.shard) {
        std::vector<std::uint64_t> pixels;
        for (const auto& n : names)
            pixels.push_back(header_pixels(n));
        rp.scope_rows_ = shard_rows(pixels, setting_weights(plan), *scope.shard);
    } else {
        rp.scope_rows_.resize(total);
        std::iota(rp.scope_rows_.begin(), rp.scope_rows_.end(), std::size_t{0});
    }
    rp.earlier_.resize(rp.scope_rows_.size());
    if (!scope.journal.empty()) {
        bool refused = false;
        std::unique_ptr<Journal> j = Journal::open(scope.journal, header, scope.resume, why, refused,
                                                   std::chrono::seconds(scope.journal_wait), scope.waiting);
        if (!j) {
            status = refused ? 2 : 3;
            return std::nullopt;
        }
        const std::vector<std::string> pairs = planned_pairs(names, plan);
        std::map<std::string, std::size_t> place; // pair -> place in scope_rows_
        // Maps to the place, not the plan index: with scope_rows_ 1, 4, 6 the pair of row 4 maps
        // to 1. Rows outside the shard are not in the map, so a journal that holds one is refused
        // below.
        for (std::size_t i = 0; i < rp.scope_rows_.size(); ++i)
            place.emplace(pairs[rp.scope_rows_[i]], i);
        for (const auto& rec : j->earlier()) {
            const auto at = place.find(pair_name(rec));
            auto refuse = [&](const std::string& what) {
                why = scope.journal + ":" + std::to_string(rec.line) + ": " + what;
                status = 2;
            };
            if (at == place.end()) {
                refuse(pair_name(rec) + " is not a row of this run");
                return std::nullopt;
            }
            if (rp.earlier_[at->second]) {
                refuse(pair_name(rec) + " a second time");
                return std::nullopt;
            }
            std::string bad;
            auto row = row_from_json(rec, bad);
            if (!row) {
                refuse(bad);
                return std::nullopt;
            }
            rp.earlier_[at->second] = std::move(*row);
        }
        rp.journal_ = std::move(j);
    }
    std::vector<std::size_t> to_run;
    for (std::size_t i = 0; i < rp.scope_rows_.size(); ++i)
        if (!rp.earlier_[i])
            to_run.push_back(rp.scope_rows_[i]);
    // A list as long as the plan leaves nothing out, and plan.rows then stays as it came. Of 6
    // rows with 1 in the journal, 5 are listed, in ascending order as scope_rows_ is.
    if (to_run.size() != total)
        plan.rows = std::move(to_run);
    return rp;
}

void RowPlan::completed(const PairReport& row)
{
    if (journal_)
        journal_->append(row_json(row));
}

std::vector<PairReport> RowPlan::all(std::vector<PairReport> fresh) const
{
    std::vector<PairReport> out;
    out.reserve(scope_rows_.size());
    std::size_t next = 0;
    // `fresh` must be in the order of plan.rows. With three places and place 1 from the journal,
    // the result is fresh[0], the journal's row, fresh[1]. Too few fresh rows make at() throw
    // instead of reading past the end.
    for (const auto& e : earlier_)
        out.push_back(e ? *e : std::move(fresh.at(next++)));
    return out;
}

bool RowPlan::finish(std::string& why)
{
    // A run without a journal has nothing to write and succeeds, with `why` untouched.
    return !journal_ || journal_->finish(why);
}

} // namespace tarvelon::lab
