// The rows' text, CSV and JSON, and the one column definition they share
// (columns() below).
#include "lab/results/results.hpp"
#include "lab/json/parse.hpp"
#include "lab/metrics/msssim.hpp"
#include "lab/metrics/colour/ycbcr_psnr.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace tarvelon::lab {
namespace {

// Channels in reading order; the buffer holds them blue, green, red.
constexpr struct {
    const char* name;
    const char* column;
    std::size_t index;
} channels[] = {{"red", "psnr_red", 2}, {"green", "psnr_green", 1}, {"blue", "psnr_blue", 0}};

std::string fixed(double v, int decimals)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

struct Column {
    const char* name;    // in the CSV and the JSON; nullptr for the table's own
    std::string text;    // for the CSV, and the table unless `shown` says otherwise
    std::string json;    // for the JSON
    const char* heading; // in the table; nullptr for the files' only
    int width;           // in the table, at least; negative: aligned left
    bool butteraugli = false; // in the table only when asked for
    std::optional<std::string> shown{}; // for the table and the report's page: fewer decimals
    // A time or a speed: the only values that differ from one run to the
    // next (timing_columns() names them, for comparing rows without them).
    bool timing = false;
};

std::string butteraugli_text(double v)
{
    return fixed(v, 4);
}

// The columns of a row, in the CSV's and the JSON's order. A new column is one
// push_back here, in its place: the table, the CSV, the JSON and the report's
// page all follow (docs/lab.md lists them).
std::vector<Column> columns(const PairReport& r)
{
    const bool ok = r.error.empty();
    const bool scheme = r.codec == nullptr;
    // A value of a row that ran; in a codec's row the scheme's own values are
    // empty, and the other way round.
    auto num = [&](double v, int d, bool applies = true) {
        return ok && applies ? text_number(v, d) : std::string();
    };
    // The CSV's decimals, and the fewer that the table and the page show.
    auto nums = [&](double v, int d, int shown, bool applies = true) {
        return std::pair{num(v, d, applies), std::optional(num(v, shown, applies))};
    };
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
    const bool has_ba = ok && ba.has_value();
    const bool has_ssim = ok && r.full.ssim;
    const std::string codec = scheme ? "scheme" : r.codec->name;
    const bool quality = !scheme && r.codec->takes_qualities;
    std::vector<Column> c;
    c.push_back({"picture", r.picture, json_string(r.picture), "picture", -26});
    c.push_back({"width", std::to_string(r.width), std::to_string(r.width), nullptr, 0});
    c.push_back({"height", std::to_string(r.height), std::to_string(r.height), nullptr, 0});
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
    c.push_back({"max_error", uint(static_cast<std::uint64_t>(r.full.max_error)),
                 juint(static_cast<std::uint64_t>(r.full.max_error)), nullptr, 0});
    c.push_back({"ssim", has_ssim ? fixed(*r.full.ssim, 5) : std::string(),
                 has_ssim ? json_number(*r.full.ssim) : std::string("null"), "SSIM", 6, false,
                 has_ssim ? fixed(*r.full.ssim, 4) : std::string()});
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
    c.push_back({"options", r.options, scheme ? std::string("null") : json_string(r.options), nullptr, 0});
    c.push_back({"note", r.note, json_string(r.note), nullptr, 0});
    const auto& ms = r.full.msssim;
    const bool has_ms = ok && ms.has_value();
    auto [msv, msv_shown] = nums(has_ms ? *ms : 0, 6, 4, has_ms);
    c.push_back({"msssim", msv, jnum(has_ms ? *ms : 0, has_ms), "MS-SSIM", 7, false, msv_shown});
    const double ms_db = has_ms ? msssim_db(*ms) : 0;
    auto [msdb, msdb_shown] = nums(ms_db, 3, 2, has_ms);
    c.push_back({"msssim_db", msdb, jnum(ms_db, has_ms), "MS-dB", 6, false, msdb_shown});
    const Speed& sp = r.speed;
    const double enc_mpx = megapixels_per_second(r.width, r.height, sp.encode_ms);
    const double dec_mpx = megapixels_per_second(r.width, r.height, sp.decode_ms);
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
        c.push_back({t.name, text, jnum(t.value), t.heading, 8, false, text_shown, true});
    }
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
    const struct {
        const char *name, *heading;
        double value;
    } planes[] = {{"psnr_y", "PSNR-Y", has_yuv ? psnr((*yuv)[0]) : 0},
                  {"psnr_cb", nullptr, has_yuv ? psnr((*yuv)[1]) : 0},
                  {"psnr_cr", nullptr, has_yuv ? psnr((*yuv)[2]) : 0},
                  {"psnr_yuv", "PSNR-YUV", has_yuv ? psnr_yuv(*yuv) : 0}};
    for (const auto& p : planes) {
        auto [text, shown] = nums(p.value, 3, 2, has_yuv);
        c.push_back({p.name, text, jnum(p.value, has_yuv), p.heading, 6, false, shown});
    }
    const auto& de = r.full.ciede2000;
    const bool has_de = ok && de.has_value();
    auto [dev, de_shown] = nums(has_de ? *de : 0, 4, 3, has_de);
    c.push_back({"ciede2000", dev, jnum(has_de ? *de : 0, has_de), "dE00", 6, false, de_shown});
    c.push_back({"generation", std::to_string(r.generation), std::to_string(r.generation), nullptr, 0});
    return c;
}

