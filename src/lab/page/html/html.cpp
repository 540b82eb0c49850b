/*
 * Builds the text of a report page: render() makes each piece as markup or as embedded JSON, and
 * fill() sets the pieces into the slots of the page's template. A results row is joined to its
 * picture and setting by its index after the CSV's header; render() collects that join from the
 * viewers' choices and table() looks it up. Names, labels and CSV fields pass through
 * escape_markup() before they enter markup, whereas p.bd and p.matched arrive as finished markup
 * and go in as they are. The functions share no state beyond their arguments, and parse_csv() and
 * the file name functions also serve callers elsewhere.
 */
#include "lab/page/html/html.hpp"

#include "lab/analysis/markup.hpp"
#include "lab/page/assets.hpp"
#include "lab/results/results.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace tarvelon::lab::page {
namespace {

// A field is a number only if strtod reads it to its very end: "38.2" is one, "38.2 dB" is not,
// since end stops at the space.
bool number(const std::string& s)
{
    if (s == "inf")
        return true;
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    // An empty string needs its own test: strtod then leaves end at the start, which is also the
    // end of the string, so the comparison alone would call it a number.
    return !s.empty() && end == s.c_str() + s.size();
}

// Each cell holds its CSV field and shows it as the lab's text table does.
// Each row also says its picture and setting, for the page's filters.

// A column's name as its header shows it: it may break after an underscore,
// so that a long name ("encode_mpx_s") takes no more width than its numbers.
std::string header_text(const std::string& name)
{
    // A break after each underscore and before a number that ends a word
    // ("ssimulacra<wbr>2"), so that the table's default columns fit.
    std::string out;
    // Escaped before the breaks go in; the other way round the wbr tags would be escaped too and
    // show as text.
    const std::string text = escape_markup(name);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        // The test looks one character back, so a run of digits breaks once, before its first: in
        // "abc12" the 1 follows a letter and the 2 does not. A digit after an underscore already
        // has the underscore's break.
        if (digit && i > 0 && std::isalpha(static_cast<unsigned char>(text[i - 1])))
            out += "<wbr>";
        out += text[i];
        if (text[i] == '_')
            out += "<wbr>";
    }
    return out;
}

