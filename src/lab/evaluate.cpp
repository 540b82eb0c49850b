// A row measured: the scheme at a factor (evaluate) and a codec at a quality
// (evaluate_codec).
#include "lab/evaluate.hpp"

#include <string>
#include <utility>

namespace tarvelon::lab {

// The fields are filled in step order, so a report that returns early has `error` set and its
// later fields at their defaults. `reconstruction` and `coded` are written only once every step
// has passed; on an error the caller's objects stay as they were.
PairReport evaluate(const std::string& name, const imageio::Picture& pic, std::uint16_t s,
                    imageio::Picture* reconstruction, const MeasureOptions& options,
                    const CoderSettings& coder, std::vector<std::uint8_t>* coded)
{
    PairReport r;
    r.picture = name;
    r.width = pic.width;
    r.height = pic.height;
    r.factor = s;
    SchemeRun run = run_scheme(pic.bytes, pic.width, pic.height, s);
    // Taken before the error check, so a failed row still shows its weight.
    r.weight = run.weight;
    if (run.error != Error::none) {
        r.error = run.error == Error::zero_weight
                      ? "factor " + std::to_string(s) + " has weight 0: its coded form cannot be decoded"
                      : describe(run.error);
        return r;
    }
    r.bounds = run.bounds;
    r.range = run.range;
    SchemeFile file = write_scheme_file(run.coded, coder);
    if (!file.error.empty()) {
        r.error = "the scheme's coded form: " + file.error;
        return r;
    }
    r.full = measure(pic.bytes, run.reconstruction, pic.width, pic.height, options);
    if (!r.full.butteraugli_error.empty()) {
        r.error = r.full.butteraugli_error;
        return r;
    }
    // Only the mean squared error is wanted here, so the two slower metrics are turned off.
    r.transform_psnr = psnr(measure(pic.bytes, run.transform_only, pic.width, pic.height,
                                    {.ssim = false, .butteraugli = false, .threads = options.threads})
                                .mse);
    r.entropy = entropy(run.levels);
    r.entropy_rate = entropy_bpp(run, pic.width, pic.height);
    r.bytes = file.bytes.size();
    // The width is made a double before the product, which could overflow 32 bits: 70000 x 70000
    // is 4.9e9. A file of 1000 bytes for 100 x 40 pixels gives 8000 / 4000 = 2 bits per pixel.
    r.rate = 8.0 * static_cast<double>(r.bytes) / (static_cast<double>(pic.width) * pic.height);
    if (coded)
        *coded = std::move(file.bytes);
    // The moves come last because the metrics and the entropy estimate above still read `run`.
    if (reconstruction) {
        reconstruction->width = pic.width;
        reconstruction->height = pic.height;
        reconstruction->bytes = std::move(run.reconstruction);
        reconstruction->bmp_header = pic.bmp_header;
    }
    return r;
}

PairReport evaluate_codec(const std::string& name, const imageio::Picture& pic,
                          const codecs::Codec& codec, int quality, const MeasureOptions& options,
                          imageio::Picture* decoded, std::vector<std::uint8_t>* encoded)
{
    PairReport r;
    r.picture = name;
    r.width = pic.width;
    r.height = pic.height;
    // The report keeps a pointer, not a copy, so the codec must outlive it.
    r.codec = &codec;
    r.quality = quality;
    codecs::Encoded e = codec.encode(codecs::to_rgb(pic), quality);
    if (!e.error.empty()) {
        r.error = e.error;
        return r;
    }
    const codecs::Decoded d = codec.decode(e.bytes);
    if (!d.error.empty()) {
        r.error = d.error;
        return r;
    }
    // measure() takes one width and height for both pictures, so a decoded picture of another size
    // must stop here.
    if (d.image.width != pic.width || d.image.height != pic.height) {
        r.error = "decoded to " + std::to_string(d.image.width) + " x " +
                  std::to_string(d.image.height) + " pixels";
        return r;
    }
    imageio::Picture back = codecs::from_rgb(d.image);
    r.full = measure(pic.bytes, back.bytes, pic.width, pic.height, options);
    if (!r.full.butteraugli_error.empty()) {
        r.error = r.full.butteraugli_error;
        return r;
    }
    r.bytes = e.bytes.size();
    r.rate = 8.0 * static_cast<double>(e.bytes.size()) / (static_cast<double>(pic.width) * pic.height);
    // `back` and `e.bytes` are given away only after the metrics and the size have been taken from
    // them.
    if (decoded)
        *decoded = std::move(back);
    if (encoded)
        *encoded = std::move(e.bytes);
    return r;
}

} // namespace tarvelon::lab
