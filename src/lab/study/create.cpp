/*
 * Turns the rows of a results file into a study database: pictures are decoded, cropped, coded as
 * PNG and stored, then a comparison plan is drawn up over their ids and stored too. report_inputs
 * and keep_inputs both go through study_rows to choose rows, and hand create_study a list of
 * SourceInput that names files but holds no pixels. create_study owns the file's life (temporary
 * name, schema, transaction, rename) and leaves the content to fill. Within fill the order
 * matters: images are inserted first because the plan refers to their row ids, and questions
 * precede batches because a batch lists question ids.
 */
#include "lab/study/create.hpp"

#include "imageio/output_file.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/page/html/html.hpp"
#include "lab/page/wasm/pixel_sum.hpp"
#include "lab/results/read/results_read.hpp"
#include "lab/scheme/scheme.hpp"
#include "lab/study/boost.hpp"
#include "lab/study/db.hpp"
#include "lab/study/schema.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvelon::lab::study {

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::runtime_error(p.string() + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A column the row does not have and a column with empty text both come back as an empty string,
// so the callers' empty() tests cover the two cases alike.
std::string field(const results::Record& r, std::string_view column)
{
    const results::Value* v = r.find(column);
    return v ? v->text : std::string();
}

// By the extension: a codec's own file by that codec's decoder, any other
// picture by the lab's readers.
codecs::RgbImage decode_file(const fs::path& p)
{
    const std::string ext = p.extension().string();
    // PNG is left out of the codec loop on purpose: a .png file falls through to the lab's readers
    // below, even if a registered codec has that extension.
    for (const codecs::Codec* c : codecs::all())
        if (ext == std::string(".") + c->extension && ext != ".png") {
            const std::string bytes = slurp(p);
            auto d = c->decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
            if (!d.error.empty())
                throw std::runtime_error(p.string() + ": " + d.error);
            // The image is a member of a local, which a plain return would copy; the move avoids
            // duplicating the whole pixel buffer.
            return std::move(d.image);
        }
    imageio::Picture pic;
    if (const imageio::IoResult r = imageio::read_picture(p.string(), pic); !r)
        throw std::runtime_error(r.message(p.string()));
    return codecs::to_rgb(pic);
}

codecs::Options defaults(const codecs::Codec* c)
{
    codecs::Setting s;
    s.codec = c;
    return s.options();
}

std::vector<std::uint8_t> png(const codecs::RgbImage& image)
{
    const codecs::Codec* c = codecs::find("png");
    auto e = c->encode(image, -1, defaults(c));
    if (!e.error.empty())
        throw std::runtime_error("a picture cannot be coded as PNG: " + e.error);
    return std::move(e.bytes);
}

// The sum as 16 lower-case hex digits padded with zeros, so equal sums give equal text; with the
// terminator that takes 17 of the 20 bytes. fill compares this text with a report's sum file, so a
// change of format here would make those comparisons fail.
std::string checksum(const std::vector<std::uint8_t>& bytes)
{
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(page::pixel_sum(bytes.data(), bytes.size())));
    return hex;
}

// The row's numbers, as a JSON object: a metric column is what a simulated
// observer's truth and the later analysis read.
std::string metrics_json(const results::Record& r)
{
    // The opening brace is the one character there before the first field, so a size above 1 means
    // that a comma is due. Fields that are not numbers are skipped before that test and leave no
    // stray comma: number a=1, a text field, number b=2 gives {"a": 1, "b": 2}. A row without
    // numbers gives {}.
    std::string out = "{";
    for (const auto& [name, v] : r.fields) {
        if (v.kind != results::Value::Kind::number)
            continue;
        if (out.size() > 1)
            out += ", ";
        out += "\"" + name + "\": " + v.text;
    }
    return out + "}";
}

