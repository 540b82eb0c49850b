/*
 * Turns one report row into its list of columns, each with its text for the CSV, its JSON and,
 * where needed, a shorter text for the table. A few small lambdas at the top decide between a
 * value and an empty cell, from whether the row ran and whether the value applies to its kind; the
 * pushes below go through them or make the same test themselves. No push depends on the row, so
 * each row yields the same columns in the same order, and a header built from any row fits all the
 * others.
 */
#include "lab/results/columns.hpp"

#include "lab/metrics/colour/ycbcr_psnr.hpp"
#include "lab/metrics/msssim.hpp"
#include "lab/results/results.hpp"

#include <cmath>

namespace tarvelon::lab::results_columns {

// The columns of a row, in the CSV's and the JSON's order. A new column is one
// push_back here, in its place: the table, the CSV, the JSON and the report's
// page all follow (docs/lab.md lists them).
std::vector<Column> columns(const PairReport& r)
{
    // Values that were measured hang on this flag. The picture, size, setting, options, note,
    // target and generation do not, so a failed row can still be identified.
    const bool ok = r.error.empty();
    const bool scheme = r.codec == nullptr;
    // A value of a row that ran; in a codec's row the scheme's own values are
    // empty, and the other way round.
    auto num = [&](double v, int d, bool applies = true) {
        return ok && applies ? text_number(v, d) : std::string();
    };
    // The CSV's decimals, and the fewer that the table and the page show.
    auto nums = [&](double v, int d, int shown, bool applies = true) {
        // Both texts are empty when the value does not apply, and the second is still a set
        // optional, so the table shows a blank and does not fall back to `text`. 0.98765 with 4
        // and 2 decimals gives "0.9877" and "0.99".
        return std::pair{num(v, d, applies), std::optional(num(v, shown, applies))};
    };
    // Gives null for a value that does not apply; the CSV's counterpart is an empty field.
    auto jnum = [&](double v, bool applies = true) {
        return ok && applies ? json_number(v) : std::string("null");
    };
    auto uint = [&](std::uint64_t v, bool applies = true) {
        return ok && applies ? std::to_string(v) : std::string();
    };
    auto juint = [&](std::uint64_t v, bool applies = true) {
        return ok && applies ? std::to_string(v) : std::string("null");
    };
    const auto& ba = r.full.butteraugli;
    // Each optional metric gets a flag like this one, which must be tested before the value is
    // dereferenced.
    const bool has_ba = ok && ba.has_value();
    const bool has_ssim = ok && r.full.ssim;
    const std::string codec = scheme ? "scheme" : r.codec->name;
    // The order matters: `scheme` is true when the codec pointer is null, and the short circuit
    // then keeps it from being followed.
    const bool quality = !scheme && r.codec->takes_qualities;
    std::vector<Column> c;
    c.push_back({"picture", r.picture, json_string(r.picture), "picture", -26});
    c.push_back({"width", std::to_string(r.width), std::to_string(r.width), nullptr, 0});
    c.push_back({"height", std::to_string(r.height), std::to_string(r.height), nullptr, 0});
    // Has a heading but no name, so it is for the table alone; the files get the generation as a
    // column of its own near the end.
    c.push_back({nullptr, setting_name(r) + generation_suffix(r.generation), {}, "setting", -10});
    c.push_back({"codec", codec, json_string(codec), nullptr, 0});
    // A target no quality reached has none (-1).
    const bool has_quality = quality && r.quality >= 0;
    c.push_back({"quality", has_quality ? std::to_string(r.quality) : "",
                 has_quality ? std::to_string(r.quality) : "null", nullptr, 0});
    c.push_back({"factor", scheme ? std::to_string(r.factor) : "",
                 scheme ? std::to_string(r.factor) : "null", nullptr, 0});
    c.push_back({"weight", scheme ? std::to_string(r.weight) : "",
                 scheme ? std::to_string(r.weight) : "null", "weight", 6});
    c.push_back({"max", uint(r.bounds.max, scheme), juint(r.bounds.max, scheme), nullptr, 0});
    c.push_back({"min", uint(r.bounds.min, scheme), juint(r.bounds.min, scheme), nullptr, 0});
    c.push_back({"range", uint(r.range, scheme), juint(r.range, scheme), "range", 11});
    auto [db, db_shown] = nums(psnr(r.full.mse), 3, 2);
    c.push_back({"psnr", db, jnum(psnr(r.full.mse)), "PSNR", 6, false, db_shown});
    for (const auto& ch : channels) {
        const double p = psnr(r.full.channel_mse[ch.index]);
        auto [text, shown] = nums(p, 3, 2);
        c.push_back({ch.column, text, jnum(p), nullptr, 0, false, shown});
    }
    auto [mse, mse_shown] = nums(r.full.mse, 4, 2);
    c.push_back({"mse", mse, jnum(r.full.mse), nullptr, 0, false, mse_shown});
    // The cast is there for the lambdas, which take an unsigned 64-bit number; a negative error
    // would come out as a huge one.
    c.push_back({"max_error", uint(static_cast<std::uint64_t>(r.full.max_error)),
                 juint(static_cast<std::uint64_t>(r.full.max_error)), nullptr, 0});
    c.push_back({"ssim", has_ssim ? fixed(*r.full.ssim, 5) : std::string(),
                 has_ssim ? json_number(*r.full.ssim) : std::string("null"), "SSIM", 6, false,
                 has_ssim ? fixed(*r.full.ssim, 4) : std::string()});
    // The width is only a minimum: this heading has 17 characters against a width of 11.
    c.push_back({"butteraugli", has_ba ? butteraugli_text(ba->max) : std::string(),
                 has_ba ? json_number(ba->max) : std::string("null"), "Butteraugli (max)", 11, true,
                 has_ba ? fixed(ba->max, 3) : std::string()});
    c.push_back({"butteraugli_3norm", has_ba ? butteraugli_text(ba->norm3) : std::string(),
                 has_ba ? json_number(ba->norm3) : std::string("null"), "Butteraugli (3-norm)", 7, true,
                 has_ba ? fixed(ba->norm3, 3) : std::string()});
    c.push_back({"entropy", num(r.entropy, 4, scheme), jnum(r.entropy, scheme), "entropy", 7});
    auto [rate, rate_shown] = nums(r.rate, 4, 3);
    c.push_back({"rate_bpp", rate, jnum(r.rate), "rate", 7, false, rate_shown});
    // Every rate is a file's size now: the scheme's is its coded form's.
    const char* kind = "measured";
    c.push_back({"rate_kind", kind, json_string(kind), "rate_kind", -9});
    c.push_back({"bytes", uint(r.bytes), juint(r.bytes), "bytes", 9});
    auto [tr, tr_shown] = nums(r.transform_psnr, 3, 2, scheme);
    c.push_back({"psnr_transform", tr, jnum(r.transform_psnr, scheme), "PSNR-tr", 7, false,
                 tr_shown});
    c.push_back({"error", r.error, ok ? std::string("null") : json_string(r.error), nullptr, 0});
    auto [est, est_shown] = nums(r.entropy_rate, 4, 3, scheme);
    c.push_back({"entropy_bpp", est, jnum(r.entropy_rate, scheme), nullptr, 0, false, est_shown});
    // A scheme row has null here, whereas a codec without options has an empty string, so the JSON
    // keeps the two apart.
    c.push_back({"options", r.options, scheme ? std::string("null") : json_string(r.options), nullptr, 0});
    // Not null when there is no note, but an empty string.
    c.push_back({"note", r.note, json_string(r.note), nullptr, 0});
    const auto& ms = r.full.msssim;
    const bool has_ms = ok && ms.has_value();
    // The 0 only avoids reading an empty optional. has_ms is passed along as well, so the cell is
    // left empty and the 0 is not written; the metrics below use the same pattern.
    auto [msv, msv_shown] = nums(has_ms ? *ms : 0, 6, 4, has_ms);
    c.push_back({"msssim", msv, jnum(has_ms ? *ms : 0, has_ms), "MS-SSIM", 7, false, msv_shown});
    const double ms_db = has_ms ? msssim_db(*ms) : 0;
    auto [msdb, msdb_shown] = nums(ms_db, 3, 2, has_ms);
    c.push_back({"msssim_db", msdb, jnum(ms_db, has_ms), "MS-dB", 6, false, msdb_shown});
    const Speed& sp = r.speed;
    // Worked out for failed rows too, but nums and jnum drop the result there.
    const double enc_mpx = megapixels_per_second(r.width, r.height, sp.encode_ms);
    const double dec_mpx = megapixels_per_second(r.width, r.height, sp.decode_ms);
    // The times keep two decimals in the table and the speeds one: 12.3456 shows as "12.35" for a
    // time and "12.3" for a speed, with "12.346" in the CSV for both.
    const struct {
        const char *name, *heading;
        double value;
        int shown;
    } timings[] = {{"encode_ms", "enc-ms", sp.encode_ms, 2},
                   {"decode_ms", "dec-ms", sp.decode_ms, 2},
                   {"encode_mpx_s", "enc-MP/s", enc_mpx, 1},
                   {"decode_mpx_s", "dec-MP/s", dec_mpx, 1}};
    for (const auto& t : timings) {
        auto [text, text_shown] = nums(t.value, 3, t.shown);
        // The last argument sets `timing`, which lets a comparison of two runs leave these columns
        // out.
        c.push_back({t.name, text, jnum(t.value), t.heading, 8, false, text_shown, true});
    }
    // An empty target means that the row was not aimed at one. The target is written even if the
    // row failed, but its gap needs both a target and a row that ran.
    const bool targeted = !r.target.empty();
    c.push_back({"target", r.target, targeted ? json_string(r.target) : std::string("null"), nullptr, 0});
    auto [gap, gap_shown] = nums(r.target_gap, 4, 3, targeted);
    c.push_back({"target_gap", gap, jnum(r.target_gap, targeted), nullptr, 0, false, gap_shown});
    // Today's metrics, after the columns that stored files hold already.
    const auto& s2 = r.full.ssimulacra2;
    const bool has_s2 = ok && s2.has_value();
    auto [s2v, s2_shown] = nums(has_s2 ? *s2 : 0, 4, 2, has_s2);
    c.push_back({"ssimulacra2", s2v, jnum(has_s2 ? *s2 : 0, has_s2), "SSIMU2", 6, false, s2_shown});
    const auto& yuv = r.full.ycbcr_mse;
    const bool has_yuv = ok && yuv.has_value();
    // The planes without a heading go to the files only. The combined value needs the pixel count
    // beside the three errors, so it is computed by psnr_yuv and not averaged here.
    const struct {
        const char *name, *heading;
        double value;
    } planes[] = {{"psnr_y", "PSNR-Y", has_yuv ? psnr((*yuv)[0]) : 0},
                  {"psnr_cb", nullptr, has_yuv ? psnr((*yuv)[1]) : 0},
                  {"psnr_cr", nullptr, has_yuv ? psnr((*yuv)[2]) : 0},
                  {"psnr_yuv", "PSNR-YUV", has_yuv ? psnr_yuv(*yuv, r.full.pixels) : 0}};
    for (const auto& p : planes) {
        auto [text, shown] = nums(p.value, 3, 2, has_yuv);
        c.push_back({p.name, text, jnum(p.value, has_yuv), p.heading, 6, false, shown});
    }
    const auto& de = r.full.ciede2000;
    const bool has_de = ok && de.has_value();
    auto [dev, de_shown] = nums(has_de ? *de : 0, 4, 3, has_de);
    c.push_back({"ciede2000", dev, jnum(has_de ? *de : 0, has_de), "dE00", 6, false, de_shown});
    c.push_back({"generation", std::to_string(r.generation), std::to_string(r.generation), nullptr, 0});
    // Written as the number 1 or 0 in the JSON too, not as true or false.
    c.push_back({"cached", r.cached ? "1" : "0", r.cached ? "1" : "0", nullptr, 0});
    return c;
}

} // namespace tarvelon::lab::results_columns
