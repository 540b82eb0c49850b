/*
 * Turns the text of quality targets into values tied to one fixed table of kinds, and judges
 * whether a row came near enough to one. parse_targets looks the name up among the kinds that
 * target_kinds offers, which are those whose column is in the CSV header, then checks each value
 * against the kind's range. target_of reads one target back from its text, and within_tolerance
 * applies the kind's tolerance to a gap. Each Target they make points into the table, so two
 * targets are of one kind exactly when their pointers are equal.
 */
#include "lab/results/target_kinds.hpp"

#include "lab/results/results.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tarvelon::lab {

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// Every kind a target may name, whether or not this lab's rows have its
// column (the metrics added over time: a kind is offered once its column is
// among the rows').
const std::vector<TargetKind>& known_kinds()
{
    // name, column, rises, lowest, highest, above lowest, needs Butteraugli,
    // tolerance, relative: 5 % of a rate or a distance, a quarter of a dB,
    // half a hundredth of SSIM, a point of SSIMULACRA 2.
    static const std::vector<TargetKind> k{
        {"bpp", "rate_bpp", true, 0, unbounded, true, false, 0.05, true},
        {"psnr", "psnr", true, 0, unbounded, false, false, 0.25, false},
        {"psnr_red", "psnr_red", true, 0, unbounded, false, false, 0.25, false},
        {"psnr_green", "psnr_green", true, 0, unbounded, false, false, 0.25, false},
        {"psnr_blue", "psnr_blue", true, 0, unbounded, false, false, 0.25, false},
        {"psnr_y", "psnr_y", true, 0, unbounded, false, false, 0.25, false},
        {"psnr_yuv", "psnr_yuv", true, 0, unbounded, false, false, 0.25, false},
        {"mse", "mse", false, 0, 255.0 * 255.0, false, false, 0.05, true},
        {"ssim", "ssim", true, -1, 1, false, false, 0.005, false},
        {"msssim", "msssim", true, -1, 1, false, false, 0.005, false},
        {"msssim_db", "msssim_db", true, 0, unbounded, false, false, 0.25, false},
        {"ssimulacra2", "ssimulacra2", true, -unbounded, 100, false, false, 1, false},
        {"ciede2000", "ciede2000", false, 0, unbounded, false, false, 0.05, true},
        {"butteraugli", "butteraugli", false, 0, unbounded, false, true, 0.05, true},
        {"butteraugli_3norm", "butteraugli_3norm", false, 0, unbounded, false, true, 0.05, true},
    };
    // Built on the first call and constant from then on: the pointers that Target and target_kinds
    // hand out stay good until the program ends.
    return k;
}

// Tells an open end by its infinity. The highest is tested first, so a kind may have one infinite
// end but not two: with both, the text would print an infinite lowest.
std::string range_text(const TargetKind& k)
{
    const auto n = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return std::string(b);
    };
    if (std::isinf(k.highest))
        return std::string(k.name) + (k.above_lowest ? " is above " : " is at least ") + n(k.lowest);
    if (std::isinf(k.lowest))
        return std::string(k.name) + " is at most " + n(k.highest);
    return std::string(k.name) + " lies from " + n(k.lowest) + " to " + n(k.highest);
}

} // namespace

std::vector<const TargetKind*> target_kinds()
{
    // The rows' columns, each between commas.
    std::string header = csv_header();
    // Overwrites the last character, so the header must end in one that belongs to no name, such
    // as its line end. With the comma put in front, the first and last columns can be found like
    // the others.
    header.back() = ',';
    header.insert(header.begin(), ',');
    std::vector<const TargetKind*> offered;
    for (const TargetKind& k : known_kinds()) {
        // The commas on both sides make the match whole: ",psnr," is not found inside ",psnr_y,",
        // where a bare "psnr" would be.
        std::string column(1, ',');
        column.append(k.column).append(1, ',');
        if (header.find(column) != std::string::npos)
            offered.push_back(&k);
    }
    return offered;
}