// Keeps two INSERT statements prepared for the whole run and reuses them for each row. It holds a
// reference to the Db and live statements on it, so it must be destroyed before the Db closes; as
// a local of fill it is.
class Writer {
public:
    explicit Writer(Db& db)
        : db_(db), image_(db.prepare("INSERT INTO image (source_id, role, codec, setting, rate_bpp, metrics) VALUES (?,?,?,?,?,?)")),
          picture_(db.prepare("INSERT INTO picture (image_id, view, width, height, png, checksum) VALUES (?,?,?,?,?,?)"))
    {
    }
    // Returns the new row's id, which picture() needs as its image_id, so an image goes in before
    // its views. The id is the connection's last inserted one and has to be read before another
    // insert. A missing rate is stored as NULL, not as 0.
    std::int64_t image(std::int64_t source, const char* role, const std::string& codec, const std::string& setting,
                       std::optional<double> rate, const std::string& metrics)
    {
        image_.reset();
        image_.bind(1, source).bind(2, std::string_view(role)).bind(3, codec).bind(4, setting);
        if (rate)
            image_.bind(5, *rate);
        else
            image_.bind_null(5);
        image_.bind(6, metrics);
        image_.step();
        return db_.last_id();
    }
    // The checksum is taken over the PNG bytes as stored, not over the pixels, so coding the same
    // pixels differently would change it.
    void picture(std::int64_t image, const char* view, const codecs::RgbImage& pixels)
    {
        const auto bytes = png(pixels);
        picture_.reset();
        picture_.bind(1, image).bind(2, std::string_view(view)).bind(3, std::int64_t{pixels.width});
        picture_.bind(4, std::int64_t{pixels.height}).bind_blob(5, bytes).bind(6, checksum(bytes));
        picture_.step();
    }

private:
    Db& db_;
    Stmt image_, picture_;
};

} // namespace

results::Results read_results(const std::string& file)
{
    auto read = results::read_file(file);
    if (const auto* e = std::get_if<results::Error>(&read))
        throw std::runtime_error(e->message());
    // Moving the variant lets std::get move the rows out instead of copying them.
    return std::get<results::Results>(std::move(read));
}

// Groups row indices by picture with a linear search over the groups made so far, which keeps the
// order of first appearance. The indices point into results.rows, so they stay valid for naming a
// row's files.
std::vector<std::pair<std::string, std::vector<std::size_t>>> study_rows(const results::Results& results)
{
    std::vector<std::pair<std::string, std::vector<std::size_t>>> out;
    for (std::size_t i = 0; i < results.rows.size(); ++i) {
        const results::Record& r = results.rows[i];
        const std::string picture = field(r, "picture");
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& s) { return s.first == picture; });
        // The group is made before the row is filtered, so a picture whose rows are all dropped
        // still has an entry, with an empty list. report_inputs relies on that to number the
        // originals, and fill skips such a source later.
        if (it == out.end())
            it = out.insert(out.end(), {picture, {}});
        const std::string generation = field(r, "generation");
        // A row without a generation counts as the first one; "2" and above are dropped, as is a
        // row with an error text.
        if (!field(r, "error").empty() || (!generation.empty() && generation != "1"))
            continue;
        const std::string codec = field(r, "codec");
        // The scheme is not looked up in the codec registry, so its null codec must not be taken
        // for an unknown one; for other names, null means unknown and the row is dropped.
        const codecs::Codec* c = codec == "scheme" ? nullptr : codecs::find(codec);
        if (codec != "scheme" && (!c || !c->takes_qualities))
            continue; // a lossless row shows its source again
        it->second.push_back(i);
    }
    return out;
}

