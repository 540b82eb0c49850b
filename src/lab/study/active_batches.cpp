/*
 * Composes study batches on request from a belief about the scale that a background thread keeps
 * up to date. The constructor loads images, settings, views and candidate pairs, makes a first fit
 * and then starts the thread; answered() counts answers, run() wakes on that count and refits, and
 * make_batch() picks pairs from the current belief and stores them as a batch. The mutex covers
 * the beliefs, the round and the counters. The random generator is outside it, so calls to
 * make_batch() must not overlap.
 */
#include "lab/study/active_batches.hpp"

#include <algorithm>
#include <chrono>
#include <map>

namespace tarvelon::lab::study {

namespace {

std::int64_t scalar(Db& db, const std::string& sql)
{
    auto s = db.prepare(sql);
    return s.step() && !s.is_null(0) ? s.integer(0) : 0;
}

// The setting that marks where the fixed plan's batches end and the active
// design's begin: written the first time the study is served that way.
constexpr const char* first_active = "active_after_batch";

} // namespace

ActiveBatches::ActiveBatches(const std::string& path, Db& db, const ActiveOptions& options)
    : path_(path), options_(options)
{
    {
        // OR IGNORE leaves an earlier mark alone, given that key is unique in the table. With 40
        // batches at first the mark is 40, and a restart at 55 batches still reads 40, so active
        // batches are not taken for planned ones.
        Transaction t(db);
        auto mark = db.prepare("INSERT OR IGNORE INTO setting (key, value) VALUES (?, (SELECT ifnull(max(id), 0) FROM batch))");
        mark.bind(1, std::string_view(first_active));
        mark.step();
        t.commit();
    }
    std::map<std::string, std::string> settings;
    auto s = db.prepare("SELECT key, value FROM setting");
    while (s.step())
        settings[s.text(0)] = s.text(1);
    const auto number = [&](const char* key, std::int64_t otherwise) {
        const auto it = settings.find(key);
        return it == settings.end() ? otherwise : std::stoll(it->second);
    };
    const std::int64_t last_planned = number(first_active, 0);
    // Rows are counted, not ids, so gaps in the ids do not raise the study's limit.
    planned_batches_ = scalar(db, "SELECT count(*) FROM batch WHERE id <= " + std::to_string(last_planned));
    answers_wanted_ = std::max<std::int64_t>(1, number("answers_per_question", 1));
    bias_ = static_cast<int>(number("bias_per_batch", 2));
    traps_ = static_cast<int>(number("traps_per_batch", 2));
    // With the defaults 24 - 2 - 2 leaves 20 comparisons. The floor of 1 keeps a comparison in the
    // batch even where bias and trap questions use up batch_size.
    room_ = std::max(1, static_cast<int>(number("batch_size", 24)) - bias_ - traps_);
    random_.seed(static_cast<std::uint64_t>(number("seed", 1)) * 0x2545f4914f6cdd1dULL + 1);

    input_ = read_scale_input(db, options_.cutoff);
    std::map<std::int64_t, std::uint32_t> index_of_image;
    std::vector<double> rates;
    for (std::uint32_t i = 0; i < input_.images.size(); ++i) {
        index_of_image[input_.images[i].id] = i;
        rates.push_back(input_.images[i].rate_bpp.value_or(0));
    }
    // Each problem source's id and trap image.
    auto im = db.prepare("SELECT id, source_id FROM image WHERE role IN ('source', 'test')");
    std::map<std::int64_t, std::size_t> source_index;
    while (im.step())
        if (const auto it = index_of_image.find(im.integer(0)); it != index_of_image.end()) {
            const std::size_t k = input_.problem.images[it->second].source;
            source_index[im.integer(1)] = k;
            if (source_id_.size() <= k)
                source_id_.resize(k + 1, 0);
            source_id_[k] = im.integer(1);
            if (source_image_.size() <= k)
                source_image_.resize(k + 1, 0);
            if (input_.problem.images[it->second].is_source)
                source_image_[k] = im.integer(0);
        }
    // A 0 marks a source without a trap image; make_batch() then leaves that trap question out and
    // the batch is shorter.
    trap_of_source_.assign(source_id_.size(), 0);
    auto trap = db.prepare("SELECT id, source_id FROM image WHERE role = 'trap'");
    while (trap.step())
        if (const auto it = source_index.find(trap.integer(1)); it != source_index.end())
            trap_of_source_[it->second] = trap.integer(0);

    // The candidates: the plan's comparisons and each image's neighbours in rate.
    std::vector<CandidatePair> planned;
    // Not limited to the planned batches: after a restart it also returns comparisons that
    // question() stored. Mirrored pairs both come back, and ordering the two indices lets
    // candidate_pairs() drop the second.
    auto q = db.prepare("SELECT DISTINCT left_id, right_id FROM question WHERE kind IN ('same_codec', 'cross_codec')");
    while (q.step()) {
        const auto l = index_of_image.find(q.integer(0));
        const auto r = index_of_image.find(q.integer(1));
        if (l != index_of_image.end() && r != index_of_image.end())
            planned.push_back({std::min(l->second, r->second), std::max(l->second, r->second)});
    }
    candidates_ = candidate_pairs(input_.problem.images, rates, planned, options_.neighbours);

    // Descending order puts plain before boosted, which decides ties in make_batch(). Without a
    // planned batch there is no view, and make_batch() then gives nothing.
    auto v = db.prepare("SELECT DISTINCT view FROM batch WHERE id <= ? ORDER BY view DESC");
    v.bind(1, last_planned);
    while (v.step())
        views_.push_back(v.text(0));
    beliefs_.resize(views_.size());
    // Needs beliefs_ already sized to the views. An exception here leaves the constructor, unlike
    // one in run(), and the thread starts last because it reads members filled above.
    refit(db);
    thread_ = std::thread([this] { run(); });
}

ActiveBatches::~ActiveBatches()
{
    {
        // Set under the mutex, or the worker could miss it between testing its condition and going
        // to sleep. The join then waits for a running fit to end.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ActiveBatches::answered()
{
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        ++answers_;
        // With a fit at 100 answers and refit_answers 50, the 150th answer wakes the worker; fewer
        // wait for the timeout in run().
        due = answers_ >= fitted_at_ + options_.refit_answers;
    }
    if (due)
        wake_.notify_all();
}

void ActiveBatches::refit(Db& db)
{
    const ScaleInput in = read_scale_input(db, options_.cutoff);
    std::vector<Belief> beliefs;
    {
        // The lock is held for this copy and for the final move, so make_batch() can go on using
        // the old beliefs during the fit.
        std::lock_guard lock(mutex_);
        beliefs = beliefs_;
    }
    for (std::size_t k = 0; k < views_.size(); ++k) {
        Belief& b = beliefs[k];
        const jnd::Answers answers = views_[k] == "plain" ? jnd::Answers::plain : jnd::Answers::boosted;
        const jnd::Options how{answers, true};
        b.fit = b.fitted ? jnd::fit(in.problem, how, b.fit) : jnd::fit(in.problem, how);
        b.fitted = true;
        b.posterior = posterior(in.problem, b.fit, answers, options_.design);
    }
    std::lock_guard lock(mutex_);
    // Replaces the posteriors whole, including what choose() folded in since the copy was taken.
    beliefs_ = std::move(beliefs);
}

void ActiveBatches::run()
{
    std::optional<Db> db;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, std::chrono::milliseconds(options_.refit_ms),
                       [&] { return stop_ || answers_ >= fitted_at_ + options_.refit_answers; });
        // A timeout with no new answer goes back to waiting; a stop goes on to the loop's test,
        // which ends it.
        if (stop_ || answers_ == fitted_at_)
            continue;
        // Taken before the fit reads the file, so that answers arriving meanwhile count towards
        // the next one. The lock has to go too, since refit() takes the same non-recursive mutex.
        fitted_at_ = answers_;
        lock.unlock();
        try {
            if (!db)
                db.emplace(path_, Db::Mode::read);
            refit(*db);
        } catch (const std::exception&) {
            // The file could not be read just now (or a fit failed): batches
            // go on from the last fit, and the next answers try again.
            db.reset();
        }
        lock.lock();
    }
}

