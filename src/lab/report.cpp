/*
 * Runs the scheme on one picture at one factor and turns the outcome into text, CSV or JSON.
 * evaluate() fills a PairReport; when the scheme fails it stops early, with the fields that
 * identify the row and the error text. columns() and table_row() take a non-empty error as the
 * sign that the measured fields hold nothing. The CSV and the JSON array get their fields from
 * columns(), while the table and the single-run forms spell out their own layout.
 */
#include "lab/report.hpp"

#include <cmath>
#include <cstdio>

namespace tarvelon::lab {
namespace {

// Channels in reading order; the buffer holds them blue, green, red.
constexpr struct {
    const char* name;
    const char* column;
    // Place in channel_mse. Blue, at 0, has to stay the last entry, because metrics_text() closes
    // its bracket when it meets index 0.
    std::size_t index;
} channels[] = {{"red", "psnr_red", 2}, {"green", "psnr_green", 1}, {"blue", "psnr_blue", 0}};

std::string fixed(double v, int decimals)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a,"b" becomes "a,""b""".
std::string csv_field(const std::string& s)
{
    if (s.find_first_of(",\"\n\r") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

struct Column {
    const char* name;
    std::string text;  // for the table and the CSV
    std::string json;  // for the JSON
};

// Names and order do not depend on the row, which lets csv_header() call this on an empty report
// and still line up with csv_row().
std::vector<Column> columns(const PairReport& r)
{
    const bool ok = r.error.empty();
    // These four blank out the measured values of a failed row, as an empty text or a JSON null,
    // because the zeros left in the report would read as measurements.
    auto num = [&](double v, int d) { return ok ? text_number(v, d) : std::string(); };
    auto jnum = [&](double v) { return ok ? json_number(v) : std::string("null"); };
    auto uint = [&](std::uint64_t v) { return ok ? std::to_string(v) : std::string(); };
    auto juint = [&](std::uint64_t v) { return ok ? std::to_string(v) : std::string("null"); };
    std::vector<Column> c;
    c.push_back({"picture", r.picture, json_string(r.picture)});
    c.push_back({"width", std::to_string(r.width), std::to_string(r.width)});
    c.push_back({"height", std::to_string(r.height), std::to_string(r.height)});
    c.push_back({"factor", std::to_string(r.factor), std::to_string(r.factor)});
    c.push_back({"weight", std::to_string(r.weight), std::to_string(r.weight)});
    c.push_back({"max", uint(r.bounds.max), juint(r.bounds.max)});
    c.push_back({"min", uint(r.bounds.min), juint(r.bounds.min)});
    c.push_back({"range", uint(r.range), juint(r.range)});
    c.push_back({"psnr", num(psnr(r.full.mse), 3), jnum(psnr(r.full.mse))});
    for (const auto& ch : channels) {
        const double p = psnr(r.full.channel_mse[ch.index]);
        c.push_back({ch.column, num(p, 3), jnum(p)});
    }
    c.push_back({"mse", num(r.full.mse, 4), jnum(r.full.mse)});
    c.push_back({"max_error", uint(static_cast<std::uint64_t>(r.full.max_error)),
                 juint(static_cast<std::uint64_t>(r.full.max_error))});
    // The SSIM can be absent on a row that ran, so it is read only behind this test.
    const bool has_ssim = ok && r.full.ssim;
    c.push_back({"ssim", has_ssim ? fixed(*r.full.ssim, 5) : std::string(),
                 has_ssim ? json_number(*r.full.ssim) : std::string("null")});
    c.push_back({"entropy", num(r.entropy, 4), jnum(r.entropy)});
    c.push_back({"rate_bpp", num(r.rate, 4), jnum(r.rate)});
    c.push_back({"psnr_transform", num(r.transform_psnr, 3), jnum(r.transform_psnr)});
    c.push_back({"error", r.error, ok ? std::string("null") : json_string(r.error)});
    return c;
}

} // namespace

std::string text_number(double v, int decimals)
{
    return std::isinf(v) ? std::string("inf") : fixed(v, decimals);
}

// Seventeen significant digits are enough for a double to be read back exactly: 0.1 is written
// 0.10000000000000001. JSON has no spelling for infinity or NaN, hence the null.
std::string json_number(double v)
{
    if (!std::isfinite(v))
        return "null";
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    // Unsigned, because a byte of 0x80 and up, as in UTF-8 names, would be negative where char is
    // signed and be taken for a control character below.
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

PairReport evaluate(const std::string& name, const imageio::Picture& pic, std::uint16_t s,
                    imageio::Picture* reconstruction)
{
    PairReport r;
    r.picture = name;
    r.width = pic.width;
    r.height = pic.height;
    r.factor = s;
    SchemeRun run = run_scheme(pic.bytes, pic.width, pic.height, s);
    // Set before the error is looked at, so that a failed row still shows its weight.
    r.weight = run.weight;
    if (run.error != Error::none) {
        r.error = run.error == Error::zero_weight
                      ? "factor " + std::to_string(s) + " has weight 0: its coded form cannot be decoded"
                      : describe(run.error);
        return r;
    }
    r.bounds = run.bounds;
    r.range = run.range;
    r.full = measure(pic.bytes, run.reconstruction, pic.width, pic.height);
    // Measured against the same original but without the quantiser, so the gap between this and
    // the full PSNR is what the quantiser costs.
    r.transform_psnr =
        psnr(measure(pic.bytes, run.transform_only, pic.width, pic.height).mse);
    r.entropy = entropy(run.levels);
    r.rate = rate_bpp(run, pic.width, pic.height);
    // Reached only when the scheme ran, so after a failure the caller's picture is as it was. The
    // bytes are moved out, which is why this follows the measuring; the header is the source
    // picture's.
    if (reconstruction) {
        reconstruction->width = pic.width;
        reconstruction->height = pic.height;
        reconstruction->bytes = std::move(run.reconstruction);
        reconstruction->bmp_header = pic.bmp_header;
    }
    return r;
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
    return t;
}

// Gives fields without braces or a leading comma, for the caller to place inside an object.
// Identical pictures have an infinite PSNR, written as null, and the first field explains that
// null.
std::string metrics_json_fields(const Metrics& m)
{
    std::string j;
    j += "\"identical\": " + std::string(m.mse == 0 ? "true" : "false");
    j += ", \"psnr\": " + json_number(psnr(m.mse));
    for (const auto& ch : channels)
        j += ", \"" + std::string(ch.column) + "\": " + json_number(psnr(m.channel_mse[ch.index]));
    j += ", \"mse\": " + json_number(m.mse);
    j += ", \"max_error\": " + std::to_string(m.max_error);
    j += ", \"ssim\": " + (m.ssim ? json_number(*m.ssim) : std::string("null"));
    return j;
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
    t += "estimated rate  " + fixed(r.rate, 4) + " bits per pixel\n";
    t += "stage split     transform alone " + text_number(r.transform_psnr, 3) +
         " dB, with the quantiser " + text_number(psnr(r.full.mse), 3) + " dB\n";
    return t;
}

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
    j += ", \"psnr_transform\": " + json_number(r.transform_psnr);
    // A null PSNR does not say why it is null; this says that it was infinite.
    j += ", \"transform_identical\": " + std::string(std::isinf(r.transform_psnr) ? "true" : "false");
    return j + "}\n";
}

// The spacing repeats the widths in table_row()'s format, 26, 6, 6, 11, 8, 8, 7, 8 and 6 with a
// space between, so the two have to change together.
std::string table_header()
{
    return "picture                    factor weight       range     PSNR  PSNR-tr    SSIM  entropy   rate\n";
}

std::string table_row(const PairReport& r)
{
    char b[512];
    if (!r.error.empty()) {
        std::snprintf(b, sizeof b, "%-26s %6u %6u  failed: %s\n", r.picture.c_str(),
                      unsigned{r.factor}, r.weight, r.error.c_str());
        return b;
    }
    // The strings made for this call live until the end of the whole expression, so their c_str()
    // pointers hold while snprintf() reads them.
    std::snprintf(b, sizeof b, "%-26s %6u %6u %11u %8s %8s %7s %8.4f %6.3f\n", r.picture.c_str(),
                  unsigned{r.factor}, r.weight, r.range, text_number(psnr(r.full.mse), 2).c_str(),
                  text_number(r.transform_psnr, 2).c_str(),
                  r.full.ssim ? fixed(*r.full.ssim, 4).c_str() : "-", r.entropy, r.rate);
    return b;
}

std::string csv_header()
{
    std::string h;
    for (const auto& c : columns(PairReport{})) {
        if (!h.empty())
            h += ',';
        h += c.name;
    }
    return h + "\n";
}

std::string csv_row(const PairReport& r)
{
    std::string line;
    // A flag and not a test for an empty line, since the first field may itself be empty.
    bool first = true;
    for (const auto& c : columns(r)) {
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
            j += first ? "\"" : ", \"";
            j += c.name;
            j += "\": ";
            j += c.json;
            first = false;
        }
        // JSON allows no comma after the last element, so only the rows before it get one.
        j += i + 1 < rows.size() ? "},\n" : "}\n";
    }
    return j + "]\n";
}

} // namespace tarvelon::lab