// Works in two passes: the first settles whether each column sorts as numbers or as text, the
// second writes the rows. of_row and picture_of_row are indexed by row without the header, hence r
// - 1 below, and must be equally long, since only of_row's length is checked before both are read.
std::string table(const std::string& csv, const std::vector<std::vector<std::string>>& shown,
                  const std::vector<const Choice*>& of_row, const std::vector<std::size_t>& picture_of_row)
{
    const auto lines = parse_csv(csv);
    if (lines.empty())
        return "<div class=\"scroll results-box\"><table id=\"results\"></table></div>\n";
    const auto& head = lines.front();
    // One past the last column stands for "no error column"; the bounds test on each row below
    // then keeps a row no longer than the header from counting as failed.
    std::size_t error_column = head.size();
    std::vector<bool> numeric(head.size(), true);
    for (std::size_t c = 0; c < head.size(); ++c) {
        if (head[c] == "error")
            error_column = c;
        // A column is numeric when it has at least one filled field and all its filled fields are
        // numbers. Fields "31.5", "" and "inf" make a number column, so a failed row's blanks do
        // not turn it into text; a column with nothing but blanks is text, which is what this flag
        // is for, as numeric starts out true.
        bool any = false;
        for (std::size_t r = 1; r < lines.size(); ++r)
            if (c < lines[r].size() && !lines[r][c].empty()) {
                any = true;
                numeric[c] = numeric[c] && number(lines[r][c]);
            }
        numeric[c] = numeric[c] && any;
    }

    std::string t = "<div class=\"scroll results-box\"><table id=\"results\">\n<thead><tr>";
    for (std::size_t c = 0; c < head.size(); ++c)
        t += "<th data-type=\"" + std::string(numeric[c] ? "number" : "text") +
             "\" data-col=\"" + escape_markup(head[c]) + "\" aria-sort=\"none\" title=\"Sort by " +
             escape_markup(column_title(head[c])) + "\">" + header_text(head[c]) + "</th>";
    t += "</tr></thead>\n<tbody></tbody>\n</table></div>\n";
    // The rows once, as a plain table in a noscript element: what a browser
    // that runs no script shows, and what the page's script takes its rows
    // from once the page has loaded (a browser that runs scripts holds it as
    // text, which costs the first screen next to nothing; as markup, parsed
    // and laid out before, the rows would cost it most of its time). A row
    // says its picture (-1: none) and setting; a cell shows its field as the
    // lab's table does, with the CSV's field in data-v when the two differ.
    t += "<noscript><div class=\"scroll\"><table class=\"plain\" id=\"plain\"><thead><tr>";
    for (const auto& h : head)
        t += "<th>" + header_text(h) + "</th>";
    t += "</tr></thead><tbody>\n";
    for (std::size_t r = 1; r < lines.size(); ++r) {
        const auto& f = lines[r];
        const bool failed = error_column < f.size() && !f[error_column].empty();
        // Null for a row that no viewer offers, whether it lies past the end of of_row or in a gap
        // render() left there. Such a row gets picture -1 and no data-label.
        const Choice* c = r - 1 < of_row.size() ? of_row[r - 1] : nullptr;
        t += "<tr data-picture=\"" + (c ? std::to_string(picture_of_row[r - 1]) : std::string("-1")) + "\"";
        if (c)
            t += " data-label=\"" + escape_markup(c->label) + "\"";
        t += failed ? " class=\"failed\">" : ">";
        // shown has no header line, so its row r - 1 belongs to CSV line r. Where it has no such
        // row, or a shorter one, the CSV's own field is shown.
        const auto& as_shown = r - 1 < shown.size() ? shown[r - 1] : f;
        for (std::size_t k = 0; k < f.size(); ++k) {
            const std::string& v = k < as_shown.size() ? as_shown[k] : f[k];
            t += v == f[k] ? "<td>" : "<td data-v=\"" + escape_markup(f[k]) + "\">";
            t += escape_markup(v) + "</td>";
        }
        t += "</tr>\n";
    }
    return t + "</tbody></table></div></noscript>\n";
}

// One line over the charts naming the metrics the run left out (--metrics),
// whose panels and columns are empty; none when it measured them all.
std::string unmeasured(const MetricSet& set)
{
    const std::pair<bool, const char*> metrics[] = {{set.ssim, "SSIM"},
                                                    {set.msssim, "MS-SSIM"},
                                                    {set.ssimulacra2, "SSIMULACRA 2"},
                                                    {set.psnr_yuv, "PSNR in YCbCr"},
                                                    {set.ciede2000, "CIEDE2000"}};
    // Collected in the order of the list above: with psnr_yuv and ciede2000 off it becomes "PSNR
    // in YCbCr, CIEDE2000". Still empty at the end means that nothing was left out.
    std::string names;
    for (const auto& [on, name] : metrics)
        if (!on)
            names += (names.empty() ? "" : ", ") + std::string(name);
    if (names.empty())
        return {};
    return "<p class=\"unmeasured\">Not measured in this run (--metrics " + escape_markup(metric_set_text(set)) +
           "): " + names + ".</p>\n";
}

