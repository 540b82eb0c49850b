// A row measured: the scheme at a factor (evaluate) and a codec at a quality
// (evaluate_codec).
#include "lab/run/evaluate.hpp"

#include "lab/codecs/picture_coding.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace tarvelon::lab {

// Puts "; " before each note but the first: the notes "a" and "b" give "a; b", a picture without
// notes an empty string.
std::string note_of(const imageio::Picture& pic)
{
    std::string note;
    for (const auto& n : pic.notes)
        note += (note.empty() ? "" : "; ") + n;
    return note;
}

namespace {

// A metric that a picture this small has none of says why in the row's note.
void note_missing(PairReport& r)
{
    // Appends to the note rather than replacing it, so it has to run after both r.note and r.full
    // are filled in; a call before measure() would find no reason to add.
    if (!r.full.ssimulacra2_none.empty())
        r.note += (r.note.empty() ? "" : "; ") + r.full.ssimulacra2_none;
}

// A decoded picture of another size than the coded one: the reason.
std::string size_changed(const imageio::Picture& decoded, const imageio::Picture& pic)
{
    // Both callers of the full measurement path need this test to pass first: not_exact() walks
    // the two buffers with one index, and measure() is given the coded picture's width and height
    // for both.
    if (decoded.width == pic.width && decoded.height == pic.height)
        return {};
    return "decoded to " + std::to_string(decoded.width) + " x " + std::to_string(decoded.height) + " pixels";
}

// A setting the codec calls lossless whose file does not decode to the
// picture it coded (of the same size): the reason, with the largest
// difference of a sample.
std::string not_exact(const codecs::Codec& codec, int quality, const codecs::Options& options,
                      const imageio::Picture& coded, const imageio::Picture& decoded)
{
    // Comparing the whole buffers settles the usual case; the loop below only runs once a
    // difference is known, to say how large it is.
    if (!codecs::lossless(codec, quality, options) || decoded.bytes == coded.bytes)
        return {};
    int largest = 0;
    // The samples are widened to int before subtracting, so the difference keeps its sign until
    // abs: 3 against 250 gives 247. Indexing decoded by coded's size relies on size_changed()
    // having passed.
    for (std::size_t i = 0; i < coded.bytes.size(); ++i)
        largest = std::max(largest, std::abs(int{coded.bytes[i]} - int{decoded.bytes[i]}));
    return "not lossless: the file decodes with samples off by up to " + std::to_string(largest);
}

} // namespace

std::string changes_line(const std::string& name, const imageio::Picture& pic)
{
    return pic.notes.empty() ? std::string() : name + ": read with changes: " + note_of(pic);
}

PairReport evaluate(const std::string& name, const imageio::Picture& pic, std::uint16_t s,
                    imageio::Picture* reconstruction, const MeasureOptions& options,
                    const CoderSettings& coder, std::vector<std::uint8_t>* coded, const imageio::Picture* original)
{
    // Both arms are existing pictures of one type, so this refers to the caller's bytes and copies
    // nothing. The original is measured with pic's width and height, so it must have the same
    // size.
    const std::vector<std::uint8_t>& reference = (original ? *original : pic).bytes;
    PairReport r;
    r.picture = name;
    r.width = pic.width;
    r.height = pic.height;
    r.note = note_of(pic);
    r.factor = s;
    SchemeRun run;
    SchemeFile file;
    std::vector<double> encode, decode;
    // A repeat of 0 still makes one pass, without which there would be no result and no timing to
    // take a median of. Each pass overwrites run and file, so the last one supplies the results.
    for (unsigned i = 0; i < std::max(options.repeat, 1u); ++i) {
        run = run_scheme(pic.bytes, pic.width, pic.height, s);
        if (run.error != Error::none)
            break;
        // The scheme's encode: its forward through the quantiser, then the
        // coding of its coded form into the file; its decode: the file read
        // back into the coded form, then the inverse from the levels.
        const double write_ms = time_ms([&] { file = write_scheme_file(run.coded, coder, options.threads); });
        if (!file.error.empty())
            break;
        // Read into a fresh form each pass, for the timing and the read error alone; the metrics
        // below work on run.reconstruction.
        CodedForm back;
        SchemeFileError read = SchemeFileError::none;
        const double read_ms = time_ms([&] { read = read_scheme_file(file.bytes, back); });
        if (read != SchemeFileError::none) {
            // Stored as the file's error, so that a failed write and a failed read leave through
            // the same check after the loop.
            file.error = std::string("it does not read back: ") + describe(read);
            break;
        }
        encode.push_back(run.forward_ms + write_ms);
        decode.push_back(read_ms + run.inverse_ms);
    }
    // Set ahead of the error checks so that a refused factor's report still shows its weight.
    r.weight = run.weight;
    if (run.error != Error::none) {
        r.error = failure(run);
        return r;
    }
    r.bounds = run.bounds;
    r.range = run.range;
    if (!file.error.empty()) {
        r.error = "the scheme's coded form: " + file.error;
        return r;
    }
    r.full = measure(reference, run.reconstruction, pic.width, pic.height, options);
    note_missing(r);
    if (!r.full.butteraugli_error.empty()) {
        r.error = r.full.butteraugli_error;
        return r;
    }
    // A second comparison, of the transform without the quantiser's reconstruction path, from
    // which only the mean squared error is used; the costly metrics are switched off for it.
    r.transform_psnr = psnr(measure(reference, run.transform_only, pic.width, pic.height,
                                    {.ssim = false, .msssim = false, .butteraugli = false, .ssimulacra2 = false,
                                     .ciede2000 = false, .ycbcr = false,
                                     .threads = options.threads})
                                .mse);
    // Each entry is one pass's total, so these are medians of whole encodes and whole decodes, not
    // sums of the medians of their parts.
    r.speed = {median(encode), median(decode)};
    r.entropy = entropy(run.levels);
    r.entropy_rate = entropy_bpp(run, pic.width, pic.height);
    r.bytes = file.bytes.size();
    // Bits a pixel: 32768 bytes for 512 x 512 pixels are 262144 bits over 262144 pixels, a rate of
    // 1.0. The size is taken before the file's bytes are moved out below.
    r.rate = 8.0 * static_cast<double>(r.bytes) / (static_cast<double>(pic.width) * pic.height);
    if (coded)
        *coded = std::move(file.bytes);
    // Filled only on success: an early return above leaves the caller's picture and file as they
    // were. The move comes after the last use of run.reconstruction, and the header is copied from
    // pic.
    if (reconstruction) {
        reconstruction->width = pic.width;
        reconstruction->height = pic.height;
        reconstruction->bytes = std::move(run.reconstruction);
        reconstruction->bmp_header = pic.bmp_header;
    }
    return r;
}

