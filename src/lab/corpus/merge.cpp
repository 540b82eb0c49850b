/*
 * Puts the rows of several result files back into the order of the run they were split from.
 * merge_parts() reads the files first; plan_of_parts() then checks their headers against the first
 * one's and rebuilds the sweep's settings from it. planned_pairs() turns those settings into a
 * list of pair names, and a row's place in that list, found by name, is its place in the merged
 * run. Rows stay pointers into the files read until overlaps and gaps are dealt with, and are
 * converted last.
 */
#include "lab/corpus/merge.hpp"

#include "lab/codecs/registry.hpp"
#include "lab/corpus/journal.hpp"
#include "lab/corpus/row_plan.hpp"
#include "lab/factors.hpp"
#include "lab/results/read/row_record.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace tarvelon::lab {
namespace {

using results::Record;
using results::Value;

// "a, b, c and 4 more".
std::string some(const std::vector<std::string>& names)
{
    // Five names give "a, b, c and 2 more"; three or fewer are listed whole, and an empty list
    // gives an empty text.
    constexpr std::size_t shown = 3;
    std::string s;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i)
        s += (i ? ", " : "") + names[i];
    if (names.size() > shown)
        s += " and " + std::to_string(names.size() - shown) + " more";
    return s;
}

// The run's pairs in its order, from what the parts' headers record.
bool plan_of_parts(const std::vector<results::Results>& read, const std::vector<std::string>& parts,
                   MergedRun& m, std::vector<std::string>& pairs, std::string& why)
{
    // Needs at least one part, each with its `lab` set: merge_parts() turns away anything else
    // before it calls this.
    m.header = *read.front().lab;
    // Parts of one split: N alike (the rows then decide whether all K are there).
    auto parts_of = [&](std::size_t i) {
        const Value* s = read[i].lab->find("shard");
        const std::string k_n = s ? s->text : std::string();
        // For "2/8" this is "8". Without a slash find() gives npos, and npos + 1 wraps round to 0,
        // so the text comes back whole: empty for a part that has no shard field.
        return k_n.substr(k_n.find('/') + 1);
    };
    auto split = [&](std::size_t i) {
        return parts_of(i).empty() ? std::string("unsharded") : "shards of " + parts_of(i);
    };
    // Checked on its own, as the header comparison below leaves the shard out.
    for (std::size_t i = 1; i < read.size(); ++i)
        if (parts_of(i) != parts_of(0)) {
            why = parts[i] + ": a part of another split than " + parts[0] + " (" + split(i) + " and " + split(0) +
                  ")";
            return false;
        }
    for (std::size_t i = 1; i < read.size(); ++i)
        if (const auto diff = header_difference(*read[i].lab, m.header, {"shard"})) {
            why = parts[i] + ": not a part of the run of " + parts[0] + ": " + *diff;
            return false;
        }

    // The run's plan, from what the header records.
    auto field = [&](const char* name) -> const Value* { return m.header.find(name); };
    // These point into m.header, which must not change while they are in use.
    const Value* pictures = field("pictures");
    const Value* factors = field("factors");
    const Value* codecs = field("codecs");
    const Value* butteraugli = field("butteraugli");
    const Value* coder = field("scheme_coder");
    const auto names = pictures ? results::strings(*pictures) : std::nullopt;
    const auto settings = codecs ? results::strings(*codecs) : std::nullopt;
    if (!names || !factors || !settings || !butteraugli || !coder) {
        why = parts[0] + ": the header does not record the run's pictures, factors, codecs, scheme coder "
                         "and butteraugli";
        return false;
    }
    m.pictures = *names;
    m.codecs = *settings;
    m.butteraugli = butteraugli->text == "true";
    SweepPlan& plan = m.plan;
    std::string bad;
    const auto coded = parse_coder_settings(coder->text, bad);
    if (!coded) {
        why = parts[0] + ": the header's scheme coder " + coder->text + ": " + bad;
        return false;
    }
    plan.coder = *coded;
    // sweep_header() writes null for a run without factors. That passes the test for presence
    // above, but leaves m.factors empty and plan.factors as SweepPlan sets it up.
    if (factors->kind == Value::Kind::string) {
        m.factors = factors->text;
        const auto list = parse_factors(factors->text);
        if (!list) {
            why = parts[0] + ": the header's factors are not a list of factors";
            return false;
        }
        plan.factors = *list;
    }
    for (const auto& text : m.codecs) {
        const auto s = codecs::parse_setting(text, bad);
        if (!s) {
            why = parts[0] + ": the header's codec " + text + ": " + bad;
            return false;
        }
        plan.codecs.push_back(*s);
    }
    // Absent when the run had no later generations; the plan's own default then stands. The range
    // is tested before the cast, so that the cast sees just values an unsigned can hold; 2.5 is
    // refused because it casts to 2.
    if (const Value* g = field("generations")) {
        const auto n = results::number(*g);
        if (!n || *n < 1 || *n > max_generations || *n != static_cast<unsigned>(*n)) {
            why = parts[0] + ": the header's generations " + g->text + " is not a count from 1 to " +
                  std::to_string(max_generations);
            return false;
        }
        plan.generations = static_cast<unsigned>(*n);
    }
    if (const Value* list = field("metrics")) {
        const auto set = parse_metric_set(list->text, bad);
        if (!set) {
            why = parts[0] + ": the header's metrics " + list->text + ": " + bad;
            return false;
        }
        plan.metrics = *set;
    }
    // Set after the metrics above, whose assignment replaces the whole set and would undo it.
    plan.metrics.butteraugli = m.butteraugli;
    pairs = planned_pairs(m.pictures, plan);
    return true;
}