std::string pad(const std::string& s, int width)
{
    const auto w = static_cast<std::size_t>(width < 0 ? -width : width);
    if (s.size() >= w)
        return s;
    return width < 0 ? s + std::string(w - s.size(), ' ') : std::string(w - s.size(), ' ') + s;
}

} // namespace

std::string text_number(double v, int decimals)
{
    // A PSNR of identical pictures is `inf`, as documented; a NaN is no
    // number, an empty cell.
    if (std::isnan(v))
        return {};
    return std::isinf(v) ? std::string("inf") : fixed(v, decimals);
}

std::string json_number(double v)
{
    return json::write(json::Json(v));
}

std::string csv_field(const std::string& s)
{
    if (s.find_first_of(",\"\n\r") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string json_string(const std::string& s)
{
    return json::write(json::Json(s));
}

std::string setting_name(const PairReport& r)
{
    if (!r.target.empty() && r.codec) {
        // A target's row names its target; one no quality reached, no quality.
        std::string kept = codecs::setting_text(*r.codec, r.quality, r.options);
        if (const auto none = kept.find(" q-1"); none != std::string::npos)
            kept.erase(none, 4);
        return kept + " for " + r.target;
    }
    return r.codec ? codecs::setting_text(*r.codec, r.quality, r.options) : "scheme s" + std::to_string(r.factor);
}

std::string generation_suffix(std::uint32_t generation)
{
    return generation == 1 ? std::string() : ", generation " + std::to_string(generation);
}

std::optional<double> column_number(const PairReport& r, const std::string& column)
{
    for (const auto& c : columns(r))
        if (c.name && column == c.name) {
            if (c.json == "null" || c.json.empty() || c.json[0] == '"')
                return std::nullopt;
            return std::strtod(c.json.c_str(), nullptr);
        }
    return std::nullopt;
}

std::string failure_line(const PairReport& r)
{
    return r.picture + (r.codec ? " with " + setting_name(r) : " at factor " + std::to_string(r.factor)) +
           generation_suffix(r.generation) + ": " + r.error;
}

std::string metrics_text(const Metrics& m)
{
    std::string t;
    t += "PSNR            " + text_number(psnr(m.mse), 3) + " dB";
    t += " (";
    for (const auto& ch : channels) {
        t += std::string(ch.name) + " " + text_number(psnr(m.channel_mse[ch.index]), 3);
        t += ch.index == 0 ? ")\n" : ", ";
    }
    t += "MSE             " + fixed(m.mse, 4) + "\n";
    t += "max abs error   " + std::to_string(m.max_error) + "\n";
    t += "SSIM            " + (m.ssim ? fixed(*m.ssim, 5) : std::string("not reported (smaller than 11 x 11)")) + "\n";
    if (m.msssim)
        t += "MS-SSIM         " + fixed(*m.msssim, 6) + " (" + text_number(msssim_db(*m.msssim), 3) + " dB)\n";
    else if (m.msssim_asked)
        t += "MS-SSIM         not reported (" + m.msssim_none + ")\n";
    if (m.butteraugli)
        t += "Butteraugli (max)    " + butteraugli_text(m.butteraugli->max) + "\nButteraugli (3-norm) " +
             butteraugli_text(m.butteraugli->norm3) + "\n";
    else if (m.butteraugli_asked)
        t += "Butteraugli     not reported (smaller than 8 x 8)\n";
    if (m.ssimulacra2)
        t += "SSIMULACRA 2    " + fixed(*m.ssimulacra2, 4) + "\n";
    else if (m.ssimulacra2_asked)
        t += "SSIMULACRA 2    not reported (" + m.ssimulacra2_none + ")\n";
    if (m.ycbcr_mse) {
        const auto& e = *m.ycbcr_mse;
        t += "PSNR YCbCr      " + text_number(psnr_yuv(e), 3) + " dB as 6:1:1 (Y " + text_number(psnr(e[0]), 3) +
             ", Cb " + text_number(psnr(e[1]), 3) + ", Cr " + text_number(psnr(e[2]), 3) + ")\n";
    }
    if (m.ciede2000)
        t += "CIEDE2000       " + fixed(*m.ciede2000, 4) + " (mean Delta E 2000)\n";
    return t;
}

namespace {

json::Json optional_number(const std::optional<double>& v)
{
    return v ? json::Json(*v) : json::Json(nullptr);
}

json::Json metrics_object(const Metrics& m)
{
    json::Json j = json::Json::object();
    j["identical"] = m.mse == 0;
    j["psnr"] = psnr(m.mse);
    for (const auto& ch : channels)
        j[ch.column] = psnr(m.channel_mse[ch.index]);
    j["mse"] = m.mse;
    j["max_error"] = m.max_error;
    j["ssim"] = optional_number(m.ssim);
    j["butteraugli"] = optional_number(m.butteraugli ? std::optional(m.butteraugli->max) : std::nullopt);
    j["butteraugli_3norm"] = optional_number(m.butteraugli ? std::optional(m.butteraugli->norm3) : std::nullopt);
    j["msssim"] = optional_number(m.msssim);
    j["msssim_db"] = optional_number(m.msssim ? std::optional(msssim_db(*m.msssim)) : std::nullopt);
    j["ssimulacra2"] = optional_number(m.ssimulacra2);
    const auto plane = [&](std::size_t p) {
        return optional_number(m.ycbcr_mse ? std::optional(psnr((*m.ycbcr_mse)[p])) : std::nullopt);
    };
    j["psnr_y"] = plane(0);
    j["psnr_cb"] = plane(1);
    j["psnr_cr"] = plane(2);
    j["psnr_yuv"] = optional_number(m.ycbcr_mse ? std::optional(psnr_yuv(*m.ycbcr_mse)) : std::nullopt);
    j["ciede2000"] = optional_number(m.ciede2000);
    return j;
}

} // namespace

std::string metrics_json_fields(const Metrics& m)
{
    const std::string object = json::write(metrics_object(m));
    return object.substr(1, object.size() - 2);
}

std::string metrics_json(const Metrics& m, std::uint32_t width, std::uint32_t height)
{
    json::Json j = {{"width", width}, {"height", height}};
    j.update(metrics_object(m));
    return json::write(j) + "\n";
}

std::string run_text(const PairReport& r)
{
    std::string t;
    t += "picture         " + r.picture + "\n";
    t += "size            " + std::to_string(r.width) + " x " + std::to_string(r.height) + "\n";
    t += "factor          " + std::to_string(r.factor) + " (weight " + std::to_string(r.weight) + ")\n";
    t += "coded max       " + std::to_string(r.bounds.max) + "\n";
    t += "coded min       " + std::to_string(r.bounds.min) + "\n";
    t += "range           " + std::to_string(r.range) + "\n";
    t += metrics_text(r.full);
    t += "level entropy   " + fixed(r.entropy, 4) + " bits per value\n";
    t += "rate            " + fixed(r.rate, 4) + " bits per pixel (the coded form as a file, " +
         std::to_string(r.bytes) + " bytes)\n";
    t += "order-0 rate    " + fixed(r.entropy_rate, 4) + " bits per pixel (estimated from the entropy)\n";
    t += "stage split     transform alone " + text_number(r.transform_psnr, 3) +
         " dB, with the quantiser " + text_number(psnr(r.full.mse), 3) + " dB\n";
    t += "encode          " + fixed(r.speed.encode_ms, 3) + " ms (" +
         fixed(megapixels_per_second(r.width, r.height, r.speed.encode_ms), 1) + " MP/s)\n";
    t += "decode          " + fixed(r.speed.decode_ms, 3) + " ms (" +
         fixed(megapixels_per_second(r.width, r.height, r.speed.decode_ms), 1) + " MP/s)\n";
    return t;
}

std::string run_json(const PairReport& r)
{
    json::Json j = {{"picture", r.picture}, {"width", r.width},   {"height", r.height},
                    {"factor", r.factor},   {"weight", r.weight}, {"max", r.bounds.max},
                    {"min", r.bounds.min},  {"range", r.range}};
    j.update(metrics_object(r.full));
    j["entropy"] = r.entropy;
    j["rate_bpp"] = r.rate;
    j["rate_kind"] = "measured";
    j["bytes"] = r.bytes;
    j["entropy_bpp"] = r.entropy_rate;
    j["psnr_transform"] = r.transform_psnr;
    j["transform_identical"] = std::isinf(r.transform_psnr);
    j["encode_ms"] = r.speed.encode_ms;
    j["decode_ms"] = r.speed.decode_ms;
    j["encode_mpx_s"] = megapixels_per_second(r.width, r.height, r.speed.encode_ms);
    j["decode_mpx_s"] = megapixels_per_second(r.width, r.height, r.speed.decode_ms);
    return json::write(j) + "\n";
}

namespace {

std::string elide_middle(const std::string& s, std::size_t most)
{
    if (s.size() <= most)
        return s;
    const std::size_t head = (most - 3) / 2;
    std::string out = s.substr(0, head);
    out.append("...").append(s, s.size() - (most - 3 - head));
    return out;
}

} // namespace

std::string table(const std::vector<PairReport>& rows, bool butteraugli)
{
    // The table's cells, the header first; a failed row's end after its
    // weight, where its error follows instead of the measured columns.
    std::vector<std::vector<std::string>> cells(1);
    std::vector<int> widths;
    for (const auto& c : columns(PairReport{}))
        if (c.heading && (butteraugli || !c.butteraugli)) {
            cells[0].push_back(c.heading);
            widths.push_back(c.width);
        }
    for (const auto& r : rows) {
        std::vector<std::string> line;
        for (const auto& c : columns(r)) {
            if (!c.heading || (c.butteraugli && !butteraugli))
                continue;
            std::string shown = c.shown.value_or(c.text);
            line.push_back(std::string(c.name ? c.name : "") == "picture" ? elide_middle(shown, widest_picture)
                                                                            : shown);
            if (!r.error.empty() && c.name && std::string(c.name) == "weight")
                break;
        }
        cells.push_back(std::move(line));
    }
    // Each column as wide as its widest cell, so that long names keep the
    // columns in line.
    for (const auto& line : cells)
        for (std::size_t i = 0; i < line.size(); ++i) {
            const int w = static_cast<int>(line[i].size());
            if (w > std::abs(widths[i]))
                widths[i] = widths[i] < 0 ? -w : w;
        }
    std::string out;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        std::string line;
        for (std::size_t i = 0; i < cells[k].size(); ++i) {
            if (i)
                line += ' ';
            line += pad(cells[k][i], widths[i]);
        }
        if (k > 0 && !rows[k - 1].error.empty())
            line += "  failed: " + rows[k - 1].error; // the measured columns would be empty
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::vector<std::string> timing_columns()
{
    std::vector<std::string> names;
    for (const auto& c : columns(PairReport{}))
        if (c.timing)
            names.emplace_back(c.name);
    return names;
}

std::string csv_header()
{
    std::string h;
    for (const auto& c : columns(PairReport{})) {
        if (!c.name)
            continue;
        if (!h.empty())
            h += ',';
        h += c.name;
    }
    return h + "\n";
}

std::string column_title(const std::string& name)
{
    for (const auto& c : columns(PairReport{}))
        if (c.name && c.name == name && c.heading && std::string(c.heading).find(' ') != std::string::npos)
            return name + ": " + c.heading;
    return name;
}

std::vector<std::string> shown_fields(const PairReport& r)
{
    std::vector<std::string> fields;
    for (const auto& c : columns(r))
        if (c.name)
            fields.push_back(c.shown.value_or(c.text));
    return fields;
}

std::string csv_row(const PairReport& r)
{
    std::string line;
    bool first = true;
    for (const auto& c : columns(r)) {
        if (!c.name)
            continue;
        if (!first)
            line += ',';
        line += csv_field(c.text);
        first = false;
    }
    return line + "\n";
}

json::Json rows_value(const std::vector<PairReport>& rows)
{
    json::Json all = json::Json::array();
    for (const auto& r : rows) {
        json::Json row = json::Json::object();
        for (const auto& c : columns(r)) {
            if (!c.name)
                continue;
            // Each column's value is the library's JSON (json_number,
            // json_string), taken back whole.
            if (json::parse(c.json, row[c.name]))
                row[c.name] = nullptr;
        }
        all.push_back(std::move(row));
    }
    return all;
}

std::string json_array(const std::vector<PairReport>& rows)
{
    json::Style style;
    style.lined_depth = 0;
    style.indent = "  ";
    return json::write(rows_value(rows), style) + "\n";
}

} // namespace tarvelon::lab
