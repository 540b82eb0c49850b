// The rows' text, CSV and JSON, and the one column definition they share
// (columns() below).
#include "lab/results.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace tarvelon::lab {
namespace {

// Channels in reading order; the buffer holds them blue, green, red.
constexpr struct {
    // The label in metrics_text's channel list; `column` below is the key that the CSV, the JSON
    // and metrics_json_fields share.
    const char* name;
    const char* column;
    // The place in channel_mse. metrics_text closes its bracket at index 0, so the entry with
    // index 0 has to stay last.
    std::size_t index;
} channels[] = {{"red", "psnr_red", 2}, {"green", "psnr_green", 1}, {"blue", "psnr_blue", 0}};

// Gives plain decimal notation, so fixed(2.5, 4) is "2.5000". The buffer takes 63 characters and
// snprintf cuts off the rest, which leaves ample room for values of ordinary size. Values that can
// be infinite go through text_number instead.
std::string fixed(double v, int decimals)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// columns() fills this by position in braces, so the order of the members matters: a new one goes
// at the end with a default, or each push_back has to change.
struct Column {
    const char* name;    // in the CSV and the JSON; nullptr for the table's own
    std::string text;    // for the CSV, and the table unless `shown` says otherwise
    std::string json;    // for the JSON
    const char* heading; // in the table; nullptr for the files' only
    int width;           // in the table; negative: aligned left
    bool butteraugli = false; // in the table only when asked for
    // Unset means that the table falls back to `text`. A set but empty string is different: the
    // cell then stays blank.
    std::optional<std::string> shown{}; // for the table and the report's page: fewer decimals
};

// Keeps the table of columns and metrics_text at the same four decimals.
std::string butteraugli_text(double v)
{
    return fixed(v, 4);
}

// The columns of a row, in the CSV's and the JSON's order. A new column is one
// push_back here, in its place: the table, the CSV, the JSON and the report's
// page all follow (docs/lab.md lists them).
std::vector<Column> columns(const PairReport& r)
{
    // An empty error is what marks a row that ran. For a failed row the measured values turn into
    // empty text and JSON null, while the picture, the size and the setting are still written.
    const bool ok = r.error.empty();
    // A null codec marks a row of the scheme itself, so r.codec may be followed only where this is
    // false.
    const bool scheme = r.codec == nullptr;
    // A value of a row that ran; in a codec's row the scheme's own values are
    // empty, and the other way round.
    auto num = [&](double v, int d, bool applies = true) {
        return ok && applies ? text_number(v, d) : std::string();
    };
    // The CSV's decimals, and the fewer that the table and the page show.
    auto nums = [&](double v, int d, int shown, bool applies = true) {
        // When the value does not apply, the second part is a set optional holding an empty
        // string, so the table shows a blank. For 38.4567 with 3 and 2 decimals the pair is
        // "38.457" and "38.46".
        return std::pair{num(v, d, applies), std::optional(num(v, shown, applies))};
    };
    // null has two sources here: a value that does not apply, and json_number's answer to one that
    // is not finite. An infinite PSNR therefore reads "inf" in the CSV and null in the JSON.
    auto jnum = [&](double v, bool applies = true) {
        return ok && applies ? json_number(v) : std::string("null");
    };
    // Whole numbers are written exactly, without a detour through double, which holds integers
    // exactly only up to 2 to the power 53.
    auto uint = [&](std::uint64_t v, bool applies = true) {
        return ok && applies ? std::to_string(v) : std::string();
    };
    auto juint = [&](std::uint64_t v, bool applies = true) {
        return ok && applies ? std::to_string(v) : std::string("null");
    };
    const auto& ba = r.full.butteraugli;
    // Both flags must be tested before the optionals are dereferenced; a row can run and still
    // lack these two metrics.
    const bool has_ba = ok && ba.has_value();
    const bool has_ssim = ok && r.full.ssim;
    const std::string codec = scheme ? "scheme" : r.codec->name;
    std::vector<Column> c;
    c.push_back({"picture", r.picture, json_string(r.picture), "picture", -26});
    c.push_back({"width", std::to_string(r.width), std::to_string(r.width), nullptr, 0});
    c.push_back({"height", std::to_string(r.height), std::to_string(r.height), nullptr, 0});
    // With no name this column is skipped by the CSV and the JSON, so its empty json text is not
    // written. The files carry the codec, quality and factor separately instead.
    c.push_back({nullptr, setting_name(r), {}, "setting", -10});
    c.push_back({"codec", codec, json_string(codec), nullptr, 0});
    // Quality, factor and weight depend on the kind of row and not on `ok`, so a failed row still
    // tells which setting failed.
    c.push_back({"quality", scheme ? "" : std::to_string(r.quality),
                 scheme ? "null" : std::to_string(r.quality), nullptr, 0});
    c.push_back({"factor", scheme ? std::to_string(r.factor) : "",
                 scheme ? std::to_string(r.factor) : "null", nullptr, 0});
    // table_row looks for this column by its name to place the failure message, so renaming or
    // moving it changes how failed rows look.
    c.push_back({"weight", scheme ? std::to_string(r.weight) : "",
                 scheme ? std::to_string(r.weight) : "null", "weight", 6});
    c.push_back({"max", uint(r.bounds.max, scheme), juint(r.bounds.max, scheme), nullptr, 0});
    c.push_back({"min", uint(r.bounds.min, scheme), juint(r.bounds.min, scheme), nullptr, 0});
    c.push_back({"range", uint(r.range, scheme), juint(r.range, scheme), "range", 11});
    auto [db, db_shown] = nums(psnr(r.full.mse), 3, 2);
    c.push_back({"psnr", db, jnum(psnr(r.full.mse)), "PSNR", 6, false, db_shown});
    for (const auto& ch : channels) {
        // The loop runs red, green, blue while the index runs 2, 1, 0, which turns the buffer's
        // order into the reading order.
        const double p = psnr(r.full.channel_mse[ch.index]);
        auto [text, shown] = nums(p, 3, 2);
        c.push_back({ch.column, text, jnum(p), nullptr, 0, false, shown});
    }
    auto [mse, mse_shown] = nums(r.full.mse, 4, 2);
    c.push_back({"mse", mse, jnum(r.full.mse), nullptr, 0, false, mse_shown});
    c.push_back({"max_error", uint(static_cast<std::uint64_t>(r.full.max_error)),
                 juint(static_cast<std::uint64_t>(r.full.max_error)), nullptr, 0});
    // A missing SSIM passes a set, empty `shown`, and so leaves the cell blank. A value of
    // 0.987654 gives "0.98765" in the CSV and "0.9877" in the table.
    c.push_back({"ssim", has_ssim ? fixed(*r.full.ssim, 5) : std::string(),
                 has_ssim ? json_number(*r.full.ssim) : std::string("null"), "SSIM", 6, false,
                 has_ssim ? fixed(*r.full.ssim, 4) : std::string()});
    c.push_back({"butteraugli", has_ba ? butteraugli_text(ba->max) : std::string(),
                 has_ba ? json_number(ba->max) : std::string("null"), "butteraugli", 11, true,
                 has_ba ? fixed(ba->max, 3) : std::string()});
    c.push_back({"butteraugli_3norm", has_ba ? butteraugli_text(ba->norm3) : std::string(),
                 has_ba ? json_number(ba->norm3) : std::string("null"), "3-norm", 7, true,
                 has_ba ? fixed(ba->norm3, 3) : std::string()});
    // No `shown` is given, so the table prints the same four decimals as the CSV.
    c.push_back({"entropy", num(r.entropy, 4, scheme), jnum(r.entropy, scheme), "entropy", 7});
    auto [rate, rate_shown] = nums(r.rate, 4, 3);
    c.push_back({"rate_bpp", rate, jnum(r.rate), "rate", 7, false, rate_shown});
    // Every rate is a file's size now: the scheme's is its coded form's.
    const char* kind = "measured";
    // A constant, written for failed rows as well.
    c.push_back({"rate_kind", kind, json_string(kind), "rate_kind", -9});
    c.push_back({"bytes", uint(r.bytes), juint(r.bytes), "bytes", 9});
    auto [tr, tr_shown] = nums(r.transform_psnr, 3, 2, scheme);
    c.push_back({"psnr_transform", tr, jnum(r.transform_psnr, scheme), "PSNR-tr", 7, false,
                 tr_shown});
    // The CSV text is the bare message, since csv_row does the quoting; the JSON text has to be
    // complete here, because json_array copies it as it is.
    c.push_back({"error", r.error, ok ? std::string("null") : json_string(r.error), nullptr, 0});
    auto [est, est_shown] = nums(r.entropy_rate, 4, 3, scheme);
    c.push_back({"entropy_bpp", est, jnum(r.entropy_rate, scheme), nullptr, 0, false, est_shown});
    return c;
}

// Pads but does not cut: pad("ab", 4) is "  ab", pad("ab", -4) is "ab  ", and a longer text pushes
// the rest of its line to the right. The width counts bytes, so a UTF-8 letter of two bytes counts
// as two.
std::string pad(const std::string& s, int width)
{
    const auto w = static_cast<std::size_t>(width < 0 ? -width : width);
    // Also keeps the unsigned subtraction below from wrapping round to a huge length.
    if (s.size() >= w)
        return s;
    return width < 0 ? s + std::string(w - s.size(), ' ') : std::string(w - s.size(), ' ') + s;
}

} // namespace