std::string header(const Page& p)
{
    // Counted from the viewers' choices, not from the CSV, so a row that no viewer offers is
    // missing from both totals. A choice counts as failed by its error text alone.
    std::size_t rows = 0, failed = 0;
    for (const auto& v : p.viewers)
        for (const auto& c : v.choices) {
            ++rows;
            failed += !c.error.empty();
        }
    std::string names;
    for (const auto& n : p.pictures)
        names += "<li>" + escape_markup(n) + "</li>";
    std::string codecs;
    for (const auto& c : p.codecs)
        codecs += (codecs.empty() ? "" : ", ") + escape_markup(c);
    // Folded under a line that says what ran, so that the charts start on
    // the first screen.
    std::string h = "<details class=\"run\"><summary>" + std::to_string(p.pictures.size()) +
                    (p.pictures.size() == 1 ? " picture" : " pictures") + ", " + std::to_string(rows) +
                    (rows == 1 ? " row" : " rows") + (failed ? " (" + std::to_string(failed) + " failed)" : "") +
                    ": what ran, and where the results came from</summary>\n<dl class=\"run\">\n";
    h += "<dt>Pictures</dt><dd><ol class=\"names\">" + names + "</ol></dd>\n";
    h += "<dt>Factors</dt><dd>" + (p.factors.empty() ? std::string("none") : escape_markup(p.factors)) + "</dd>\n";
    h += "<dt>Codecs</dt><dd>" + (codecs.empty() ? std::string("none") : codecs) + "</dd>\n";
    h += "<dt>Butteraugli</dt><dd>" + std::string(p.butteraugli ? "computed" : "not asked for") + "</dd>\n";
    h += "<dt>Rows</dt><dd>" + std::to_string(rows) +
         (failed ? ", <span class=\"failed\">" + std::to_string(failed) + " failed</span>" : std::string()) +
         "</dd>\n";
    for (const auto& [label, value] : p.provenance) {
        const bool date = label == "Date";
        h += "<dt>" + escape_markup(label) + "</dt><dd>" + (date ? "<time>" : "") + escape_markup(value) +
             (date ? "</time>" : "") + "</dd>\n";
    }
    h += "<dt>Files</dt><dd><a href=\"results.csv\">results.csv</a>, "
         "<a href=\"results.json\">results.json</a></dd>\n";
    return h + "</dl>\n</details>\n";
}

// The page fills in the rest: the left side's selector (a copy of the
// right's), each side's figures (from its row of the table) and the heat
// maps' filters.
std::string viewer(const Viewer& v, std::size_t index)
{
    const std::string w = std::to_string(v.width), h = std::to_string(v.height);
    std::string f = "<figure class=\"viewer\" id=\"picture-" + std::to_string(index) + "\" data-picture=\"" +
                    std::to_string(index) + "\">\n";
    f += "<figcaption><span class=\"name\">" + escape_markup(v.name) + "</span>";
    // A picture that could not be read keeps its figure and its index, which is also its value in
    // the page's picture list, but the figure ends after the caption, without controls or stage.
    if (!v.error.empty())
        return f + " <span class=\"failed\">" + escape_markup(v.error) + "</span></figcaption>\n</figure>\n";
    f += " <span class=\"size\">" + w + " × " + h + "</span></figcaption>\n";

    std::string options = "<option value=\"original\" data-src=\"" + original_file(index) +
                          "\">original</option>";
    // Set by the first row that ran, so that at most one option is marked as selected: with rows
    // failed, ran, ran it is the second. When none ran, no option is marked and the browser falls
    // back to the first one not disabled, the original.
    bool chosen = false;
    for (const auto& c : v.choices) {
        const bool ok = c.error.empty();
        // The label up to its first space: "jpeg q50" gives "jpeg". Without a space find() returns
        // npos and substr() takes the whole label.
        const std::string codec = c.label.substr(0, c.label.find(' '));
        // The option's value is the row's index in this report's CSV, while its picture file is
        // named by c.file, the row's index in the whole run. The two can differ when only part of
        // a run is reported, so one must not be used for the other.
        options += "<option value=\"" + std::to_string(c.row) + "\" data-curve=\"" + escape_markup(codec) + "\"";
        if (ok) {
            if (c.scheme)
                options += " data-scheme=\"" + std::to_string(c.factor) + "\" data-generation=\"" +
                           std::to_string(c.generation) + "\" data-sum=\"" + escape_markup(c.sum) + "\"";
            else
                options += " data-src=\"" + reconstruction_file(c.file, codec) + "\"";
            options += " data-max-error=\"" + std::to_string(c.max_error) + "\"";
            if (!chosen)
                options += " selected";
            chosen = true;
        } else {
            options += " disabled title=\"" + escape_markup(c.error) + "\"";
        }
        options += '>';
        options += escape_markup(c.label) + (ok ? "</option>" : " (failed)</option>");
    }
    f += "<div class=\"controls\">"
         "<label>Left <select class=\"side-a\"></select></label> "
         "<label>Right <select class=\"side-b\">" + options + "</select></label> "
         "<label>Zoom <select class=\"zoom\"><option value=\"1\" selected>1×</option>"
         "<option value=\"2\">2×</option><option value=\"4\">4×</option>"
         "<option value=\"8\">8×</option><option value=\"16\">16×</option></select></label> "
         "<label><input type=\"checkbox\" class=\"heat\"> Error heat map (H)</label> "
         "<label class=\"scale-choice\" hidden>Scale <select class=\"heat-scale\">"
         "<option value=\"16\">0–16</option><option value=\"32\">0–32</option>"
         "<option value=\"64\" selected>0–64</option><option value=\"255\">0–255</option>"
         "<option value=\"row\">each side's largest error</option></select></label> "
         "<span class=\"scale\" hidden>0 <span class=\"bar\"></span> <span class=\"top\"></span></span>"
         "</div>\n";
    f += "<div class=\"figures\"><output class=\"figures-a\"></output><output class=\"figures-b\"></output></div>\n";
    // Every image states the picture's size, so the browser can keep its room before the lazy load
    // brings any pixels.
    const std::string size = " width=\"" + w + "\" height=\"" + h + "\"";
    // Both sides get the same two images; only the class of the element around them, a or b, tells
    // them apart.
    const std::string side = "<img class=\"base\" alt=\"\" hidden" + size + "><img class=\"pic\" loading=\"lazy\" alt=\"\"" +
                             size + ">";
    // The height is not given but follows from the aspect ratio: a 640 × 480 picture gets a width
    // of 640px and 640 / 480, and keeps its shape if the width is changed.
    f += "<div class=\"frame\"><div class=\"stage\" tabindex=\"0\" style=\"width: " + w + "px; aspect-ratio: " + w + " / " + h +
         "\"><div class=\"layer under\"><div class=\"side a\">" + side +
         "</div></div><div class=\"layer over\"><div class=\"side b\">" + side +
         "</div></div><div class=\"divider\"></div></div>\n";
    f += "<input type=\"range\" class=\"split\" min=\"0\" max=\"1000\" value=\"500\" "
         "aria-label=\"Split between the left side and the right\" style=\"width: " + w + "px\"></div>\n";
    if (!chosen)
        f += "<p class=\"failed\">Every row of this picture failed.</p>\n";
    return f + "</figure>\n";
}