std::vector<SourceInput> report_inputs(const std::string& from)
{
    const fs::path dir = from;
    if (!fs::is_regular_file(dir / ".tarvelon-report") || !fs::is_regular_file(dir / "results.json"))
        throw std::runtime_error(from + ": not a report folder (tarvelon-lab report --out)");
    const results::Results results = read_results((dir / "results.json").string());
    std::vector<SourceInput> out;
    std::size_t p = 0;
    // The counter p advances for each picture, including those with no usable rows, because an
    // original's file is numbered by the picture's place in this list. Skipping the empty groups
    // here would pair later pictures with the wrong originals.
    for (const auto& [name, rows] : study_rows(results)) {
        SourceInput s{name, (dir / page::original_file(p++)).string(), {}};
        // A row's picture is named by its index among all rows.
        for (const std::size_t n : rows) {
            const results::Record& r = results.rows[n];
            const std::string codec = field(r, "codec");
            // A scheme row gets an empty file and a sum file instead, which is what makes fill run
            // the scheme again; other rows get their reconstruction's path.
            if (codec == "scheme")
                s.tests.push_back({r, {}, (dir / page::scheme_sum_file(n)).string()});
            else
                s.tests.push_back({r, (dir / page::reconstruction_file(n, codec)).string(), {}});
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Resolves the original and the kept files up front, so a missing one is reported before
// create_study starts on a database. The original is looked for even when the picture has no
// usable rows.
std::vector<SourceInput> keep_inputs(const std::string& results_file, const KeptFile& kept)
{
    const auto results = read_results(results_file);
    std::vector<SourceInput> out;
    for (const auto& [picture, rows] : study_rows(results)) {
        fs::path original = picture;
        const fs::path beside = fs::path(results_file).parent_path() / original;
        // The name as given is tried first, relative to the working directory; the results file's
        // own folder is a fallback for relative names.
        if (!fs::exists(original) && original.is_relative() && fs::exists(beside))
            original = beside;
        if (!fs::exists(original))
            throw std::runtime_error(picture + ": the original of " + results_file + "'s rows is not there");
        SourceInput s{picture, original.string(), {}};
        for (const std::size_t n : rows) {
            const auto& r = results.rows[n];
            const std::string codec = field(r, "codec");
            const codecs::Codec* c = codec == "scheme" ? nullptr : codecs::find(codec);
            // Quality and factor exclude each other: a codec row passes its quality and factor 0,
            // a scheme row passes a null codec, quality 0 and its factor.
            const int quality = c ? std::stoi(field(r, "quality")) : 0;
            const auto factor = static_cast<std::uint16_t>(c ? 0 : std::stoul(field(r, "factor")));
            // The scheme's too: its reconstruction as kept.
            const std::string file = kept(picture, c, quality, field(r, "options"), factor);
            if (!fs::is_regular_file(file))
                throw std::runtime_error(file + ": not in the --keep folder (kept by another sweep?)");
            s.tests.push_back({r, file, {}});
        }
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// Runs inside the caller's transaction, so a throw at any point here undoes the rows already
// inserted. Sources are handled one at a time, and their full-size pixels are released before the
// next one.
Created fill(Db& db, const CreateOptions& o, const std::vector<SourceInput>& sources)
{
    Writer w(db);
    std::vector<PlanSource> plan_sources;
    Created made;
    auto source_insert = db.prepare("INSERT INTO source (name, width, height, crop_x, crop_y) VALUES (?,?,?,?,?)");
    for (const auto& s : sources) {
        if (s.tests.empty())
            continue;
        const codecs::RgbImage original = decode_file(s.original);
        Window win = centred(original.width, original.height, o.crop_width, o.crop_height);
        const std::string stem = fs::path(s.name).filename().string();
        // Keys go from general to specific and a later match overwrites an earlier one. For
        // "set/a.png" the order is "", "a.png", "set/a.png", so a corner given for the full name
        // wins over one for all sources. Just the corner moves; the size stays as centred() gave
        // it.
        for (const std::string& key : {std::string(), stem, s.name})
            if (const auto at = o.crop_at.find(key); at != o.crop_at.end()) {
                if (at->second.x + win.width > original.width || at->second.y + win.height > original.height)
                    throw std::runtime_error(s.name + ": a crop of " + std::to_string(win.width) + " x " +
                                             std::to_string(win.height) + " at " + std::to_string(at->second.x) + "," +
                                             std::to_string(at->second.y) + " leaves the picture");
                win.x = at->second.x, win.y = at->second.y;
            }
        // The window has been cut to the picture by now, so this refuses small pictures as well as
        // small requested crops: a picture 12 pixels wide cannot give a crop of 16.
        if (win.width < 16 || win.height < 16)
            throw std::runtime_error(s.name + ": too small for a study (its crop would be " + std::to_string(win.width) +
                                     " x " + std::to_string(win.height) + ")");
        source_insert.reset();
        source_insert.bind(1, s.name).bind(2, std::int64_t{original.width}).bind(3, std::int64_t{original.height});
        source_insert.bind(4, std::int64_t{win.x}).bind(5, std::int64_t{win.y});
        source_insert.step();
        PlanSource ps;
        ps.id = db.last_id();
        ++made.sources;

        const codecs::RgbImage source_crop = crop(original, win);
        ps.source_image = w.image(ps.id, "source", "source", "source", std::nullopt, "{}");
        w.picture(ps.source_image, "plain", source_crop);
        w.picture(ps.source_image, "boosted", boosted_reference(source_crop));

        const codecs::Codec* jpeg = codecs::find("jpeg");
        // The trap is coded from the crop itself, while a test image is decoded at full size and
        // cropped afterwards. Its pixels therefore already match source_crop and need no window.
        const auto trap = jpeg->encode(source_crop, o.trap_quality, defaults(jpeg));
        // An encoding error is carried over into an empty Decoded, so the one check below reports
        // failures of either step.
        const auto trap_pixels = trap.error.empty() ? jpeg->decode(trap.bytes) : codecs::Decoded{{}, trap.error};
        if (!trap_pixels.error.empty())
            throw std::runtime_error(s.name + ": its trap image cannot be made: " + trap_pixels.error);
        ps.trap_image = w.image(ps.id, "trap", "jpeg", "jpeg q" + std::to_string(o.trap_quality), std::nullopt, "{}");
        w.picture(ps.trap_image, "plain", trap_pixels.image);
        w.picture(ps.trap_image, "boosted", boosted_test(source_crop, trap_pixels.image));

        for (const TestInput& t : s.tests) {
            const results::Record& r = t.row;
            const std::string codec = field(r, "codec"), options = field(r, "options");
            codecs::RgbImage full;
            std::string setting;
            // A scheme row from a --keep folder has a file and takes the other branch; one from a
            // report has none and is computed again from the original.
            if (codec == "scheme" && t.file.empty()) {
                const auto factor = static_cast<std::uint16_t>(std::stoul(field(r, "factor")));
                const imageio::Picture pic = codecs::from_rgb(original);
                const SchemeRun run = run_scheme(pic.bytes, pic.width, pic.height, factor);
                if (run.error != Error::none)
                    throw std::runtime_error(s.name + ": " + failure(run));
                // The sum file is expected to hold the hex digits and one newline. The comparison
                // is skipped when no such file exists, and a difference stops the study, since the
                // pictures would not be those the row's metrics describe.
                if (!t.sum_file.empty() && fs::exists(t.sum_file) && slurp(t.sum_file) != checksum(run.reconstruction) + "\n")
                    throw std::runtime_error(t.sum_file + ": the scheme's reconstruction made again is not the report's");
                // Copying the original picture keeps its dimensions and other properties; just the
                // sample bytes are replaced.
                imageio::Picture rec = pic;
                rec.bytes = run.reconstruction;
                full = codecs::to_rgb(rec);
                setting = "scheme s" + field(r, "factor");
            } else {
                full = decode_file(t.file);
                setting = codec == "scheme" ? "scheme s" + field(r, "factor")
                                            : codec + " q" + field(r, "quality") + (options.empty() ? "" : " " + options);
            }
            // The window was computed from the original, so it fits a reconstruction, and shows
            // the same place in it, when both have the same size.
            if (full.width != original.width || full.height != original.height)
                throw std::runtime_error(s.name + ": " + setting + "'s picture is not the size of its source");
            const std::string rate = field(r, "rate_bpp");
            const std::int64_t id = w.image(ps.id, "test", codec, setting,
                                            rate.empty() ? std::nullopt : std::optional<double>(std::stod(rate)),
                                            metrics_json(r));
            const codecs::RgbImage test_crop = crop(full, win);
            w.picture(id, "plain", test_crop);
            w.picture(id, "boosted", boosted_test(source_crop, test_crop));
            // The plan gets the codec with its options but without the quality, so jpeg at q40 and
            // at q60 carry the same string and differ by rate. A missing rate is 0 here, though
            // the database has NULL.
            ps.tests.push_back({id, codec + (options.empty() ? "" : " " + options), rate.empty() ? 0 : std::stod(rate)});
            // Counts test images; the source and trap images are not included.
            ++made.images;
        }
        plan_sources.push_back(std::move(ps));
    }
    if (plan_sources.empty())
        throw std::runtime_error(o.from + ": no lossy row ran, so there is nothing to compare");

    const Plan plan = make_plan(plan_sources, o.plan);
    if (plan.batches.empty())
        throw std::runtime_error(o.from + ": no two test images of a source can be compared (one setting a source?)");
    auto question = db.prepare("INSERT INTO question (kind, view, source_id, left_id, right_id) VALUES (?,?,?,?,?)");
    // Entry i is the database id of plan.questions[i]. The batches refer to questions by that
    // index, so the ids must be pushed in plan order.
    std::vector<std::int64_t> ids;
    for (const auto& q : plan.questions) {
        question.reset();
        question.bind(1, std::string_view(name(q.kind))).bind(2, std::string_view(name(q.view)));
        question.bind(3, q.source).bind(4, q.left).bind(5, q.right);
        question.step();
        ids.push_back(db.last_id());
    }
    auto batch = db.prepare("INSERT INTO batch (view) VALUES (?)");
    auto member = db.prepare("INSERT INTO batch_question (batch_id, position, question_id) VALUES (?,?,?)");
    for (const auto& b : plan.batches) {
        batch.reset();
        batch.bind(1, std::string_view(name(b.view)));
        batch.step();
        const std::int64_t id = db.last_id();
        for (std::size_t i = 0; i < b.questions.size(); ++i) {
            member.reset();
            // For a batch listing questions 4 and 0, position 0 stores ids[4] and position 1
            // stores ids[0].
            member.bind(1, id).bind(2, static_cast<std::int64_t>(i)).bind(3, ids[b.questions[i]]);
            member.step();
        }
    }
    made.questions = plan.questions.size();
    made.batches = plan.batches.size();

    auto set = db.prepare("INSERT INTO setting (key, value) VALUES (?,?)");
    // Centring the requested size in itself applies the same cut to even numbers as for the
    // sources: 621 x 801 is recorded as 620 x 800. A source smaller than that has a smaller crop
    // than recorded here.
    const Window first = centred(o.crop_width, o.crop_height, o.crop_width, o.crop_height);
    const std::vector<std::pair<std::string, std::string>> settings{
        {"title", o.title},
        {"from", o.from},
        {"created", utc_now()},
        {"crop_width", std::to_string(first.width)},
        {"crop_height", std::to_string(first.height)},
        {"answers_per_question", std::to_string(o.answers_per_question)},
        {"batch_size", std::to_string(o.plan.batch_size)},
        {"bias_per_batch", std::to_string(o.plan.bias_per_batch)},
        {"traps_per_batch", std::to_string(o.plan.traps_per_batch)},
        {"trap_quality", std::to_string(o.trap_quality)},
        {"near_rate", std::to_string(o.plan.near_rate)},
        {"seed", std::to_string(o.plan.seed)},
    };
    for (const auto& [k, v] : settings) {
        set.reset();
        set.bind(1, k).bind(2, v);
        set.step();
    }
    return made;
}

} // namespace

Created create_study(const std::string& path, const CreateOptions& o, const std::vector<SourceInput>& inputs)
{
    // Built under a temporary name and renamed at the end: a study file is
    // either whole or not there.
    const fs::path target = path;
    // symlink_status does not follow links, so a dangling link at the path also counts as
    // existing. A status that cannot be determined is refused as well.
    if (std::error_code ec; fs::symlink_status(target, ec).type() != fs::file_type::not_found)
        throw std::runtime_error(path + ": already exists (a study file is made once)");
    // The temporary file sits beside the target, so the final rename stays within one directory.
    const fs::path temp = target.string() + ".part";
    std::error_code ec;
    // Clears what an interrupted run left, since Db's create mode refuses an existing file. A
    // failure to remove it is ignored here and shows up as that refusal.
    fs::remove(temp, ec);
    try {
        Created made;
        {
            // The inner scope closes the connection before the files are touched below. The
            // checkpoint comes after the commit because it cannot run inside the transaction; it
            // moves the log's content into the main file, which is the one file that gets renamed.
            Db db(temp.string(), Db::Mode::create);
            create_schema(db);
            Transaction t(db);
            made = fill(db, o, inputs);
            t.commit();
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        fs::remove(temp.string() + "-wal", ec);
        fs::remove(temp.string() + "-shm", ec);
        fs::rename(temp, target);
        return made;
    } catch (...) {
        // Unwinding has rolled back and closed the database by now. The removals use the
        // error_code form, so a failed clean-up does not replace the exception being rethrown.
        fs::remove(temp, ec);
        fs::remove(temp.string() + "-wal", ec);
        fs::remove(temp.string() + "-shm", ec);
        throw;
    }
}

} // namespace tarvelon::lab::study
