#include "lab/codecs/registry.hpp"

#include "lab/codecs/avif.hpp"
#include "lab/codecs/jpeg.hpp"
#include "lab/codecs/jxl.hpp"
#include "lab/codecs/webp.hpp"
#include "lab/factors.hpp"

namespace tarvelon::lab::codecs {

const std::vector<const Codec*>& all()
{
    static const std::vector<const Codec*> list{&jpeg, &webp, &jxl, &avif};
    return list;
}

const Codec* find(std::string_view name)
{
    for (const Codec* c : all())
        if (name == c->name)
            return c;
    return nullptr;
}

std::optional<Setting> parse_setting(const std::string& text, std::string& why)
{
    std::string names;
    for (const Codec* c : all())
        names += std::string(names.empty() ? "" : ", ") + c->name;
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    Setting s;
    s.codec = find(name);
    if (!s.codec) {
        why = "'" + name + "' is not a codec (" + names + ")";
        return std::nullopt;
    }
    const auto list = colon == std::string::npos ? std::nullopt
                                                 : parse_number_list(text.substr(colon + 1), 100);
    if (!list) {
        why = "'" + text + "' is not NAME:QUALITIES with qualities from 0 to 100, e.g. " + name +
              ":10,30-40,90";
        return std::nullopt;
    }
    s.qualities.assign(list->begin(), list->end());
    return s;
}

} // namespace tarvelon::lab::codecs
