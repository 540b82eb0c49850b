// nlohmann's SAX events into a value, with the lab's checks (parse.hpp).
#include "lab/json/parse.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace tarvelon::lab::json {
namespace {

// The text's characters, counting those the parser has read: an event's
// place is where the parser stands when it comes.
class Counted {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Counted() = default;
    // All copies of an iterator share the one counter behind `read`, so the count goes on
    // whichever copy the parser advances.
    Counted(const char* p, std::size_t* read) : p_(p), read_(read) {}
    reference operator*() const { return *p_; }
    Counted& operator++()
    {
        ++p_;
        ++*read_;
        return *this;
    }
    // Counts one character, through the prefix form; the copy returned keeps the old position but
    // not an old count.
    Counted operator++(int)
    {
        Counted was = *this;
        ++*this;
        return was;
    }
    bool operator==(const Counted& o) const { return p_ == o.p_; }

private:
    const char* p_ = nullptr;
    std::size_t* read_ = nullptr;
};

// Builds the value as events arrive: open() pushes a frame for each object or array, put() hangs a
// value on the innermost frame, close() pops it. An event that returns false stops the parser, so
// the failure recorded then is the one reported.
class Builder final : public nlohmann::json_sax<Json> {
public:
    Builder(std::string_view text, Json& root, Place* places, int place_depth)
        : text_(text), root_(root), places_(places), place_depth_(place_depth)
    {
    }

    // The iterators point at this object's `read_`, so the builder must stay where it is while the
    // parser runs.
    Counted begin() { return {text_.data(), &read_}; }
    Counted end() { return {text_.data() + text_.size(), &read_}; }
    const std::optional<Failure>& failure() const { return failure_; }

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool b) override { return add(Json(b)); }
    bool number_integer(number_integer_t n) override { return add(Json(n)); }
    bool number_unsigned(number_unsigned_t n) override { return add(Json(n)); }
    bool number_float(number_float_t d, const string_t&) override { return add(Json(d)); }
    bool string(string_t& s) override { return add(Json(unescape_bytes(s))); }
    bool binary(binary_t&) override { return fail("binary data is not JSON"); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Names are compared after unescaping, so a key A and a key written as the text \x41 count as
    // the same one. The name waits in `key_` until put() stores the value that follows.
    bool key(string_t& k) override
    {
        std::string name = unescape_bytes(k);
        if (!frames_.back().keys.insert(name).second)
            return fail("the key \"" + name + "\" twice in one object");
        key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override
    {
        // The parser's own count replaces ours here. It may stand one past the end when the text
        // stops too soon, hence the + 1.
        read_ = std::min(position, text_.size() + 1);
        // nlohmann's message after its own place ("... at line 1, column 5: ").
        std::string what = ex.what();
        const auto column = what.find("column ");
        if (const auto colon = what.find(": ", column == std::string::npos ? 0 : column); colon != std::string::npos)
            what.erase(0, colon + 2);
        // A number's own failure, said as one: "'01' is not a JSON number".
        const bool number = what.find("invalid string") == std::string::npos &&
                            (what.find("number") != std::string::npos || what.find("invalid literal") != std::string::npos);
        const std::size_t at = read_ ? read_ - 1 : 0;
        // The parser may notice a bad number only on the character after it. In [1.] with position
        // 4, `at` is 3, the closing bracket, which is no number character; one step back finds the
        // run "1.", and that is what the message names.
        for (const std::size_t from : {at, at ? at - 1 : at}) {
            if (const auto token = number ? number_run(from) : std::string_view{};
                !token.empty() && !number_syntax(token)) {
                std::string m(1, '\'');
                m.append(token).append("' is not a JSON number");
                return fail(std::move(m));
            }
        }
        return fail(what);
    }

private:
    // An open object or array. The pointers reach into its parent's storage, which may move when
    // the parent grows; they hold because a parent gets its next item only after this frame is
    // popped. `keys` stays empty for an array.
    struct Frame {
        Json* value;
        Place* place; // nullptr below place_depth
        std::unordered_set<std::string> keys{};
    };

    // The run of number characters around text_[at], holding a digit.
    std::string_view number_run(std::size_t at) const
    {
        // The bounds check comes first, since the callers may ask about the position just past the
        // end.
        const auto number_char = [&](std::size_t i) {
            return i < text_.size() && std::string_view("+-.0123456789eE").find(text_[i]) != std::string_view::npos;
        };
        if (!number_char(at))
            return {};
        std::size_t from = at, to = at + 1;
        while (from > 0 && number_char(from - 1))
            --from;
        while (number_char(to))
            ++to;
        const auto run = text_.substr(from, to - from);
        // A run without a digit, such as the e of a misspelt literal, is not taken for a number.
        return run.find_first_of("0123456789") == std::string_view::npos ? std::string_view{} : run;
    }

    // The line of the character last read, counted on from the last asked.
    std::size_t line()
    {
        // `read_` is a count, so the last character read is one below it. Only line ends before
        // that character count: a line end read just after a number still belongs to the number's
        // line. Counting goes forward from `counted_to_`, so the whole text is scanned once, not
        // once per value.
        const std::size_t at = std::min(read_ ? read_ - 1 : 0, text_.size());
        if (at > counted_to_) {
            line_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_to_),
                                                         text_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
            counted_to_ = at;
        }
        return line_;
    }

    bool fail(std::string what)
    {
        failure_ = Failure{line(), std::move(what)};
        return false;
    }

    // The value into its parent; its place, when it has one.
    std::pair<Json*, Place*> put(Json v)
    {
        // The number of open frames is the new value's depth: 0 for the root.
        const int depth = static_cast<int>(frames_.size());
        Place* place = nullptr;
        if (depth == 0) {
            place = places_;
        } else if (Place* parent = frames_.back().place) {
            // One place is added per item, in step with the value, so items[i] is the place of the
            // i-th element or member.
            parent->items.push_back({});
            place = &parent->items.back();
        }
        if (place)
            place->line = line();
        if (depth == 0) {
            root_ = std::move(v);
            return {&root_, place};
        }
        Json& parent = *frames_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return {&parent.back(), place};
        }
        // The key is new (key() saw to it): no search for it.
        auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
        // Appends straight to the ordered object's underlying vector, which keeps the order of the
        // text. `key_` is left moved from until the next key() sets it.
        members.emplace_back(std::move(key_), std::move(v));
        return {&members.back().second, place};
    }