std::string text_number(double v, int decimals)
{
    return std::isinf(v) ? std::string("inf") : fixed(v, decimals);
}

// JSON has no way to write infinity or NaN, hence null. Seventeen significant digits are enough to
// read the same double back, at the price of forms such as 0.10000000000000001 for 0.1.
std::string json_number(double v)
{
    if (!std::isfinite(v))
        return "null";
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Quotes a field only where a comma, a quote or a line break would be misread, and doubles the
// quotes inside: the text a"b becomes "a""b".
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
    std::string out = "\"";
    // The type must be unsigned: with a signed char the bytes of UTF-8 text would be negative,
    // fall below 0x20 and be escaped. As it is, they pass through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string setting_name(const PairReport& r)
{
    return r.codec ? std::string(r.codec->name) + " q" + std::to_string(r.quality)
                   : "scheme s" + std::to_string(r.factor);
}

// For a scheme row it reads like "a.png at factor 8: " and the error; a codec's row names the
// setting instead.
std::string failure_line(const PairReport& r)
{
    return r.picture + (r.codec ? " with " + setting_name(r) : " at factor " + std::to_string(r.factor)) +
           ": " + r.error;
}

// The labels are filled up to 16 characters, the same as in run_text, which places this block in
// the middle of its own lines.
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
    // Three cases: a value is printed, a metric that was asked for but has no value gets a line
    // saying so, and one not asked for leaves no line at all.
    if (m.butteraugli)
        t += "Butteraugli     " + butteraugli_text(m.butteraugli->max) + " (3-norm " +
             butteraugli_text(m.butteraugli->norm3) + ")\n";
    else if (m.butteraugli_asked)
        t += "Butteraugli     not reported (smaller than 8 x 8)\n";
    return t;
}