// The template with each {{slot}} replaced, in one pass, so that nothing a
// slot brings in (a picture's name) is taken for a slot.
std::string fill(std::string_view page, const std::map<std::string, std::string>& slots)
{
    std::string out;
    // With x standing for 1, "a{{x}}b" goes out as "a", then "1", and at moves to 6, past the
    // closing braces, for the final "b". The search goes on in the template, not in what was put
    // in.
    for (std::size_t at = 0;;) {
        // When no opening is left, open is npos and a search from there finds nothing either. An
        // opening without its closing ends the loop as well, and the rest is copied as it stands.
        const std::size_t open = page.find("{{", at), close = page.find("}}", open);
        if (open == std::string_view::npos || close == std::string_view::npos) {
            out += page.substr(at);
            return out;
        }
        out += page.substr(at, open - at);
        const auto it = slots.find(std::string(page.substr(open + 2, close - open - 2)));
        // An unknown name keeps its braces and stays visible in the page, so a slot without a
        // value shows up instead of vanishing.
        out += it != slots.end() ? it->second : std::string(page.substr(open, close + 2 - open));
        at = close + 2;
    }
}

} // namespace

// The id goes in unescaped, so it has to be a plain name.
std::string json_script(const std::string& id, const std::string& json)
{
    std::string s = "<script type=\"application/json\" id=\"" + id + "\">";
    // In JSON a "<" can stand only inside a string, where the escape is valid and parses back to
    // the same character, so the data the script reads is unchanged.
    for (const char ch : json)
        s += ch == '<' ? std::string("\\u003c") : std::string(1, ch);
    return s + "</script>\n";
}

// Files named by picture start with p and those named by row with r, so picture 3 and row 3 can
// share the folder.
std::string original_file(std::size_t picture)
{
    return "pictures/p" + std::to_string(picture) + ".webp";
}

// The name has to match exactly. reconstruction_file() uses a name accepted here as the file's
// extension, except for jpeg, so a codec added here whose extension differs from its name needs a
// case there too.
bool shown_as_coded(std::string_view codec)
{
    return codec == "jpeg" || codec == "webp" || codec == "avif";
}

