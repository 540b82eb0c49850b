// The rows' text, CSV and JSON, from the one column definition they share
// (columns.hpp).
#include "lab/results/results.hpp"
#include "lab/results/columns.hpp"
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

using results_columns::butteraugli_text;
using results_columns::channels;
using results_columns::Column;
using results_columns::columns;
using results_columns::fixed;

// The sign of `width` gives the side: pad("ab", 4) is "  ab", pad("ab", -4) is "ab  ". Text
// already that wide comes back whole, never cut. Widths count bytes.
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

// JSON has no infinity, so the PSNR of identical pictures is written as null.
std::string json_number(double v)
{
    return json::write(json::Json(v));
}

// Quotes the field only where it needs it, doubling the quotes inside: a"b,c becomes "a""b,c".
// '\r' is on the list because a bare one at the end of a row's last field would be read back as
// part of the line end.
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
        // setting_text writes the quality -1 as " q-1", four characters, which are cut out here:
        // "jpeg q-1" becomes "jpeg" before the target is added.
        if (const auto none = kept.find(" q-1"); none != std::string::npos)
            kept.erase(none, 4);
        return kept + " for " + r.target;
    }
    return r.codec ? codecs::setting_text(*r.codec, r.quality, r.options) : "scheme s" + std::to_string(r.factor);
}

// The first generation adds nothing, so a row of a single pass keeps its plain name; 2 gives ",
// generation 2".
std::string generation_suffix(std::uint32_t generation)
{
    return generation == 1 ? std::string() : ", generation " + std::to_string(generation);
}

// Reads the number back from the column's JSON text, so it is the value the JSON file holds. A
// null, an empty text, a string or an unknown column gives nullopt, and so does an infinite PSNR,
// which is null there.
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

// Names the pair just as pair_name does for a PairReport, then adds the error; a change to either
// wording has to be made in both.
std::string failure_line(const PairReport& r)
{
    return r.picture + (r.codec ? " with " + setting_name(r) : " at factor " + std::to_string(r.factor)) +
           generation_suffix(r.generation) + ": " + r.error;
}

// An optional metric has three outcomes: its value, "not reported" with a reason when it was asked
// for but has none, and no line at all when it was not asked for.
std::string metrics_text(const Metrics& m)
{
    std::string t;
    t += "PSNR            " + text_number(psnr(m.mse), 3) + " dB";
    t += " (";
    for (const auto& ch : channels) {
        t += std::string(ch.name) + " " + text_number(psnr(m.channel_mse[ch.index]), 3);
        // The bracket closes at the channel with index 0, so that one has to come last in
        // `channels`; the others are followed by a comma.
        t += ch.index == 0 ? ")\n" : ", ";
    }
    t += "MSE             " + fixed(m.mse, 4) + "\n";
    t += "max abs error   " + std::to_string(m.max_error) + "\n";
    if (m.ssim_asked)
        t += "SSIM            " + (m.ssim ? fixed(*m.ssim, 5) : std::string("not reported (smaller than 11 x 11)")) +
             "\n";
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
    // The weighted figure needs m.pixels as well, so whoever fills ycbcr_mse has to set both, as
    // row_from_json does.
    if (m.ycbcr_mse) {
        const auto& e = *m.ycbcr_mse;
        t += "PSNR YCbCr      " + text_number(psnr_yuv(e, m.pixels), 3) + " dB as 6:1:1 (Y " + text_number(psnr(e[0]), 3) +
             ", Cb " + text_number(psnr(e[1]), 3) + ", Cr " + text_number(psnr(e[2]), 3) + ")\n";
    }
    if (m.ciede2000)
        t += "CIEDE2000       " + fixed(*m.ciede2000, 4) + " (mean Delta E 2000)\n";
    return t;
}

namespace {

// Null rather than a missing key, so the object has the same keys whatever was measured.
json::Json optional_number(const std::optional<double>& v)
{
    return v ? json::Json(*v) : json::Json(nullptr);
}

json::Json metrics_object(const Metrics& m)
{
    json::Json j = json::Json::object();
    // Tells identical pictures apart in so many words, since their infinite PSNR becomes a null
    // like that of a metric without a value.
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
    // The planes are Y, Cb and Cr in that order, the order in which row_from_json fills them.
    const auto plane = [&](std::size_t p) {
        return optional_number(m.ycbcr_mse ? std::optional(psnr((*m.ycbcr_mse)[p])) : std::nullopt);
    };
    j["psnr_y"] = plane(0);
    j["psnr_cb"] = plane(1);
    j["psnr_cr"] = plane(2);
    j["psnr_yuv"] = optional_number(m.ycbcr_mse ? std::optional(psnr_yuv(*m.ycbcr_mse, m.pixels)) : std::nullopt);
    j["ciede2000"] = optional_number(m.ciede2000);
    return j;
}

} // namespace