// Returns bare members, with no braces and no comma at either end; run_json adds those around it.
std::string metrics_json_fields(const Metrics& m)
{
    std::string j;
    // True only for an error of exactly zero. It tells identical pictures apart in the JSON, where
    // an infinite PSNR is null.
    j += "\"identical\": " + std::string(m.mse == 0 ? "true" : "false");
    j += ", \"psnr\": " + json_number(psnr(m.mse));
    for (const auto& ch : channels)
        j += ", \"" + std::string(ch.column) + "\": " + json_number(psnr(m.channel_mse[ch.index]));
    j += ", \"mse\": " + json_number(m.mse);
    j += ", \"max_error\": " + std::to_string(m.max_error);
    j += ", \"ssim\": " + (m.ssim ? json_number(*m.ssim) : std::string("null"));
    j += ", \"butteraugli\": " + (m.butteraugli ? json_number(m.butteraugli->max) : std::string("null"));
    j += ", \"butteraugli_3norm\": " +
         (m.butteraugli ? json_number(m.butteraugli->norm3) : std::string("null"));
    return j;
}

// Reads the scheme's fields without looking at `codec` or `error`, so it is meant for a scheme row
// that ran.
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
    return t;
}

// Writes its members by hand and not from columns(), so a new column does not appear here by
// itself.
std::string run_json(const PairReport& r)
{
    std::string j = "{";
    j += "\"picture\": " + json_string(r.picture);
    j += ", \"width\": " + std::to_string(r.width) + ", \"height\": " + std::to_string(r.height);
    j += ", \"factor\": " + std::to_string(r.factor) + ", \"weight\": " + std::to_string(r.weight);
    j += ", \"max\": " + std::to_string(r.bounds.max) + ", \"min\": " + std::to_string(r.bounds.min);
    j += ", \"range\": " + std::to_string(r.range);
    j += ", " + metrics_json_fields(r.full);
    j += ", \"entropy\": " + json_number(r.entropy) + ", \"rate_bpp\": " + json_number(r.rate);
    j += ", \"rate_kind\": \"measured\", \"bytes\": " + std::to_string(r.bytes);
    j += ", \"entropy_bpp\": " + json_number(r.entropy_rate);
    j += ", \"psnr_transform\": " + json_number(r.transform_psnr);
    // Needed beside psnr_transform, whose null alone does not say that the value was infinite.
    j += ", \"transform_identical\": " + std::string(std::isinf(r.transform_psnr) ? "true" : "false");
    return j + "}\n";
}

