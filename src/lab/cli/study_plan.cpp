/*
 * Checks the options of four study commands, each in its own function and independent of the
 * others. Creating and serving turn text into numbers and flags for their plans; reading and
 * simulating only test one value and hand the options back unchanged. Refusals go through one
 * helper, which says the line and gives the usage status.
 */
#include "lab/cli/study_plan.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tarvelon::lab::commands {

namespace {

namespace fs = std::filesystem;

// "WxH": each side 16 to 4096.
bool parse_size(const std::string& text, std::uint32_t& w, std::uint32_t& h)
{
    unsigned a = 0, b = 0;
    char x = 0, rest = 0;
    // The last %c is there to catch trailing text: "640x480" fills three fields and passes,
    // "640x480p" fills four and fails. The outputs are written only after the bounds hold.
    if (std::sscanf(text.c_str(), "%u%c%u%c", &a, &x, &b, &rest) != 3 || x != 'x' || a < 16 || b < 16 || a > 4096 ||
        b > 4096)
        return false;
    w = a, h = b;
    return true;
}

// "X,Y" for every source or "NAME=X,Y" for one.
bool parse_crop_at(const std::string& text, std::map<std::string, std::pair<std::uint32_t, std::uint32_t>>& out)
{
    // Split at the last '=', so a name may hold one itself: "a=b=10,20" is the source "a=b" at
    // 10,20.
    const auto eq = text.rfind('=');
    const std::string name = eq == std::string::npos ? "" : text.substr(0, eq);
    const std::string at = eq == std::string::npos ? text : text.substr(eq + 1);
    unsigned x = 0, y = 0;
    char comma = 0, rest = 0;
    if (std::sscanf(at.c_str(), "%u%c%u%c", &x, &comma, &y, &rest) != 3 || comma != ',')
        return false;
    // A later --crop-at for the same name replaces the earlier one.
    out[name] = {x, y};
    return true;
}

Refused refuse(const std::string& line)
{
    say(line);
    return Refused{};
}

} // namespace

Planned<CheckedStudyCreate> plan_study_create(const StudyCreateOptions& o)
{
    CheckedStudyCreate c{o, false, 0, 0, {}, false, false};
    if (!parse_size(o.crop, c.crop_width, c.crop_height))
        return refuse("--crop " + o.crop + ": WIDTHxHEIGHT, each 16 to 4096");
    for (const auto& at : o.crop_at)
        if (!parse_crop_at(at, c.crop_at))
            return refuse("--crop-at " + at + ": X,Y or NAME=X,Y");
    // The whole text is matched first, which is what lets the two searches below be plain
    // substring tests.
    if (o.views == "plain" || o.views == "boosted" || o.views == "plain,boosted" || o.views == "boosted,plain") {
        c.plain = o.views.find("plain") != std::string::npos;
        c.boosted = o.views.find("boosted") != std::string::npos;
    } else {
        return refuse("--views " + o.views + ": plain, boosted or plain,boosted");
    }
    // A batch of 4 with 2 bias and 2 trap questions leaves 0 and is refused; a batch of 5 leaves 1
    // and passes.
    if (o.batch_size - o.bias - o.traps < 1)
        return refuse("--batch-size " + std::to_string(o.batch_size) + " leaves no room for a comparison beside " +
                      std::to_string(o.bias) + " bias and " + std::to_string(o.traps) + " trap questions");
    std::error_code ec;
    // The marker file tells a report folder from a --keep folder. If the folder is missing this is
    // just false, and the next check refuses it.
    c.from_report = fs::is_regular_file(fs::path(o.from) / ".tarvelon-report", ec);
    if (!fs::is_directory(o.from, ec))
        return refuse("--from " + o.from + ": no such folder");
    // These two checks leave one source of results: the report folder's own, or the --results file
    // beside a --keep folder.
    if (!c.from_report && o.results.empty())
        return refuse("--from " + o.from +
                      ": not a report folder; a sweep's --keep folder needs --results (its --json or --csv)");
    if (c.from_report && !o.results.empty())
        return refuse("--results goes with a --keep folder; a report folder holds its own");
    // symlink_status does not follow links, so a dangling link counts as existing. A lookup that
    // fails for another reason is refused too, as its type is not not_found.
    if (fs::symlink_status(o.file, ec).type() != fs::file_type::not_found)
        return refuse(o.file + ": already exists (a study file is made once)");
    return c;
}

// Splits the text into host and port, then checks the port. "localhost:8080" splits at its last
// colon; "[HOST]:8080" splits after the bracket, so colons inside the brackets stay in the host.
// Without a port it stays 0, and an empty host, as in ":0", keeps the loopback default.
Planned<CheckedStudyServe> plan_study_serve(const StudyServeOptions& o)
{
    CheckedStudyServe c{o.file, "127.0.0.1", 0};
    const std::string& text = o.listen;
    std::string host = text, port;
    bool ok = true;
    if (text.starts_with("[")) {
        const auto close = text.find(']');
        const std::string rest = close == std::string::npos ? "" : text.substr(close + 1);
        // After the closing bracket there may be nothing or a colon; "[HOST]80" is refused.
        ok = close != std::string::npos && (rest.empty() || rest.starts_with(":"));
        host = ok ? text.substr(1, close - 1) : "";
        port = rest.empty() ? "" : rest.substr(1);
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // A trailing colon with no digits is sent into the parse so that it fails there; with no colon
    // at all the port is optional.
    if (ok && (!port.empty() || text.ends_with(":"))) {
        // The end must be reached as well, since from_chars stops quietly at the first non-digit:
        // "80a" would otherwise pass as 80.
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), c.port);
        ok = ec == std::errc() && end == port.data() + port.size() && c.port >= 0 && c.port <= 65535;
    }
    if (!ok)
        return refuse("--listen " + o.listen + ": ADDR:PORT (such as 127.0.0.1:8080, or :0 for a free port)");
    if (!host.empty())
        c.host = host;
    return c;
}

Planned<StudyReadOptions> plan_study_read(const StudyReadOptions& o)
{
    // Written as a negated range so that NaN is refused: its comparisons are all false, and a test
    // for below 0 or above 1 would let it through.
    if (!(o.cutoff >= 0 && o.cutoff <= 1))
        return refuse("--cutoff takes 0 to 1");
    return o;
}

Planned<StudySimulateOptions> plan_study_simulate(const StudySimulateOptions& o)
{
    // Only the prefix is tested, so an https address is refused as well.
    if (!o.url.starts_with("http://"))
        return refuse("--url " + o.url + ": an http:// address (the one study serve printed)");
    return o;
}

} // namespace tarvelon::lab::commands
