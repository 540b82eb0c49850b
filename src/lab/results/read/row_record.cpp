/*
 * Rebuilds a PairReport from a record's columns and names the pair a row measures. row_from_json
 * reads through a Reader that notes the first complaint in the caller's `why` and carries on with
 * default values, so the row is refused in one place, at the end. Errors the row holds only as
 * PSNR are turned back by mse_of into values that print the same digits again. The two pair_name
 * overloads build one name, from the columns' text and from the report.
 */
#include "lab/results/read/row_record.hpp"

#include "lab/codecs/registry.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace tarvelon::lab {
namespace {

using results::Record;
using results::Value;
using Kind = Value::Kind;

// The mean squared error whose PSNR is exactly `db`: PSNR falls as the error
// grows, so a search over the doubles' bit patterns (ordered like the
// positive doubles themselves) finds it; the JSON holds every digit of `db`.
double mse_of(double db)
{
    // The formula inverted, right but for rounding: 20 dB gives 65025 / 100 = 650.25. It is the
    // answer only when the search finds no exact one.
    const double guess = 255.0 * 255.0 / std::pow(10.0, db / 10.0);
    auto lo = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::denorm_min());
    auto hi = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max());
    // The patterns span less than 2^63 and each turn at least halves what is left, so at most 63
    // turns are needed.
    while (lo < hi) { // the smallest error whose PSNR is at most db
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (psnr(std::bit_cast<double>(mid)) <= db)
            hi = mid;
        else
            lo = mid + 1;
    }
    const double found = std::bit_cast<double>(lo);
    // The exact comparison is meant: a neighbouring double could print other digits when the row
    // is written again.
    return psnr(found) == db ? found : guess;
}

// Holds references to the caller's record and `why`, so it must not outlive them. Each message is
// set only while `why` is empty, which keeps the first complaint and lets later reads go on
// without hiding it.
struct Reader {
    const Record& rec;
    std::string& why;

    const Value* get(const char* column)
    {
        const Value* v = rec.find(column);
        if (!v && why.empty())
            why = std::string("no column \"") + column + "\"";
        return v;
    }
    std::optional<double> num(const char* column) // nullopt for null
    {
        const Value* v = get(column);
        // A missing column and a null both give nullopt, but only the missing one has left a
        // complaint in `why`. Callers can thus give null a meaning of its own.
        if (!v || v->kind == Kind::null)
            return std::nullopt;
        const auto d = results::number(*v);
        if (!d && why.empty())
            why = std::string("\"") + column + "\" is not a number: " + v->text;
        return d;
    }
    // Null gives 0 without a complaint. The range is tested before the cast, because converting a
    // double that does not fit an integer type is undefined: a factor of 70000 exceeds 65535, sets
    // `why` and returns 0. After any earlier complaint the result is 0 as well.
    template <class T> T whole(const char* column)
    {
        const auto d = num(column);
        if (!d)
            return T{};
        if ((*d != std::floor(*d) || *d < 0 || *d > static_cast<double>(std::numeric_limits<T>::max())) &&
            why.empty())
            why = std::string("\"") + column + "\" is not a whole number in range";
        return why.empty() ? static_cast<T>(*d) : T{};
    }
    std::string text(const char* column, bool nullable = false)
    {
        const Value* v = get(column);
        if (!v)
            return {};
        // A null's text is empty, so a null "error" reads as no error.
        if (v->kind == Kind::string || (nullable && v->kind == Kind::null))
            return v->text;
        if (why.empty())
            why = std::string("\"") + column + "\" is not a string";
        return {};
    }
};

} // namespace

std::string row_json(const PairReport& r)
{
    // The JSON file's row, taken from its one writer.
    const std::string array = json_array({r});
    // With one row in the array, the first '{' and the last '}' are that row's own braces,
    // whatever its strings contain.
    const auto open = array.find('{');
    const auto close = array.rfind('}');
    return array.substr(open, close - open + 1);
}

