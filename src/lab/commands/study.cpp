// tarvelon-lab study: its subcommands' options, and their plans run.
#include "lab/commands/study.hpp"

#include "lab/cli/study_plan.hpp"
#include "lab/outputs/files.hpp"
#include "lab/outputs/keep.hpp"
#include "lab/study/active_batches.hpp"
#include "lab/study/create.hpp"
#include "lab/study/db.hpp"
#include "lab/study/schema.hpp"
#include "lab/study/server.hpp"
#include "lab/study/service.hpp"
#include "lab/study/simulate.hpp"
#include "lab/study/tally.hpp"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace tarvelon::lab::commands {

namespace {

namespace st = tarvelon::lab::study;

// Copies the checked options into the library's own, collects the inputs from a report or a --keep
// folder, makes the study file and prints its counts. Values that needed parsing (crop, views) are
// read from the checked plan, the rest from the raw options it carries.
int create(const CheckedStudyCreate& c)
{
    const StudyCreateOptions& o = c.options;
    st::CreateOptions made;
    // Made absolute so that the stored path does not depend on the folder the command ran in:
    // "../rep/./a" given in /data/x becomes /data/rep/a. The normalising works on the text alone
    // and does not resolve symbolic links.
    made.from = std::filesystem::absolute(o.from).lexically_normal().string();
    made.title = o.title;
    made.crop_width = c.crop_width, made.crop_height = c.crop_height;
    for (const auto& [name, at] : c.crop_at)
        made.crop_at[name] = {at.first, at.second};
    made.answers_per_question = o.answers;
    made.trap_quality = o.trap_quality;
    // Emptied first so that the list holds just the views asked for, whatever a new CreateOptions
    // starts with. Plain is added before boosted, so the order typed in --views has no effect.
    made.plan.views.clear();
    if (c.plain)
        made.plan.views.push_back(st::View::plain);
    if (c.boosted)
        made.plan.views.push_back(st::View::boosted);
    made.plan.batch_size = o.batch_size, made.plan.bias_per_batch = o.bias, made.plan.traps_per_batch = o.traps;
    made.plan.near_rate = o.near_rate;
    made.plan.seed = o.seed;
    try {
        // Gives keep_inputs the file name under which a row's output was kept, through the same
        // kept_name helper for each row. The sweep and this command have to agree on these names,
        // or the kept pictures are not found.
        const auto kept = [&o](const std::string& picture, const codecs::Codec* codec, int quality,
                               const std::string& options, std::uint16_t factor) {
            return kept_name(o.from, picture, codec, quality, options, factor);
        };
        // The --results file and the naming function matter only for a --keep folder; a report
        // folder is read by its path alone.
        const auto inputs = c.from_report ? st::report_inputs(o.from) : st::keep_inputs(o.results, kept);
        const st::Created n = st::create_study(o.file, made, inputs);
        // The study has been made by this point. A standard output that fails changes the exit
        // status but does not remove the file.
        return print(o.file + ": " + std::to_string(n.sources) + " sources, " + std::to_string(n.images) +
                     " test images, " + std::to_string(n.questions) + " questions in " + std::to_string(n.batches) +
                     " batches\n")
                   ? status_done
                   : stdout_failed();
    } catch (const st::DbError& e) {
        say(e.what());
        // A full disk or an I/O error concerns the file being written, so it ends with the output
        // status; other database errors count as bad input. This handler has to stand before the
        // general one, which cannot make that distinction.
        return e.full() || e.io() ? status_output : status_input;
    } catch (const std::exception& e) {
        say(e.what());
        return status_input;
    }
}

// --design and, for the active design, how it refits.
struct ServeDesign {
    // Compared with "active" alone in serve, so any other text would act as fixed; the option's
    // IsMember check keeps such text out.
    std::string design = "fixed";
    // Filled from the command line under either design, but read only when the design is active.
    st::ActiveOptions active;
};

// Opens the study, prepares the active design if asked, then hands control to st::serve, which
// calls back with the address to print. Exit statuses are decided once it returns.
int serve(const CheckedStudyServe& c, const ServeDesign& d)
{
    try {
        st::Service service(c.file);
        // learn comes before st::serve, so a first fit that throws ends the command before an
        // address is printed or an observer connects.
        if (d.design == "active")
            service.learn(d.active);
        std::string why;
        // Set inside the callback and looked at after serving ends: if the address cannot be
        // printed, the server is not stopped, and the failure shows only in the exit status.
        bool printed = true;
        if (!st::serve(service, {c.host, c.port}, [&](const std::string& url) { printed = print(url + "\n"); }, why)) {
            say(why);
            return status_input;
        }
        return printed ? status_done : stdout_failed();
    } catch (const st::DbError& e) {
        say(e.what());
        return status_input;
    } catch (const std::exception& e) {
        // The active design's first fit.
        say(c.file + ": " + e.what());
        return status_input;
    }
}

// Shared by status and export, which differ in as_export alone. Both open the study for reading
// and apply the same cutoff, so a batch is judged by the same limit in either output.
int read_study(const StudyReadOptions& o, bool as_export)
{
    try {
        st::Db db(o.file, st::Db::Mode::read);
        st::check_schema(db, o.file);
        // Returns before the tally is made; the json option plays no part in an export.
        if (as_export)
            return print(st::export_csv(db, o.cutoff)) ? status_done : stdout_failed();
        const st::Status s = st::tally(db, o.cutoff);
        return print(o.json ? st::status_json(s) : st::status_text(s)) ? status_done : stdout_failed();
    } catch (const st::DbError& e) {
        say(e.what());
        return status_input;
    }
}

// Runs the simulated observers against the server at the given URL, with the study file supplying
// the truth's metric values, and reports how many answers were acknowledged.
int simulate(const StudySimulateOptions& o)
{
    st::SimulateOptions s;
    s.url = o.url, s.study = o.file, s.truth = o.truth, s.acks = o.acks;
    s.observers = o.observers, s.batches = o.batches;
    s.noise = o.noise, s.side_bias = o.side_bias, s.careless = o.careless, s.span = o.span;
    s.seed = o.seed;
    try {
        const st::Simulated r = st::simulate(s);
        // Stopped observers do not void the run. If 2 of 10 stop, the line names 2 and the last
        // problem text returned, the acknowledged count is still printed, and the command ends
        // with status_output.
        if (r.observers_cut)
            say(std::to_string(r.observers_cut) + " observers stopped: " + r.problem);
        if (!print("acknowledged " + std::to_string(r.acknowledged) + "\n"))
            return stdout_failed();
        return r.observers_cut ? status_output : status_done;
    } catch (const std::exception& e) {
        say(e.what());
        return status_input;
    }
}

} // namespace

