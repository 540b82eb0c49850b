/*
 * Reads a codec file's JSON and turns it into CommandDefinitions that command_codec can use
 * without checking them again. read_definitions parses the file, settles each entry's name and
 * hands the entry to definition, which checks the other fields. The helpers below throw a Refusal
 * at the first fault, and read_definitions alone catches it and puts the file and codec in front.
 * One refused entry refuses the whole file, so a caller gets either all of its definitions or a
 * reason.
 */
#include "lab/codecs/command/definition.hpp"

#include "lab/codecs/registry.hpp"
#include "lab/json/json.hpp"
#include "lab/json/parse.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>

namespace tarvelon::lab::codecs {
namespace {

using json::Json;

// A definition found wanting: said of its file, its codec and its field.
struct Refusal {
    // An empty field means that the definition as a whole is at fault, and the message then leaves
    // the field out.
    std::string field, what;
};

// Plain ranges are used and not isalnum, so the answer does not hang on the locale. '/' and braces
// are out, which lets a name stand inside a file name such as coded.jpg and between the braces of
// a placeholder.
bool name_like(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

std::string quoted(const std::string& field)
{
    return "\"" + field + "\"";
}

// Empty strings inside the list are accepted, since an empty argument can be meant. With non_empty
// the list itself must hold at least one entry, so a command's front() exists.
std::vector<std::string> strings(const Json& item, const std::string& field, bool non_empty)
{
    if (!item.is_array() || (non_empty && item.empty()))
        throw Refusal{field, non_empty ? "not a list of one or more strings" : "not a list of strings"};
    std::vector<std::string> out;
    for (const Json& s : item) {
        if (!s.is_string())
            throw Refusal{field, "holds " + s.dump() + ", which is not a string"};
        out.push_back(s.get<std::string>());
    }
    return out;
}

// Unlike strings, this refuses an empty string.
std::string text(const Json& item, const std::string& field)
{
    if (!item.is_string() || item.get<std::string>().empty())
        throw Refusal{field, "not a string with text in it"};
    return item.get<std::string>();
}

// The message lists the choices in the order given: "'gif' is not one of ppm, png, bmp".
std::string one_of(const Json& item, const std::string& field, const std::vector<std::string>& allowed)
{
    const std::string v = text(item, field);
    if (std::find(allowed.begin(), allowed.end(), v) == allowed.end()) {
        std::string list;
        for (const auto& a : allowed)
            list += (list.empty() ? "" : ", ") + a;
        throw Refusal{field, "'" + v + "' is not one of " + list};
    }
    return v;
}

// Every {NAME} in the vector's arguments is one of `known`.
void check_placeholders(const std::vector<std::string>& vector, const std::string& field,
                        const std::set<std::string>& known)
{
    // The search resumes one past each '{' and not past its '}', so a placeholder inside other
    // braces is still checked. In "{a {in}}" the name "a {in" is passed over and {in} is then
    // looked at. filled walks the text the same way.
    for (const auto& arg : vector)
        for (std::size_t open = arg.find('{'); open != std::string::npos; open = arg.find('{', open + 1)) {
            const std::size_t close = arg.find('}', open);
            // With no '}' after this '{' there is none after a later one either, so the argument
            // is done.
            if (close == std::string::npos)
                break;
            const std::string name = arg.substr(open + 1, close - open - 1);
            if (!name_like(name))
                continue; // braces of the program's own, not a placeholder
            if (!known.count(name)) {
                std::string list;
                for (const auto& k : known)
                    list += (list.empty() ? "{" : "}, {") + k;
                throw Refusal{field, "unknown placeholder {" + name + "} (it takes " + list + "})"};
            }
        }
}

CommandDefinition definition(const Json& item)
{
    if (!item.is_object())
        throw Refusal{"", "not an object"};
    static const std::array<const char*, 11> fields{"name",       "encode",    "decode", "input",
                                                    "output",     "extension", "qualities", "keys",
                                                    "version",    "timeout",   "comment"};
    // Unknown fields are looked for before missing ones, so a misspelt "encod" is reported under
    // its own name and not as a missing "encode".
    for (const auto& [key, value] : item.items())
        if (std::find(fields.begin(), fields.end(), key) == fields.end())
            throw Refusal{key, "not a field of a codec's (name, encode, decode, input, output, extension, "
                               "qualities, keys, version, timeout, comment)"};
    // Once this loop has passed, the required fields can be read with [] on the const item, which
    // needs the key to be there.
    for (const char* required : {"encode", "decode", "input", "output", "extension", "qualities"})
        if (!item.contains(required))
            throw Refusal{required, "missing"};
    CommandDefinition d;
    d.name = item["name"].get<std::string>(); // checked by the caller
    d.encode = strings(item["encode"], "encode", true);
    d.decode = strings(item["decode"], "decode", true);
    // The inputs are the formats CommandCodec::encode has writers for. The outputs may be more, as
    // they only have to be read.
    d.input = one_of(item["input"], "input", {"ppm", "png", "bmp"});
    d.output = one_of(item["output"], "output", {"ppm", "pgm", "png", "bmp", "jpg"});
    d.extension = text(item["extension"], "extension");
    // The extension becomes part of a file's name in the call's folder, so a '/' must not get in.
    if (!name_like(d.extension))
        throw Refusal{"extension", "'" + d.extension + "' is not a file name's ending (letters, digits, . _ -)"};
    if (!item["qualities"].is_boolean())
        throw Refusal{"qualities", "not true or false"};
    d.qualities = item["qualities"].get<bool>();
    if (item.contains("version"))
        d.version = strings(item["version"], "version", true);
    if (item.contains("timeout")) {
        const Json& t = item["timeout"];
        // 0 is refused and 1000000 itself is accepted. The type is tested first, because
        // get<double> would throw on a string.
        if (!t.is_number() || !(t.get<double>() > 0) || t.get<double>() > 1e6)
            throw Refusal{"timeout", "not a number of seconds above 0 (at most 1000000)"};
        d.timeout = t.get<double>();
    }
    // This set serves twice: while the keys are read it holds names they may not take, and
    // afterwards, with the keys added, it is what the encoder's placeholders are checked against.
    std::set<std::string> encoder{"in", "out", "width", "height"};
    if (d.qualities)
        encoder.insert("quality");
    if (item.contains("keys")) {
        if (!item["keys"].is_object())
            throw Refusal{"keys", "not an object of keys ({\"KEY\": {\"values\": [...], \"default\": \"...\"}})"};
        for (const auto& [key, given] : item["keys"].items()) {
            // The odd quotes are closed by quoted: for the key "speed" the message reads "keys":
            // "speed".
            const std::string field = "keys\": \"" + key;
            // name_like allows a '.', which a key's name may not have, so it is tested apart.
            if (!name_like(key) || key.find('.') != std::string::npos || encoder.count(key))
                throw Refusal{field, "not a key's name (letters, digits, _ and -, and none of in, out, quality, "
                                     "width, height)"};
            // Both names present and a size of 2 together mean that there is no third field.
            if (!given.is_object() || !given.contains("values") || !given.contains("default") || given.size() != 2)
                throw Refusal{field, "not {\"values\": [...], \"default\": \"...\"}"};
            CommandDefinition::Key k{key, strings(given["values"], "values", true), {}};
            for (const auto& v : k.values)
                if (v.empty() || v.find_first_of(",=:") != std::string::npos)
                    throw Refusal{field, "value '" + v + "' is empty or holds a ',', '=' or ':'"};
            // The default has to be one of the listed values, so a row that leaves the key out
            // still runs with a value the definition allows.
            if (!given["default"].is_string() ||
                std::find(k.values.begin(), k.values.end(), given["default"].get<std::string>()) == k.values.end())
                throw Refusal{field, "\"default\" is not one of its values"};
            k.fallback = given["default"].get<std::string>();
            d.keys.push_back(std::move(k));
        }
    }
    // Added only after all keys are read, so the test above compares a key with the built-in names
    // alone.
    for (const auto& k : d.keys)
        encoder.insert(k.name);
    check_placeholders(d.encode, "encode", encoder);
    // The decoder's set is fixed, so a {quality} or a key's name in its vector is refused here and
    // not passed on as plain text.
    check_placeholders(d.decode, "decode", {"in", "out"});
    // Files are the only way pictures and coded bytes pass to and from the programs, so both
    // vectors must name both. A match inside an argument counts, as in "-o{out}".
    for (const char* needed : {"{in}", "{out}"})
        for (const auto& [vector, field] : {std::pair{&d.encode, "encode"}, std::pair{&d.decode, "decode"}})
            if (std::none_of(vector->begin(), vector->end(),
                             [&](const std::string& a) { return a.find(needed) != std::string::npos; }))
                throw Refusal{field, std::string("has no ") + needed};
    // The version command runs without a picture, so no placeholder has a value for it. Braces
    // whose content is not name-like still pass.
    check_placeholders(d.version, "version", {});
    // What decides its rows: all but the reader's comment.
    Json decisive = item;
    // The text is written from the parsed item, so spacing in the file does not matter, but a
    // field does even when it only repeats a default: adding "timeout": 600 changes the text and
    // with it the codec's identity.
    decisive.erase("comment");
    d.text = json::write(decisive);
    return d;
}

} // namespace

std::optional<std::vector<CommandDefinition>> read_definitions(const std::string& path, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Checked after the read, so one test covers both a file that did not open and a read that
    // broke off. Reaching the end is not an error.
    if (!in.is_open() || (!in.good() && !in.eof())) {
        why = path + ": cannot be read";
        return std::nullopt;
    }
    Json top;
    // parse gives back a failure or nothing, so a true value here means the text was refused.
    if (const auto failed = json::parse(body, top)) {
        why = path + ": not JSON: line " + std::to_string(failed->line) + ": " + failed->what;
        return std::nullopt;
    }
    if (!top.is_object() || !top.contains("codecs") || !top["codecs"].is_array()) {
        why = path + ": \"codecs\": missing, or not a list (give {\"codecs\": [{\"name\": ...}, ...]})";
        return std::nullopt;
    }
    std::vector<CommandDefinition> out;
    std::size_t index = 0;
    for (const Json& item : top["codecs"]) {
        ++index;
        const bool named = item.is_object() && item.contains("name") && item["name"].is_string();
        const std::string name = named ? item["name"].get<std::string>() : "";
        // An entry without a usable name is told by its place in the list, counted from 1: "codec
        // 2".
        const std::string who = named ? "codec '" + name + "'" : "codec " + std::to_string(index);
        // Fills why and returns nullopt, so each check can refuse in a single return statement.
        auto refuse = [&](const std::string& field, const std::string& what) {
            why = path + ": " + who + ": " + (field.empty() ? "" : quoted(field) + ": ") + what;
            return std::nullopt;
        };
        if (!named)
            return refuse("name", item.is_object() && item.contains("name") ? "not a string" : "missing");
        if (!name_like(name) || name == "scheme")
            return refuse("name", "not a codec's name (letters, digits, . _ and -, not 'scheme')");
        // A clash with a codec from an earlier file is left to add_codec_file, where `again` may
        // allow it.
        if (std::any_of(all().begin(), all().end(), [&](const Codec* c) { return name == c->name; }))
            return refuse("name", "a built-in codec's name: give it another");
        // out holds the entries before this one, so it is the second use of a name that is
        // refused.
        if (std::any_of(out.begin(), out.end(), [&](const CommandDefinition& d) { return d.name == name; }))
            return refuse("name", "defined twice in the file");
        try {
            // The name has been checked by now, as definition expects: it reads the field without
            // a test of its own.
            out.push_back(definition(item));
        } catch (const Refusal& r) {
            return refuse(r.field, r.what);
        }
    }
    if (out.empty()) {
        why = path + ": \"codecs\": empty: define one codec or more";
        return std::nullopt;
    }
    return out;
}

} // namespace tarvelon::lab::codecs