std::optional<std::vector<Target>> parse_targets(const std::string& text, bool butteraugli, std::string& why)
{
    // Without a "=", eq is npos and the name is the whole text, so an unknown word is refused for
    // its kind before its missing value is looked at.
    const std::size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const TargetKind* kind = nullptr;
    std::string names;
    for (const TargetKind* k : target_kinds()) {
        names += (names.empty() ? "" : ", ") + std::string(k->name);
        if (name == k->name && (butteraugli || !k->needs_butteraugli))
            kind = k;
    }
    if (!kind) {
        const bool needs = name.rfind("butteraugli", 0) == 0 && !butteraugli;
        why = "'" + text + "': " +
              (needs ? name + " is measured only with --butteraugli"
                     : "'" + name + "' is not bpp nor a metric the run computes (" + names + ")");
        return std::nullopt;
    }
    if (eq == std::string::npos || eq + 1 == text.size()) {
        why = "'" + text + "' gives no value: give KIND=V1,V2,..., e.g. bpp=0.5,1";
        return std::nullopt;
    }
    std::vector<Target> out;
    std::size_t from = eq + 1;
    // The test is <= so that a trailing comma counts as an empty value: in "bpp=1," (6 characters)
    // from becomes 6, one more turn runs, and the empty item is refused. In "bpp=1" from becomes 6
    // past a size of 5, and the loop ends.
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string v = text.substr(from, comma - from);
        char* end = nullptr;
        const double value = v.empty() ? 0 : std::strtod(v.c_str(), &end);
        // strtod must have used the item to its end, which refuses "0.5x". It also accepts "inf"
        // and "nan", and gives infinity for "1e999"; isfinite refuses these.
        if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(value)) {
            why = "'" + text + "': '" + v + "' is not a number";
            return std::nullopt;
        }
        // Both ends count as inside unless above_lowest is set: mse=0 passes, bpp=0 does not.
        const bool inside = value >= kind->lowest && value <= kind->highest &&
                            !(kind->above_lowest && value == kind->lowest);
        if (!inside) {
            why = "'" + text + "': " + v + " is out of range: " + range_text(*kind);
            return std::nullopt;
        }
        // Keeps the value as it was typed: "bpp=0.50,1" gives the texts "bpp=0.50" and "bpp=1".
        out.push_back({kind, value, name + "=" + v});
        from = comma + 1;
    }
    return out;
}

bool repeats_a_target(const std::vector<Target>& targets, std::string& why)
{
    if (targets.empty())
        return false;
    // Checks the last target alone, so a caller has to ask after each one it appends; a repeat
    // further back goes unseen.
    const Target& t = targets.back();
    const auto same = std::find_if(targets.begin(), targets.end() - 1, [&](const Target& had) {
        return had.kind == t.kind && had.value == t.value;
    });
    if (same == targets.end() - 1)
        return false;
    why = t.text + " is given twice" + (same->text == t.text ? "" : " (as " + same->text + ")") +
          ": give each target once";
    return true;
}

std::optional<Target> target_of(const std::string& text)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    // Searches the whole table, not just the kinds offered, so a target is recognised whether or
    // not the rows have its column.
    for (const TargetKind& k : known_kinds())
        if (text.compare(0, eq, k.name) == 0 && eq == std::string(k.name).size()) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str() + eq + 1, &end);
            if (end == text.c_str() + eq + 1)
                return std::nullopt;
            return Target{&k, v, text};
        }
    return std::nullopt;
}

bool within_tolerance(const Target& t, double gap)
{
    // For bpp=0.5 the allowed gap is 0.05 * 0.5 = 0.025; for psnr=40 it is 0.25 whatever the
    // target. A relative kind aimed at 0 allows no gap at all.
    const double allowed = t.kind->relative ? t.kind->tolerance * std::abs(t.value) : t.kind->tolerance;
    // The factor just above 1 lets a gap that sits on the limit pass when rounding has pushed it
    // slightly over.
    return std::abs(gap) <= allowed * (1 + 1e-9);
}

} // namespace tarvelon::lab