PairReport evaluate_codec(const std::string& name, const imageio::Picture& pic,
                          const codecs::Setting& setting, int quality, const MeasureOptions& options,
                          imageio::Picture* decoded, std::vector<std::uint8_t>* encoded,
                          const imageio::Picture* original)
{
    PairReport r;
    r.picture = name;
    r.width = pic.width;
    r.height = pic.height;
    r.note = note_of(pic);
    r.codec = setting.codec;
    r.quality = quality;
    r.options = setting.options_text();
    const codecs::Codec& codec = *setting.codec;
    codecs::PictureCoding coding(codec, pic);
    const codecs::Options codec_options = setting.options();
    const unsigned runs = std::max(options.repeat, 1u);
    codecs::Encoded e;
    std::vector<double> encode, decode;
    for (unsigned i = 0; i < runs; ++i) {
        // All encodes come before the first decode, and e keeps the last pass's bytes, which are
        // the ones decoded, counted and handed back.
        encode.push_back(time_ms([&] { e = coding.encode(quality, codec_options); }));
        if (!e.error.empty()) {
            r.error = e.error;
            return r;
        }
    }
    for (unsigned i = 0; i < runs; ++i) {
        // decode() returns its reason, empty on success, so r.error serves as the result of the
        // pass and needs no clearing afterwards.
        decode.push_back(time_ms([&] { r.error = coding.decode(e.bytes); }));
        if (!r.error.empty())
            return r;
    }
    imageio::Picture back = coding.take_decoded();
    // The assignment runs first and the test after it, so an empty reason leaves the report
    // without an error. The size goes before the exactness check, which indexes both buffers
    // together.
    if (r.error = size_changed(back, pic); !r.error.empty())
        return r;
    // Compared with pic even when an original is given, since pic is what the codec coded; only
    // the metrics below look at the original.
    if (r.error = not_exact(codec, quality, codec_options, pic, back); !r.error.empty())
        return r;
    r.full = measure((original ? *original : pic).bytes, back.bytes, pic.width, pic.height, options);
    note_missing(r);
    if (!r.full.butteraugli_error.empty()) {
        r.error = r.full.butteraugli_error;
        return r;
    }
    // Size and rate are read while e still owns its bytes; the hand-over at the end moves them
    // out.
    r.bytes = e.bytes.size();
    r.speed = {median(encode), median(decode)};
    r.rate = 8.0 * static_cast<double>(e.bytes.size()) / (static_cast<double>(pic.width) * pic.height);
    if (decoded)
        *decoded = std::move(back);
    if (encoded)
        *encoded = std::move(e.bytes);
    return r;
}

std::string row_pictures(const imageio::Picture& pic, const codecs::Setting* codec, int setting,
                         imageio::Picture& decoded, std::vector<std::uint8_t>& encoded)
{
    // Emptied before anything can fail, so the scheme's path and each refusal leave no bytes from
    // an earlier call. The decoded picture is only replaced on success.
    encoded.clear();
    if (!codec) {
        SchemeRun run = run_scheme(pic.bytes, pic.width, pic.height, static_cast<std::uint16_t>(setting));
        if (run.error != Error::none)
            return failure(run);
        // Resets a picture the caller may be reusing, so that fields not set below, such as its
        // notes, do not carry over from the last one.
        decoded = {};
        decoded.width = pic.width;
        decoded.height = pic.height;
        decoded.bytes = std::move(run.reconstruction);
        decoded.bmp_header = pic.bmp_header;
        return {};
    }
    codecs::PictureCoding coding(*codec->codec, pic);
    codecs::Encoded e = coding.encode(setting, codec->options());
    if (!e.error.empty())
        return e.error;
    // A non-empty string is the reason for failing, passed on as it is; an empty one lets the next
    // step run.
    if (std::string why = coding.decode(e.bytes); !why.empty())
        return why;
    imageio::Picture back = coding.take_decoded();
    if (std::string why = size_changed(back, pic); !why.empty())
        return why;
    // Both outputs are written together once every check has passed, so the picture and the file
    // belong to the same coding.
    decoded = std::move(back);
    encoded = std::move(e.bytes);
    return {};
}

} // namespace tarvelon::lab