std::string table_header(bool butteraugli)
{
    std::string line;
    // The set of columns does not depend on the row, so an empty report is enough to get the
    // headings. The filter must stay the same as in table_row, or headings and cells drift apart.
    for (const auto& c : columns(PairReport{}))
        if (c.heading && (butteraugli || !c.butteraugli)) {
            if (!line.empty())
                line += ' ';
            line += pad(c.heading, c.width);
        }
    return line + "\n";
}

std::string table_row(const PairReport& r, bool butteraugli)
{
    std::string line;
    for (const auto& c : columns(r)) {
        if (!c.heading || (c.butteraugli && !butteraugli))
            continue;
        if (!line.empty())
            line += ' ';
        line += pad(c.shown.value_or(c.text), c.width);
        // The test for a null name comes first because the setting column has a heading but no
        // name, and a std::string must not be built from a null pointer.
        if (!r.error.empty() && c.name && std::string(c.name) == "weight") {
            line += "  failed: " + r.error; // the measured columns would be empty
            break;
        }
    }
    // Left-aligned and blank cells at the end of the row leave spaces behind.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\n";
}

std::string csv_header()
{
    std::string h;
    for (const auto& c : columns(PairReport{})) {
        if (!c.name)
            continue;
        // An empty string is a good enough sign of the first column here, as the names are not
        // empty.
        if (!h.empty())
            h += ',';
        h += c.name;
    }
    return h + "\n";
}

// Gives one entry for each name in csv_header, in the same order and with no quoting or padding;
// the Butteraugli columns are included whether asked for or not.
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
    // A flag and not line.empty(), because the first field may itself be empty and its comma would
    // then be lost, shifting the row by one column.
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

std::string json_array(const std::vector<PairReport>& rows)
{
    std::string j = "[\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        j += "  {";
        bool first = true;
        for (const auto& c : columns(rows[i])) {
            if (!c.name)
                continue;
            j += first ? "\"" : ", \"";
            j += c.name;
            j += "\": ";
            // Already finished JSON, quotes included, so it must not be escaped again.
            j += c.json;
            first = false;
        }
        // JSON allows no comma after the last element: with two rows, the first ends in a comma
        // and the second does not. No rows give just the two brackets.
        j += i + 1 < rows.size() ? "},\n" : "}\n";
    }
    return j + "]\n";
}

} // namespace tarvelon::lab