// The run's header that JSON results record in their "lab" object, read as
// a journal's header line is; nothing when they record none. (Its text is
// one line, as the reader gives a nested value.)
std::optional<Record> run_header(const results::Results& json)
{
    const Value* run = json.lab ? json.lab->find("run") : nullptr;
    if (!run || run->kind != Value::Kind::object)
        return std::nullopt;
    auto read = results::parse_json_lines(run->text + "\n", "");
    auto* header = std::get_if<results::Results>(&read);
    // Rows here would mean that the object was taken for a row and not for a header.
    return header && header->rows.empty() ? header->lab : std::nullopt;
}

} // namespace

RunHeader whole_run_header(const MergedRun& m)
{
    // The parts' record of the files: the merge need not have the pictures.
    const results::Value* files = m.header.find("picture_files");
    // The nullopt in the shard's place makes this the header of the whole run. The files' text
    // goes in as recorded, already JSON, with "[]" when the parts have none.
    return sweep_header("sweep", m.pictures, files ? files->text : "[]", m.factors, m.codecs, m.plan.coder,
                        m.butteraugli, std::nullopt, m.plan.generations, metric_set_key(m.plan.metrics));
}

std::optional<MergedRun> merge_parts(const std::vector<std::string>& parts, bool allow_missing,
                                     std::string& why, int& status)
{
    // Stands for every refusal below that does not set it; it becomes 3 for a file error that has
    // no line, and 0 at the very end.
    status = 2;
    std::vector<results::Results> read;
    for (const auto& p : parts) {
        // The run's arguments decide its order and its missing pairs: a
        // journal's header records them, and so does the "lab" object of the
        // sweep's JSON results. A CSV records none.
        const std::string joins =
            ": merge joins the journals (--journal) or JSON results (--json) of a run's shards";
        if (std::string_view(p).ends_with(".csv")) {
            why = p + ": CSV results do not record the run's arguments" + joins;
            return std::nullopt;
        }
        const bool json = std::string_view(p).ends_with(".json");
        auto r = results::read_file(p, json ? results::Format::json : results::Format::json_lines);
        if (const auto* e = std::get_if<results::Error>(&r)) {
            why = e->message();
            status = e->line ? 2 : 3;
            return std::nullopt;
        }
        auto& res = std::get<results::Results>(r);
        // Swaps the results' own "lab" for the run header nested in it, so that both formats have
        // the header in the same field from here on.
        if (json)
            res.lab = run_header(res);
        // plan_of_parts() dereferences `lab` without a test and relies on this one.
        if (!res.lab) {
            why = p + (json ? ": JSON results that do not record the run's arguments (no \"run\" in their "
                              "\"lab\", as an older sweep's)"
                            : ": not a journal (no header line)") +
                  joins;
            return std::nullopt;
        }
        read.push_back(std::move(res));
    }
    // Must come before plan_of_parts(), which takes read.front().
    if (read.empty()) {
        why = "no parts to merge";
        return std::nullopt;
    }
    MergedRun m;
    std::vector<std::string> pairs;
    if (!plan_of_parts(read, parts, m, pairs, why))
        return std::nullopt;
    m.planned = pairs.size();
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        index.emplace(pairs[i], i);

    // Every part's rows in their places; a pair twice is an overlap.
    std::vector<std::optional<std::pair<std::size_t, const Record*>>> at(pairs.size());
    std::vector<std::string> twice;
    // `at` holds addresses of rows inside `read`, so `read` must neither grow nor be moved from
    // until the rows are converted.
    for (std::size_t p = 0; p < read.size(); ++p)
        for (const Record& rec : read[p].rows) {
            const std::string name = pair_name(rec);
            const auto i = index.find(name);
            if (i == index.end()) {
                why = parts[p] + ":" + std::to_string(rec.line) + ": " + name + " is not a row of the run";
                return std::nullopt;
            }
            // The first part to fill a place keeps it. The search goes on after an overlap so that
            // the message can count them all; a pair repeated within one part is caught as well,
            // with that part named twice.
            if (at[i->second])
                twice.push_back(name + " (" + parts[at[i->second]->first] + " and " + parts[p] + ")");
            else
                at[i->second] = std::pair{p, &rec};
        }
    if (!twice.empty()) {
        why = "pairs in two parts: " + some(twice);
        return std::nullopt;
    }
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (!at[i])
            missing.push_back(pairs[i]);
    if (!missing.empty() && !allow_missing) {
        why = std::to_string(missing.size()) + " of the run's " + std::to_string(pairs.size()) +
              " pairs in no part: " + some(missing) + " (--allow-missing merges the others)";
        return std::nullopt;
    }
    // Walks the plan, not the parts, and so gives the run's order whatever order the parts were
    // named in. `rows` and `indices` grow together: with place 2 of 4 empty, `indices` is 0, 1, 3
    // while `planned` stays 4.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!at[i])
            continue;
        std::string bad;
        auto row = row_from_json(*at[i]->second, bad);
        if (!row) {
            why = parts[at[i]->first] + ":" + std::to_string(at[i]->second->line) + ": " + bad;
            return std::nullopt;
        }
        m.rows.push_back(std::move(*row));
        m.indices.push_back(i);
    }
    status = 0;
    return m;
}

} // namespace tarvelon::lab