std::string metrics_json_fields(const Metrics& m)
{
    const std::string object = json::write(metrics_object(m));
    // Drops the outer braces, the first and last characters, so that a caller can set the fields
    // inside an object of its own. This relies on json::write adding nothing after the closing
    // brace.
    return object.substr(1, object.size() - 2);
}

std::string metrics_json(const Metrics& m, std::uint32_t width, std::uint32_t height)
{
    json::Json j = {{"width", width}, {"height", height}};
    // The size stands in the object before the merge, and no metric key is named width or height,
    // so nothing is overwritten.
    j.update(metrics_object(m));
    return json::write(j) + "\n";
}

// Reads the scheme's fields (factor, weight, bounds, entropy) without looking at r.codec or
// r.error, so it suits a scheme row that succeeded.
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
    // Compares the error of the transform by itself with that of the whole coder; the gap between
    // the two figures is what the quantiser costs.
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
    // An infinite PSNR is lost as null in the line above; this flag keeps its meaning, that the
    // transform gave the picture back.
    j["transform_identical"] = std::isinf(r.transform_psnr);
    j["encode_ms"] = r.speed.encode_ms;
    j["decode_ms"] = r.speed.decode_ms;
    j["encode_mpx_s"] = megapixels_per_second(r.width, r.height, r.speed.encode_ms);
    j["decode_mpx_s"] = megapixels_per_second(r.width, r.height, r.speed.decode_ms);
    return json::write(j) + "\n";
}

namespace {

// Shortens to exactly `most` bytes, keeping both ends, with the odd byte going to the tail: 12
// letters a to l at most 10 become "abc...ijkl", 3 + 3 + 4. `most` must be at least 3, or the
// unsigned subtraction wraps.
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

// Collects all the cells, then settles the widths, then prints, because a column's width depends
// on its widest cell in any row. A default PairReport supplies the headings.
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
            // The same choice of columns as for the header; cell i of a row and widths[i] belong
            // together only while the two tests agree.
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
        // cells[0] is the header, so line k shows rows[k - 1].
        if (k > 0 && !rows[k - 1].error.empty())
            line += "  failed: " + rows[k - 1].error; // the measured columns would be empty
        // Padding of a last flush-left cell, or empty cells at the end, would leave blanks there.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

// The names come from the column definition, with a default row standing for any. A column marked
// as timing must have a name, since it is used here without a test.
std::vector<std::string> timing_columns()
{
    std::vector<std::string> names;
    for (const auto& c : columns(PairReport{}))
        if (c.timing)
            names.emplace_back(c.name);
    return names;
}

// Skips nameless columns just as csv_row does, which keeps names and fields in step. Names are
// written without csv_field, so none may hold a comma, a quote or a line end.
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

// A heading is added only when it has a space in it, that is, more than one word; a one-word
// heading, or a name no column has, gives the name alone.
std::string column_title(const std::string& name)
{
    for (const auto& c : columns(PairReport{}))
        if (c.name && c.name == name && c.heading && std::string(c.heading).find(' ') != std::string::npos)
            return name + ": " + c.heading;
    return name;
}

// One field for each name in csv_header, in the same order, but as the table would show it and
// without CSV quoting.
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
    // A flag, where csv_header can test for an empty line: a first field may itself be empty, and
    // its comma would then be lost.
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

// Every named column gets its key in every row, null where its text does not parse, so all the
// rows share the same columns, as same_columns demands on reading.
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
    return json_array_text(rows_value(rows));
}

// row_json cuts a row out of this text to serve as one line, and parse_json_lines splits at line
// ends, so the style must not break a line inside a row.
std::string json_array_text(const json::Json& rows)
{
    json::Style style;
    style.lined_depth = 0;
    style.indent = "  ";
    return json::write(rows, style) + "\n";
}

} // namespace tarvelon::lab