std::optional<PairReport> row_from_json(const Record& rec, std::string& why)
{
    // Text left from an earlier call would count as a complaint and have this row refused.
    why.clear();
    Reader in{rec, why};
    PairReport r;
    r.picture = in.text("picture");
    r.width = in.whole<std::uint32_t>("width");
    r.height = in.whole<std::uint32_t>("height");
    const std::string codec = in.text("codec");
    // From here on a null r.codec means the scheme. An unknown codec leaves it null too, but `why`
    // is then set and the row is refused whatever is read after it.
    if (codec != "scheme") {
        r.codec = codecs::find(codec);
        if (!r.codec && why.empty())
            why = "\"codec\": no codec '" + codec + "' in this lab";
        r.quality = r.codec && r.codec->takes_qualities ? in.whole<int>("quality") : -1;
        r.options = in.text("options");
    } else {
        r.factor = in.whole<std::uint16_t>("factor");
        r.weight = in.whole<std::uint32_t>("weight");
    }
    r.note = in.text("note");
    r.error = in.text("error", true);
    // Rows written before there were generations are all the first.
    if (rec.find("generation"))
        r.generation = in.whole<std::uint32_t>("generation");
    // Rows written before there was a cache were all measured by their run.
    if (rec.find("cached"))
        r.cached = in.whole<int>("cached") == 1;
    if (r.generation == 0 && why.empty())
        why = "\"generation\" is 0: generations count from 1";
    // A failed row's measured columns are not looked at, so nulls there cannot get it refused.
    const bool ok = r.error.empty();
    if (ok && !r.codec) {
        r.bounds.max = in.whole<std::uint32_t>("max");
        r.bounds.min = in.whole<std::uint32_t>("min");
        r.range = in.whole<std::uint32_t>("range");
        r.entropy = in.num("entropy").value_or(0);
        r.entropy_rate = in.num("entropy_bpp").value_or(0);
        // null: the transform alone gave the picture back.
        r.transform_psnr = in.num("psnr_transform").value_or(std::numeric_limits<double>::infinity());
    }
    if (ok) {
        r.full.mse = in.num("mse").value_or(0);
        static constexpr std::pair<const char*, std::size_t> channels[] = {
            {"psnr_blue", 0}, {"psnr_green", 1}, {"psnr_red", 2}};
        for (const auto& [column, index] : channels) {
            const auto db = in.num(column);
            r.full.channel_mse[index] = db ? mse_of(*db) : 0; // null: identical
        }
        r.full.max_error = in.whole<int>("max_error");
        if (const auto s = in.num("ssim"))
            r.full.ssim = *s;
        const auto ba = in.num("butteraugli");
        const auto ba3 = in.num("butteraugli_3norm");
        // A null does not tell whether the metric was left out or gave no value; both come back as
        // not asked.
        r.full.butteraugli_asked = ba.has_value();
        if (ba && ba3)
            r.full.butteraugli = Butteraugli{*ba, *ba3};
        r.rate = in.num("rate_bpp").value_or(0);
        r.bytes = in.whole<std::uint64_t>("bytes");
        r.full.msssim = in.num("msssim");
        r.full.msssim_asked = r.full.msssim.has_value();
        // Today's metrics: a file from before them has none of their columns.
        auto newer = [&](const char* column) { return rec.find(column) ? in.num(column) : std::nullopt; };
        // Goes through `newer` because num() would put an absent column into `why`.
        r.full.ssimulacra2 = newer("ssimulacra2");
        r.full.ssimulacra2_asked = r.full.ssimulacra2.has_value();
        r.full.ciede2000 = newer("ciede2000");
        if (rec.find("psnr_y") && rec.find("psnr_cb") && rec.find("psnr_cr")) {
            std::array<double, 3> mse{};
            static constexpr const char* planes[] = {"psnr_y", "psnr_cb", "psnr_cr"};
            for (std::size_t p = 0; p < 3; ++p) {
                const auto db = in.num(planes[p]);
                mse[p] = db ? mse_of(*db) : 0; // null: identical
            }
            r.full.ycbcr_mse = mse;
            // Widened before multiplying: 70000 x 70000 is 4900000000, more than 32 bits hold.
            r.full.pixels = std::uint64_t{r.width} * r.height;
        }
        r.speed.encode_ms = in.num("encode_ms").value_or(0);
        r.speed.decode_ms = in.num("decode_ms").value_or(0);
    }
    if (!why.empty())
        return std::nullopt;
    return r;
}

// Works on the columns' text, which is "2" for a factor whether the file held a CSV field or a
// JSON number. A generation that is absent or no number counts as the first.
std::string pair_name(const Record& rec)
{
    auto text = [&](const char* c) {
        const Value* v = rec.find(c);
        return v ? v->text : std::string();
    };
    const std::string codec = text("codec");
    const auto generation = rec.find("generation") ? results::number(*rec.find("generation")) : std::nullopt;
    const std::string later = generation_suffix(static_cast<std::uint32_t>(generation.value_or(1)));
    if (codec == "scheme")
        return text("picture") + " at factor " + text("factor") + later;
    const codecs::Codec* c = codecs::find(codec);
    const auto quality = rec.find("quality") ? results::number(*rec.find("quality")) : std::nullopt;
    // A codec this lab does not know is still named, from its raw columns: codec foo, quality 50
    // and options x give "foo q50 x".
    return text("picture") + " with " +
           (c ? codecs::setting_text(*c, c->takes_qualities ? static_cast<int>(quality.value_or(-1)) : -1,
                                     text("options"))
              : codec + " q" + text("quality") + " " + text("options")) +
           later;
}

std::string pair_name(const PairReport& r)
{
    return r.picture + (r.codec ? " with " + setting_name(r) : " at factor " + std::to_string(r.factor)) +
           generation_suffix(r.generation);
}

} // namespace tarvelon::lab
