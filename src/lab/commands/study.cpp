#include "lab/commands/study.hpp"

#include "lab/outputs/files.hpp"
#include "lab/outputs/keep.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/study/active_batches.hpp"
#include "lab/study/create.hpp"
#include "lab/study/db.hpp"
#include "lab/study/schema.hpp"
#include "lab/study/server.hpp"
#include "lab/study/service.hpp"
#include "lab/study/simulate.hpp"
#include "lab/study/tally.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace tarvelon::lab::commands {

namespace {

namespace st = tarvelon::lab::study;

struct StudyOptions {
    std::string file;
    // create
    st::CreateOptions create;
    std::string results; // with a --keep folder
    std::string crop = "620x800";
    std::vector<std::string> crop_at;
    std::string views = "plain,boosted";
    // serve
    std::string listen = "127.0.0.1:0";
    std::string design = "fixed";
    st::ActiveOptions active;
    // status, export
    double cutoff = 0.7;
    bool json = false, csv = false;
    // simulate
    st::SimulateOptions simulate;
};

// "WxH": each side 16 to 4096.
bool parse_size(const std::string& text, std::uint32_t& w, std::uint32_t& h)
{
    unsigned a = 0, b = 0;
    char x = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%u%c%u%c", &a, &x, &b, &rest) != 3 || x != 'x' || a < 16 || b < 16 || a > 4096 || b > 4096)
        return false;
    w = a, h = b;
    return true;
}

// "X,Y" for every source or "NAME=X,Y" for one.
bool parse_crop_at(const std::string& text, std::map<std::string, st::CropAt>& out)
{
    const auto eq = text.rfind('=');
    const std::string name = eq == std::string::npos ? "" : text.substr(0, eq);
    const std::string at = eq == std::string::npos ? text : text.substr(eq + 1);
    unsigned x = 0, y = 0;
    char comma = 0, rest = 0;
    if (std::sscanf(at.c_str(), "%u%c%u%c", &x, &comma, &y, &rest) != 3 || comma != ',')
        return false;
    out[name] = {x, y};
    return true;
}

std::string field(const tarvelon::lab::results::Record& r, std::string_view column)
{
    const auto* v = r.find(column);
    return v ? v->text : std::string();
}

// A sweep's --keep folder: each row's kept file by the name --keep gave it,
// the originals where the results name them (or beside the results file).
std::vector<st::SourceInput> keep_inputs(const std::string& dir, const std::string& results_file)
{
    namespace fs = std::filesystem;
    const auto results = st::read_results(results_file);
    std::vector<st::SourceInput> out;
    for (const auto& [picture, rows] : st::study_rows(results)) {
        fs::path original = picture;
        if (!fs::exists(original) && original.is_relative() && fs::exists(fs::path(results_file).parent_path() / original))
            original = fs::path(results_file).parent_path() / original;
        if (!fs::exists(original))
            throw std::runtime_error(picture + ": the original of " + results_file + "'s rows is not there");
        st::SourceInput s{picture, original.string(), {}};
        for (const std::size_t n : rows) {
            const auto& r = results.rows[n];
            const std::string codec = field(r, "codec");
            const auto* c = codec == "scheme" ? nullptr : codecs::find(codec);
            const int quality = c ? std::stoi(field(r, "quality")) : 0;
            const auto factor = static_cast<std::uint16_t>(c ? 0 : std::stoul(field(r, "factor")));
            const std::string file = kept_name(dir, picture, c, quality, field(r, "options"), factor);
            if (!fs::is_regular_file(file))
                throw std::runtime_error(file + ": not in the --keep folder (kept by another sweep?)");
            s.tests.push_back({r, file, {}}); // the scheme's too: its reconstruction as kept
        }
        out.push_back(std::move(s));
    }
    return out;
}

int create(StudyOptions& o)
{
    if (!parse_size(o.crop, o.create.crop_width, o.create.crop_height)) {
        say("--crop " + o.crop + ": WIDTHxHEIGHT, each 16 to 4096");
        return status_input;
    }
    for (const auto& c : o.crop_at)
        if (!parse_crop_at(c, o.create.crop_at)) {
            say("--crop-at " + c + ": X,Y or NAME=X,Y");
            return status_input;
        }
    o.create.plan.views.clear();
    for (const std::string& v : {std::string("plain"), std::string("boosted")})
        if (("," + o.views + ",").find("," + v + ",") != std::string::npos)
            o.create.plan.views.push_back(v == "plain" ? st::View::plain : st::View::boosted);
    if (o.create.plan.views.empty() || (o.views != "plain" && o.views != "boosted" && o.views != "plain,boosted" &&
                                        o.views != "boosted,plain")) {
        say("--views " + o.views + ": plain, boosted or plain,boosted");
        return status_input;
    }
    if (o.create.plan.batch_size - o.create.plan.bias_per_batch - o.create.plan.traps_per_batch < 1) {
        say("--batch-size " + std::to_string(o.create.plan.batch_size) + " leaves no room for a comparison beside " +
            std::to_string(o.create.plan.bias_per_batch) + " bias and " + std::to_string(o.create.plan.traps_per_batch) +
            " trap questions");
        return status_input;
    }
    try {
        namespace fs = std::filesystem;
        const bool report = fs::is_regular_file(fs::path(o.create.from) / ".tarvelon-report");
        if (!report && o.results.empty()) {
            say("--from " + o.create.from + ": not a report folder; a sweep's --keep folder needs --results (its --json or --csv)");
            return status_input;
        }
        if (report && !o.results.empty()) {
            say("--results goes with a --keep folder; a report folder holds its own");
            return status_input;
        }
        const auto inputs = report ? st::report_inputs(o.create.from) : keep_inputs(o.create.from, o.results);
        o.create.from = fs::absolute(o.create.from).lexically_normal().string();
        const st::Created made = st::create_study(o.file, o.create, inputs);
        return print(o.file + ": " + std::to_string(made.sources) + " sources, " + std::to_string(made.images) +
                     " test images, " + std::to_string(made.questions) + " questions in " +
                     std::to_string(made.batches) + " batches\n")
                   ? status_done
                   : stdout_failed();
    } catch (const st::DbError& e) {
        say(e.what());
        return e.full() ? status_output : status_input;
    } catch (const std::exception& e) {
        say(e.what());
        return status_input;
    }
}

int serve(const StudyOptions& o)
{
    const auto at = st::parse_listen(o.listen);
    if (!at) {
        say("--listen " + o.listen + ": ADDR:PORT (such as 127.0.0.1:8080, or :0 for a free port)");
        return status_input;
    }
    try {
        st::Service service(o.file);
        if (o.design == "active")
            service.learn(o.active);
        std::string why;
        bool printed = true;
        const bool ok = st::serve(service, *at, [&](const std::string& url) { printed = print(url + "\n"); }, why);
        if (!ok) {
            say(why);
            return status_input;
        }
        return printed ? status_done : stdout_failed();
    } catch (const st::DbError& e) {
        say(e.what());
        return status_input;
    }
}

int status(const StudyOptions& o, bool as_export)
{
    if (!(o.cutoff >= 0 && o.cutoff <= 1)) {
        say("--cutoff takes 0 to 1");
        return status_input;
    }
    try {
        st::Db db(o.file, st::Db::Mode::read);
        st::check_schema(db, o.file);
        if (as_export)
            return print(st::export_csv(db, o.cutoff)) ? status_done : stdout_failed();
        const st::Status s = st::tally(db, o.cutoff);
        return print(o.json ? st::status_json(s) : st::status_text(s)) ? status_done : stdout_failed();
    } catch (const st::DbError& e) {
        say(e.what());
        return status_input;
    }
}

int simulate(StudyOptions& o)
{
    o.simulate.study = o.file;
    try {
        const st::Simulated s = st::simulate(o.simulate);
        if (s.observers_cut)
            say(std::to_string(s.observers_cut) + " observers stopped: " + s.problem);
        if (!print("acknowledged " + std::to_string(s.acknowledged) + "\n"))
            return stdout_failed();
        return s.observers_cut ? status_output : status_done;
    } catch (const std::exception& e) {
        say(e.what());
        return status_input;
    }
}

} // namespace