Command add_study(CLI::App& app)
{
    auto cmd = app.add_subcommand("study", "A subjective study of a report's pictures: create, serve, status, export, simulate");
    // Exactly one subcommand must follow, so a bare "study" is refused at parsing and the action
    // below finds one branch to take.
    cmd->require_subcommand(1);

    // Each options object is shared with the action at the end, since CLI11 writes into its fields
    // after this function returns.
    auto co = std::make_shared<StudyCreateOptions>();
    auto* c = cmd->add_subcommand("create", "Make a study file from a report folder (or a sweep's --keep folder)");
    c->add_option("STUDY", co->file, "The study file to make (SQLite; refused when it exists)")->required();
    c->add_option("--from", co->from, "A report folder (report --out), or a sweep's --keep folder with --results")
        ->required();
    c->add_option("--results", co->results, "With a --keep folder: the sweep's --json or --csv (its originals where it names them)");
    c->add_option("--title", co->title, "What the observers' page is headed with");
    c->add_option("--crop", co->crop, "The crop shown, WIDTHxHEIGHT (default 620x800; cut to a smaller picture)");
    c->add_option("--crop-at", co->crop_at, "The crop's corner X,Y for every source, or NAME=X,Y for one (default: centred)");
    c->add_option("--views", co->views, "plain, boosted or plain,boosted (default)");
    // The ranges of --batch-size, --bias and --traps are tested one by one: --bias 100 passes here
    // even beside a batch of 24. Whether the numbers fit together is not decided at parsing.
    c->add_option("--batch-size", co->batch_size, "Questions a batch, its catch questions among them (default 24)")
        ->check(CLI::Range(3, 1000));
    c->add_option("--bias", co->bias, "Bias questions a batch (default 2)")->check(CLI::Range(0, 100));
    c->add_option("--traps", co->traps, "Trap questions a batch (default 2)")->check(CLI::Range(0, 100));
    c->add_option("--answers", co->answers, "Observers each batch is wanted from (default 24)")->check(CLI::Range(1, 100000));
    // At the default 1.25, images at 1.0 and 1.2 bits per pixel are compared (ratio 1.2), those at
    // 1.0 and 1.3 are not. A ratio of 1 is the lowest that makes sense, hence the lower bound.
    c->add_option("--near-rate", co->near_rate,
                  "Two codecs' images are compared when their rates are within this ratio (default 1.25)")
        ->check(CLI::Range(1.0, 100.0));
    c->add_option("--trap-quality", co->trap_quality, "The JPEG quality of the trap images (default 2)")
        ->check(CLI::Range(0, 20));
    c->add_option("--seed", co->seed, "The seed of the sides and the batches' order (default 1)");

    auto so = std::make_shared<StudyServeOptions>();
    auto* s = cmd->add_subcommand("serve", "Serve a study to observers over HTTP (prints the address)");
    s->add_option("STUDY", so->file, "The study file")->required();
    s->add_option("--listen", so->listen, "ADDR:PORT (default 127.0.0.1 and a free port)");
    // Kept apart from StudyServeOptions: these values do not pass through plan_study_serve but go
    // straight to serve, so the checks attached to the options here are the ones they get before
    // use.
    auto sd = std::make_shared<ServeDesign>();
    s->add_option("--design", sd->design,
                  "fixed: the plan's batches (default); active: each batch's comparisons chosen by their expected "
                  "information on the answers so far")
        ->check(CLI::IsMember({"fixed", "active"}));
    s->add_flag("--selective", sd->active.design.selective, "active: score mostly near-equal pairs (faster on large studies)");
    // This and --refit-ms work together, whichever comes first: with the defaults, 50 quick
    // answers bring a refit before two seconds are up, while 3 answers wait for the time limit.
    s->add_option("--refit-answers", sd->active.refit_answers, "active: refit after at most this many answers (default 50)")
        ->check(CLI::Range(1, 1000000));
    s->add_option("--refit-ms", sd->active.refit_ms, "active: or after this many milliseconds with new answers (default 2000)")
        ->check(CLI::Range(10, 3600000));

    // One object serves both status and export. They bind the same fields, which is harmless
    // because a command line can name only one of them.
    auto ro = std::make_shared<StudyReadOptions>();
    auto* t = cmd->add_subcommand("status", "What a study holds: answers, observers, batches kept and rejected");
    t->add_option("STUDY", ro->file, "The study file")->required();
    t->add_flag("--json", ro->json, "As one JSON object");
    t->add_option("--cutoff", ro->cutoff, "The score a batch is kept at (default 0.7)");
    auto* e = cmd->add_subcommand("export", "The raw answers");
    e->add_option("STUDY", ro->file, "The study file")->required();
    // Required although it is the only form, so that the command line names its format; read_study
    // does not look at the field.
    e->add_flag("--csv", ro->csv, "As CSV (the only form)")->required();
    e->add_option("--cutoff", ro->cutoff, "The score a batch is kept at (default 0.7)");

    auto mo = std::make_shared<StudySimulateOptions>();
    auto* m = cmd->add_subcommand("simulate", "Answer a served study with simulated observers");
    m->add_option("STUDY", mo->file, "The study file the server serves (the truth's metric values)")->required();
    m->add_option("--url", mo->url, "The address study serve printed")->required();
    m->add_option("--observers", mo->observers, "How many at once (default 10)")->check(CLI::Range(1, 1000));
    m->add_option("--truth", mo->truth, "The metric column the answers are drawn from (psnr, ssimulacra2, ...)")->required();
    m->add_option("--noise", mo->noise, "The judgement's spread, 1 the model's (default 1)")->check(CLI::Range(0.01, 100.0));
    m->add_option("--side-bias", mo->side_bias, "JND added to the left side (default 0)")->check(CLI::Range(-10.0, 10.0));
    m->add_option("--careless", mo->careless, "The share of observers who answer at random (default 0)")
        ->check(CLI::Range(0.0, 1.0));
    m->add_option("--span", mo->span, "JND from the column's best test image to its worst (default 3)")
        ->check(CLI::Range(0.0, 100.0));
    m->add_option("--batches", mo->batches, "At most this many batches an observer (default: all)")
        ->check(CLI::Range(0, 100000));
    m->add_option("--seed", mo->seed, "The observers' random seed (default 1)");
    m->add_option("--acks", mo->acks, "Append each acknowledged answer's request id to this file");

    // Captures by value: the shared pointers keep the option objects alive, while the subcommand
    // pointers stay valid as long as the CLI::App that owns them. parsed() tells which subcommand
    // was given.
    return {cmd, [=]() -> int {
                if (c->parsed())
                    return run_planned(plan_study_create(*co), create);
                // The plan step yields only the checked serve options, so the design is carried in
                // by the lambda's own copy of its pointer.
                if (s->parsed())
                    return run_planned(plan_study_serve(*so), [sd](const CheckedStudyServe& checked) { return serve(checked, *sd); });
                if (t->parsed())
                    return run_planned(plan_study_read(*ro), [](const StudyReadOptions& r) { return read_study(r, false); });
                if (e->parsed())
                    return run_planned(plan_study_read(*ro), [](const StudyReadOptions& r) { return read_study(r, true); });
                if (m->parsed())
                    return run_planned(plan_study_simulate(*mo), simulate);
                // Not reached while require_subcommand(1) holds and each subcommand has a branch
                // above; a new subcommand without one would end here with the input status and no
                // message.
                return status_input;
            }};
}

} // namespace tarvelon::lab::commands