    bool add(Json v)
    {
        put(std::move(v));
        return true;
    }

    bool open(Json v)
    {
        // Checked before the value is stored: with 64 frames open, a 65th level is refused.
        if (frames_.size() >= static_cast<std::size_t>(max_depth))
            return fail("nested deeper than " + std::to_string(max_depth) + " levels");
        const auto depth = static_cast<int>(frames_.size());
        auto [value, place] = put(std::move(v));
        // With a place depth of 2, the root and the containers at depth 1 keep their places, so
        // values at depths 1 and 2 get one. A container at depth 2 has a null place here, and
        // nothing inside it is recorded.
        frames_.push_back({value, depth < place_depth_ ? place : nullptr});
        return true;
    }

    bool close()
    {
        frames_.pop_back();
        return true;
    }

    // A view: the text handed to the constructor must outlive the builder.
    std::string_view text_;
    Json& root_;
    Place* places_;
    int place_depth_;
    std::size_t read_ = 0;
    // `line_` is the line on which text_[counted_to_] stands; the two move together.
    std::size_t counted_to_ = 0, line_ = 1;
    std::vector<Frame> frames_;
    std::string key_;
    std::optional<Failure> failure_;
};

} // namespace

// Takes a sign, whole part, fraction and exponent in turn and accepts only if nothing is left
// over. "-0.5e+3" passes; an empty string, "+1" and "1." do not.
bool number_syntax(std::string_view s)
{
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    // A leading zero stands alone: for "01" the scan stops at the 1 and the final length check
    // fails.
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == s.size();
}

std::optional<Failure> parse(std::string_view text, Json& out, Place* places, int place_depth)
{
    // Declared out here because `text`, and the builder's view of it, may point into it until the
    // parse ends.
    std::string escaped;
    if (!valid_utf8(text)) {
        // Written before the lab escaped raw bytes: each as the text \xHH,
        // in JSON's escaping of a backslash.
        escaped = escape_invalid(text, "\\\\x");
        // A raw byte E9 is now two backslashes and xE9; the parser makes that \xE9, and
        // unescape_bytes() the byte again. No line ends are added, so line numbers still fit the
        // file.
        text = escaped;
    }
    // Drops what an earlier parse left, since put() only appends items.
    if (places)
        *places = {};
    Builder b(text, out, places, place_depth);
    // On a failure `out` may already hold the part of the value read so far.
    if (Json::sax_parse(b.begin(), b.end(), &b))
        return std::nullopt;
    return b.failure().value_or(Failure{1, "not JSON"});
}

} // namespace tarvelon::lab::json
