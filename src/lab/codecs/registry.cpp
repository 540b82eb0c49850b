/*
 * Turns command-line text such as "webp:30-60/10:method=6" into Setting values and back into text,
 * over two sources of codecs: a fixed list of built-ins and a process-wide list that grows at run
 * time. parse_setting splits the text at its first two colons, finds the codec, reads the
 * qualities, then checks the keys against the codec's own table; parse_target_setting wraps it for
 * text without qualities. The run-time list is guarded by one mutex, which find, add and
 * parse_setting each take briefly, so none of them may be called with it held.
 */
#include "lab/codecs/registry.hpp"

#include "lab/codecs/avif.hpp"
#include "lab/codecs/heic.hpp"
#include "lab/codecs/jp2.hpp"
#include "lab/codecs/jpeg.hpp"
#include "lab/codecs/jxl.hpp"
#include "lab/codecs/png.hpp"
#include "lab/codecs/webp.hpp"
#include "lab/codecs/webpll.hpp"
#include "lab/factors.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <tuple>

namespace tarvelon::lab::codecs {
namespace {

std::string joined(const std::vector<std::string>& items, const char* between)
{
    // The separator is left out while the result is still empty, so no items give an empty string.
    std::string out;
    for (const auto& s : items)
        out += (out.empty() ? "" : between) + s;
    return out;
}

// The values a key takes: "0 to 9" (`to`) for a run of more than two
// numbers, else "444, 422, 420" (`between`).
std::string allowed(const Key& key, const char* to = " to ", const char* between = ", ")
{
    // A key's own wording, when it has one, is shown whatever its values are.
    if (key.described)
        return key.described;
    const auto& v = key.values;
    const bool numbers = std::all_of(v.begin(), v.end(), [](const std::string& n) {
        // At most five digits, so that std::stoi below can't overflow.
        return !n.empty() && n.size() < 6 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
    // A run goes up by exactly one: 444, 422, 420 fails at its second value, where 445 is
    // expected, and is listed instead. The size test also keeps front() and back() from an empty
    // list, for which all_of is true.
    bool run = numbers && v.size() > 2;
    for (std::size_t i = 0; run && i < v.size(); ++i)
        run = v[i] == std::to_string(std::stoi(v[0]) + static_cast<int>(i));
    return run ? v.front() + to + v.back() : joined(v, between);
}

std::string form(const Codec& c)
{
    return std::string(c.name) + (c.takes_qualities ? ":QUALITIES" : "");
}

// KEY=VALUE,... against the codec's keys, into `s.given` in the codec's order.
bool parse_options(const std::string& text, Setting& s, std::string& why)
{
    const Codec& c = *s.codec;
    std::vector<std::string> keys;
    for (const Key& k : c.keys)
        keys.push_back(k.name);
    const std::string known =
        keys.empty() ? std::string(c.name) + " takes no keys" : std::string(c.name) + "'s keys: " + joined(keys, ", ");
    std::size_t at = 0;
    // `<=` gives one more pass after a trailing comma, and one for empty text: the empty item is
    // then refused as an unknown key. After the last item `comma` is the text's size, so `at` ends
    // one past it and the loop stops.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const std::size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const auto key = std::find_if(c.keys.begin(), c.keys.end(), [&](const Key& k) { return name == k.name; });
        if (key == c.keys.end()) {
            why = "'" + item + "' is not KEY=VALUE with a key of " + c.name + " (" + known + ")";
            return false;
        }
        // A key without '=' gets an empty value, refused below unless the key lists an empty one.
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        if (std::find(key->values.begin(), key->values.end(), value) == key->values.end()) {
            why = std::string(c.name) + " " + key->name + " takes " + allowed(*key) + ", not '" + value + "'";
            return false;
        }
        if (std::any_of(s.given.begin(), s.given.end(), [&](const auto& g) { return g.first == name; })) {
            why = std::string(c.name) + " " + key->name + " is given twice";
            return false;
        }
        s.given.emplace_back(name, value);
        at = comma + 1;
    }
    // Sorted by the key's place in the codec's table, so that the order typed doesn't show in
    // options_text().
    std::sort(s.given.begin(), s.given.end(), [&](const auto& a, const auto& b) {
        return std::find(keys.begin(), keys.end(), a.first) < std::find(keys.begin(), keys.end(), b.first);
    });
    return true;
}

} // namespace

const std::vector<const Codec*>& all()
{
    // Only addresses are kept, so the list can be built before the codecs themselves are
    // constructed. usage() and parse_setting's refusal name them in this order.
    static const std::vector<const Codec*> list{&jpeg, &webp, &jxl, &avif, &jp2, &heic, &png, &webpll};
    return list;
}

namespace {

struct Added {
    std::mutex m;
    // Every codec ever added, kept while the process lives: rows point at them.
    std::vector<std::shared_ptr<const Codec>> codecs;
};

Added& added()
{
    static Added a;
    return a;
}

} // namespace

const Codec* find(std::string_view name)
{
    // Built-ins come first: a codec added under one of their names is stored but not found by it.
    for (const Codec* c : all())
        if (name == c->name)
            return c;
    Added& a = added();
    const std::lock_guard lock(a.m);
    // The pointer stays good once the lock is released: entries are never removed, and a growing
    // vector moves the shared_ptrs, not the codecs.
    for (auto c = a.codecs.rbegin(); c != a.codecs.rend(); ++c)
        if (name == (*c)->name)
            return c->get();
    return nullptr;
}

void add(std::shared_ptr<const Codec> codec)
{
    Added& a = added();
    const std::lock_guard lock(a.m);
    a.codecs.push_back(std::move(codec));
}

Options Setting::options() const
{
    Options o;
    // Defaults first, then the given values over them. repeated() needs every key present to
    // compare settings.
    for (const Key& k : codec->keys)
        o[k.name] = k.fallback;
    for (const auto& [key, value] : given)
        o[key] = value;
    return o;
}

std::string Setting::options_text() const
{
    std::vector<std::string> items;
    for (const auto& [key, value] : given)
        items.push_back(key + "=" + value);
    return joined(items, ",");
}

std::optional<Setting> parse_setting(const std::string& text, std::string& why)
{
    std::vector<std::string> names;
    for (const Codec* c : all())
        names.push_back(c->name);
    {
        // Locked in a block of its own: find() below takes the same mutex, which is not recursive.
        Added& a = added();
        const std::lock_guard lock(a.m);
        for (const auto& c : a.codecs)
            if (std::find(names.begin(), names.end(), c->name) == names.end())
                names.push_back(c->name);
    }
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    Setting s;
    s.codec = find(name);
    if (!s.codec) {
        why = "'" + name + "' is not a codec (" + joined(names, ", ") + ")";
        return std::nullopt;
    }
    // "jxl:30-90/10:effort=9" has its colons at 3 and 12, so the qualities are the 8 characters
    // from 4, "30-90/10". Without a second colon the length is huge and substr stops at the text's
    // end.
    const std::size_t second = colon == std::string::npos ? colon : text.find(':', colon + 1);
    const std::string qualities =
        colon == std::string::npos ? std::string() : text.substr(colon + 1, second - colon - 1);
    const std::string example = s.codec->takes_qualities ? name + ":10,30-40,90 or " + name + ":10-90/20"
                                : s.codec->keys.empty()      ? name
                                                             : name + " or " + name + "::" + s.codec->keys[0].name +
                                                              "=" + s.codec->keys[0].values.back();
    if (!s.codec->takes_qualities) {
        if (!qualities.empty()) {
            why = "'" + text + "': " + name + " is lossless and takes no qualities: give " + example;
            return std::nullopt;
        }
        // One entry rather than none, so that a loop over the qualities, such as repeated()'s,
        // still runs once.
        s.qualities = {-1};
    } else {
        std::string list_why;
        // Without a colon nothing is parsed and `list_why` stays empty: the refusal then shows
        // just the form and an example.
        const auto list = colon == std::string::npos ? std::nullopt : parse_number_list(qualities, 100, &list_why);
        if (!list) {
            why = "'" + text + "' is not " + form(*s.codec) + " with qualities from 0 to 100, e.g. " + example +
                  (list_why.empty() ? "" : " (" + list_why + ")");
            return std::nullopt;
        }
        s.qualities.assign(list->begin(), list->end());
    }
    // A second colon with nothing after it, as in "png::", still goes to parse_options and is
    // refused there.
    if (second != std::string::npos && !parse_options(text.substr(second + 1), s, why)) {
        why = "'" + text + "': " + why;
        return std::nullopt;
    }
    // Asked last, once each value has passed on its own. The codec gets the options with defaults
    // filled in and, separately, those given, so it can tell a default from a choice.
    if (s.codec->refuses) {
        why = s.codec->refuses(s.options(), Options(s.given.begin(), s.given.end()));
        if (!why.empty()) {
            why = "'" + text + "': " + why;
            return std::nullopt;
        }
    }
    return s;
}

namespace {

// A lossy codec named without qualities, as --target allows, in the form
// parse_setting reads (a placeholder quality, taken off again); `bare` says
// it had none.
std::string with_placeholder(const std::string& text, bool& bare)
{
    bare = false;
    const std::size_t colon = text.find(':');
    const Codec* codec = find(text.substr(0, colon));
    // Left for parse_setting, which refuses an unknown name itself and needs no quality for a
    // lossless codec.
    if (!codec || !codec->takes_qualities)
        return text;
    const std::string name = text.substr(0, colon);
    if (colon == std::string::npos) {
        bare = true;
        return name + ":0";
    }
    const std::size_t second = text.find(':', colon + 1);
    const std::string qualities = text.substr(colon + 1, second - colon - 1);
    // "webp::method=6" becomes "webp:0:method=6", and "webp:" becomes "webp:0".
    if (qualities.empty()) {
        bare = true;
        return name + ":0" + (second == std::string::npos ? "" : text.substr(second));
    }
    if (qualities.find('=') != std::string::npos) { // keys in the qualities' place
        bare = true;
        return name + ":0:" + text.substr(colon + 1);
    }
    return text;
}

} // namespace

std::optional<Setting> parse_target_setting(const std::string& text, std::string& why)
{
    bool bare = false;
    // When `bare` is set, `read` is longer than `text`, so each replacement below shortens `why`
    // and the loop ends.
    const std::string read = with_placeholder(text, bare);
    auto setting = parse_setting(read, why);
    // Said of the setting as given, not of its placeholder.
    for (std::size_t at; !setting && bare && (at = why.find(read)) != std::string::npos;)
        why.replace(at, read.size(), text);
    // The placeholder was parsed as a real quality; left in, it would ask for a row at quality 0.
    if (setting && bare)
        setting->qualities.clear();
    return setting;
}

std::string setting_text(const Codec& codec, int quality, const std::string& options_text)
{
    std::string t = codec.name;
    if (codec.takes_qualities)
        t += " q" + std::to_string(quality);
    std::string o = options_text;
    std::replace(o.begin(), o.end(), ',', ' ');
    return o.empty() ? t : t + " " + o;
}

std::optional<std::string> repeated(const std::vector<Setting>& settings)
{
    // "webpll" and "webpll::level=6" both come to webpll, -1 and level=6, so the second is
    // reported. Codecs are compared by address, not by name.
    std::set<std::tuple<const Codec*, int, Options>> seen;
    for (const auto& s : settings) {
        const Options o = s.options();
        for (const int q : s.qualities)
            if (!seen.emplace(s.codec, q, o).second)
                return setting_text(*s.codec, q, s.options_text());
    }
    return std::nullopt;
}

std::string usage()
{
    std::string out;
    for (const Codec* c : all()) {
        std::vector<std::string> keys;
        for (const Key& k : c->keys)
            keys.push_back(std::string(k.name) + "=" + allowed(k, "-", "|"));
        out += (out.empty() ? "  " : "\n  ") + form(*c);
        // A lossless codec's keys follow two colons, since the qualities' place between them stays
        // empty.
        if (!keys.empty())
            out += (c->takes_qualities ? "[:" : "[::") + joined(keys, ",") + "]";
    }
    return out;
}

} // namespace tarvelon::lab::codecs