Command add_study(CLI::App& app)
{
    auto o = std::make_shared<StudyOptions>();
    auto* cmd = app.add_subcommand("study", "A subjective study of a report's pictures: create, serve, status, export, simulate");
    cmd->require_subcommand(1);

    auto* c = cmd->add_subcommand("create", "Make a study file from a report folder");
    c->add_option("STUDY", o->file, "The study file to make (SQLite; refused when it exists)")->required();
    c->add_option("--from", o->create.from, "A report folder (report --out), or a sweep's --keep folder with --results")
        ->required();
    c->add_option("--results", o->results, "With a --keep folder: the sweep's --json or --csv (its originals where it names them)");
    c->add_option("--title", o->create.title, "What the observers' page is headed with");
    c->add_option("--crop", o->crop, "The crop shown, WIDTHxHEIGHT (default 620x800; cut to a smaller picture)");
    c->add_option("--crop-at", o->crop_at, "The crop's corner X,Y for every source, or NAME=X,Y for one (default: centred)");
    c->add_option("--views", o->views, "plain, boosted or plain,boosted (default)");
    c->add_option("--batch-size", o->create.plan.batch_size, "Questions a batch, its catch questions among them (default 24)")
        ->check(CLI::Range(3, 1000));
    c->add_option("--bias", o->create.plan.bias_per_batch, "Bias questions a batch (default 2)")->check(CLI::Range(0, 100));
    c->add_option("--traps", o->create.plan.traps_per_batch, "Trap questions a batch (default 2)")->check(CLI::Range(0, 100));
    c->add_option("--answers", o->create.answers_per_question, "Observers each batch is wanted from (default 24)")
        ->check(CLI::Range(1, 100000));
    c->add_option("--near-rate", o->create.plan.near_rate,
                  "Two codecs' images are compared when their rates are within this ratio (default 1.25)")
        ->check(CLI::Range(1.0, 100.0));
    c->add_option("--trap-quality", o->create.trap_quality, "The JPEG quality of the trap images (default 2)")
        ->check(CLI::Range(0, 20));
    c->add_option("--seed", o->create.plan.seed, "The seed of the sides and the batches' order (default 1)");

    auto* s = cmd->add_subcommand("serve", "Serve a study to observers over HTTP (prints the address)");
    s->add_option("STUDY", o->file, "The study file")->required();
    s->add_option("--listen", o->listen, "ADDR:PORT (default 127.0.0.1 and a free port)");
    s->add_option("--design", o->design,
                  "fixed: the plan's batches (default); active: each batch's comparisons chosen by their expected "
                  "information on the answers so far")
        ->check(CLI::IsMember({"fixed", "active"}));
    s->add_flag("--selective", o->active.design.selective, "active: score mostly near-equal pairs (faster on large studies)");
    s->add_option("--refit-answers", o->active.refit_answers, "active: refit after at most this many answers (default 50)")
        ->check(CLI::Range(1, 1000000));
    s->add_option("--refit-ms", o->active.refit_ms, "active: or after this many milliseconds with new answers (default 2000)")
        ->check(CLI::Range(10, 3600000));

    auto* t = cmd->add_subcommand("status", "What a study holds: answers, observers, batches kept and rejected");
    t->add_option("STUDY", o->file, "The study file")->required();
    t->add_flag("--json", o->json, "As one JSON object");
    t->add_option("--cutoff", o->cutoff, "The score a batch is kept at (default 0.7)");

    auto* e = cmd->add_subcommand("export", "The raw answers");
    e->add_option("STUDY", o->file, "The study file")->required();
    e->add_flag("--csv", o->csv, "As CSV (the only form)")->required();
    e->add_option("--cutoff", o->cutoff, "The score a batch is kept at (default 0.7)");

    auto* m = cmd->add_subcommand("simulate", "Answer a served study with simulated observers");
    m->add_option("STUDY", o->file, "The study file the server serves (the truth's metric values)")->required();
    m->add_option("--url", o->simulate.url, "The address study serve printed")->required();
    m->add_option("--observers", o->simulate.observers, "How many at once (default 10)")->check(CLI::Range(1, 1000));
    m->add_option("--truth", o->simulate.truth, "The metric column the answers are drawn from (psnr, ssimulacra2, ...)")
        ->required();
    m->add_option("--noise", o->simulate.noise, "The judgement's spread, 1 the model's (default 1)")
        ->check(CLI::Range(0.01, 100.0));
    m->add_option("--side-bias", o->simulate.side_bias, "JND added to the left side (default 0)")->check(CLI::Range(-10.0, 10.0));
    m->add_option("--careless", o->simulate.careless, "The share of observers who answer at random (default 0)")
        ->check(CLI::Range(0.0, 1.0));
    m->add_option("--span", o->simulate.span, "JND from the column's best test image to its worst (default 3)")
        ->check(CLI::Range(0.0, 100.0));
    m->add_option("--batches", o->simulate.batches, "At most this many batches an observer (default: all)")
        ->check(CLI::Range(0, 100000));
    m->add_option("--seed", o->simulate.seed, "The observers' random seed (default 1)");
    m->add_option("--acks", o->simulate.acks, "Append each acknowledged answer's request id to this file");

    return {cmd, [o, c, s, t, e, m]() -> int {
                if (c->parsed())
                    return create(*o);
                if (s->parsed())
                    return serve(*o);
                if (t->parsed())
                    return status(*o, false);
                if (e->parsed())
                    return status(*o, true);
                if (m->parsed())
                    return simulate(*o);
                return status_input;
            }};
}

} // namespace tarvelon::lab::commands