std::string scheme_sum_file(std::size_t row)
{
    return "pictures/r" + std::to_string(row) + ".sum";
}

std::string original_script_file(std::size_t picture)
{
    return "pictures/p" + std::to_string(picture) + ".js";
}

std::string reconstruction_file(std::size_t row, std::string_view codec)
{
    // Row 7 is r7.jpg for "jpeg", r7.avif for "avif" and r7.webp for a codec the browser is not
    // given as coded.
    const std::string_view ext = codec == "jpeg" ? "jpg" : shown_as_coded(codec) ? codec : "webp";
    return "pictures/r" + std::to_string(row) + "." + std::string(ext);
}

// Reads one character at a time with a single state, inside quotes or not; commas and line ends
// inside quotes belong to the field. The line a,"b ""c"", d" gives two fields: a, and b "c", d. A
// carriage return is kept as part of its field.
std::vector<std::vector<std::string>> parse_csv(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields;
    std::string field;
    // started tells whether anything came after the last line end. "a\n" therefore gives one line
    // and not a second, empty one, "a\nb" still gets its last line, and an empty text gives no
    // lines at all.
    bool quoted = false, started = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        started = true;
        if (quoted) {
            // Two quotes in a row inside a quoted field are one quote of its text, and the extra
            // step of i passes the second. This must be tested before the lone quote, which would
            // end the quoted part.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            // A moved-from string holds an unspecified value, so it is cleared before the next
            // field is gathered; fields below is treated the same way.
            field.clear();
        } else if (c == '\n') {
            fields.push_back(std::move(field));
            field.clear();
            lines.push_back(std::move(fields));
            fields.clear();
            started = false;
        } else {
            field += c;
        }
    }
    if (started) {
        fields.push_back(std::move(field));
        lines.push_back(std::move(fields));
    }
    return lines;
}

std::string render(const Page& p)
{
    std::string viewers, pictures;
    bool scheme = false;
    // Points into p's viewers, which stay unchanged while the page is built.
    std::vector<const Choice*> of_row;
    std::vector<std::size_t> picture_of_row;
    for (std::size_t i = 0; i < p.viewers.size(); ++i) {
        viewers += viewer(p.viewers[i], i);
        pictures += "<option value=\"" + std::to_string(i) + "\">" + escape_markup(p.viewers[i].name) + "</option>";
        for (const auto& c : p.viewers[i].choices) {
            // Rows come viewer by viewer, not in the CSV's order, so the lists grow to the highest
            // row seen. If picture 0 has rows 0, 1 and 4, they grow to 5 and places 2 and 3 stay
            // null until a later picture fills them.
            if (c.row >= of_row.size()) {
                of_row.resize(c.row + 1);
                picture_of_row.resize(c.row + 1);
            }
            of_row[c.row] = &c;
            // A failed scheme row does not count, as it has no picture to make; this decides
            // whether the core goes into the page.
            scheme = scheme || (c.scheme && c.error.empty());
            picture_of_row[c.row] = i;
        }
    }
    // The keys must match the names in the template's slots. The optional sections pass an empty
    // string, not a missing key, so that their slots disappear.
    return fill(html, {{"style", std::string(css)},
                       {"header", header(p)},
                       {"charts", unmeasured(p.metrics) + json_script("chart-data", p.charts)},
                       {"generations", p.generations.empty() ? std::string()
                                                             : json_script("generations-data", p.generations)},
                       {"table", table(p.csv, p.shown, of_row, picture_of_row)},
                       {"pictures", pictures},
                       {"bd", p.bd},
                       {"matched", p.matched.empty() ? std::string()
                                                     : "<section id=\"matched\">\n<h2>Matched</h2>\n"
                                                       "<p class=\"hint\">Per target and codec setting, as "
                                                       "<code>tarvelon-lab matched</code> gives them.</p>\n" +
                                                           p.matched + "</section>\n"},
                       {"viewers", viewers},
                       // Only a page that makes pictures carries the core.
                       {"core", scheme ? "<script type=\"application/wasm;base64\" id=\"scheme-core\">" +
                                             std::string(wasm_base64) + "</script>\n"
                                       : std::string()},
                       {"script", std::string(js)}});
}

} // namespace tarvelon::lab::page