// Finds the question or stores it, so batches can share one row. Left and right are matched as
// given: the same pair with its sides swapped is another question.
std::int64_t ActiveBatches::question(Db& db, const char* kind, const std::string& view, std::int64_t source,
                                     std::int64_t left, std::int64_t right)
{
    auto find = db.prepare("SELECT id FROM question WHERE kind = ? AND view = ? AND source_id = ? AND left_id = ? AND right_id = ?");
    find.bind(1, std::string_view(kind)).bind(2, view).bind(3, source).bind(4, left).bind(5, right);
    if (find.step())
        return find.integer(0);
    auto put = db.prepare("INSERT INTO question (kind, view, source_id, left_id, right_id) VALUES (?,?,?,?,?)");
    put.bind(1, std::string_view(kind)).bind(2, view).bind(3, source).bind(4, left).bind(5, right);
    put.step();
    return db.last_id();
}

std::optional<std::int64_t> ActiveBatches::make_batch(Db& db, std::int64_t participant)
{
    if (views_.empty() || candidates_.empty())
        return std::nullopt;
    // 10 planned batches with 3 answers wanted end the study at 30 assignments, planned and active
    // counted together. The assignment for the new batch is not written here.
    if (scalar(db, "SELECT count(*) FROM assignment") >= planned_batches_ * answers_wanted_)
        return std::nullopt;
    auto mine = db.prepare("SELECT count(*) FROM assignment WHERE participant_id = ?");
    mine.bind(1, participant);
    if (mine.step() && mine.integer(0) >= planned_batches_)
        return std::nullopt;
    // The view that has had the fewest batches.
    std::map<std::string, std::int64_t> given;
    auto by_view = db.prepare("SELECT b.view, count(*) FROM assignment x JOIN batch b ON b.id = x.batch_id GROUP BY b.view");
    while (by_view.step())
        given[by_view.text(0)] = by_view.integer(1);
    std::size_t view = 0;
    for (std::size_t k = 1; k < views_.size(); ++k)
        if (given[views_[k]] < given[views_[view]])
            view = k;

    std::vector<CandidatePair> pairs;
    {
        // choose() changes the posterior it is given, and run() may replace it, so the whole pick
        // holds the lock.
        std::lock_guard lock(mutex_);
        pairs = choose(beliefs_[view].posterior, candidates_, static_cast<std::size_t>(room_), options_.design, round_++);
    }
    const std::string& name = views_[view];
    const auto& images = input_.problem.images;
    std::vector<std::int64_t> questions;
    std::vector<std::size_t> sources;
    const auto coin = [&] { return (random_() >> 63) != 0; };
    for (const CandidatePair& p : pairs) {
        const bool same = images[p.a].is_source || images[p.b].is_source || images[p.a].group == images[p.b].group;
        const std::size_t s = images[p.a].source;
        const std::int64_t a = input_.images[p.a].id, b = input_.images[p.b].id;
        const bool swap = coin();
        questions.push_back(question(db, same ? "same_codec" : "cross_codec", name, source_id_[s], swap ? b : a, swap ? a : b));
        if (std::find(sources.begin(), sources.end(), s) == sources.end())
            sources.push_back(s);
    }
    // Bias questions: one of the batch's test images on both sides.
    for (int k = 0; k < bias_ && !pairs.empty(); ++k) {
        const CandidatePair& p = pairs[static_cast<std::size_t>(k) % pairs.size()];
        // Where one side is the source the other is taken; the coin is thrown only between two
        // test images.
        const std::uint32_t side = images[p.a].is_source ? p.b : images[p.b].is_source ? p.a : coin() ? p.a : p.b;
        const std::int64_t id = input_.images[side].id;
        questions.push_back(question(db, "bias", name, source_id_[images[side].source], id, id));
    }
    // Trap questions: a source against its strongly distorted image.
    for (int k = 0; k < traps_ && !sources.empty(); ++k) {
        const std::size_t s = sources[static_cast<std::size_t>(k) % sources.size()];
        if (trap_of_source_[s] == 0)
            continue;
        const bool swap = coin();
        const std::int64_t original = source_image_[s], trap = trap_of_source_[s];
        questions.push_back(question(db, "trap", name, source_id_[s], swap ? trap : original, swap ? original : trap));
    }
    // Until here comparisons, bias and traps stand in blocks, and their order would give the kind
    // away.
    std::shuffle(questions.begin(), questions.end(), random_);
    auto batch = db.prepare("INSERT INTO batch (view) VALUES (?)");
    batch.bind(1, name);
    batch.step();
    // Read before the inserts below, which would change the last id.
    const std::int64_t id = db.last_id();
    auto member = db.prepare("INSERT INTO batch_question (batch_id, position, question_id) VALUES (?,?,?)");
    for (std::size_t i = 0; i < questions.size(); ++i) {
        member.reset();
        member.bind(1, id).bind(2, static_cast<std::int64_t>(i)).bind(3, questions[i]);
        member.step();
    }
    return id;
}

} // namespace tarvelon::lab::study
