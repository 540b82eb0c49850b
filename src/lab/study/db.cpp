#include "lab/study/db.hpp"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>

namespace tarvelon::lab::study {

namespace {

[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what)
{
    std::string words = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The low byte of a result code is its primary code: 778, a failed write, becomes 10,
    // SQLITE_IOERR. The predicates below compare against such primary codes.
    throw DbError(what + ": " + words, rc & 0xff);
}

} // namespace

bool DbError::full() const
{
    return code_ == SQLITE_FULL;
}

bool DbError::io() const
{
    return code_ == SQLITE_IOERR;
}

bool DbError::constraint() const
{
    return code_ == SQLITE_CONSTRAINT;
}

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db)
{
    // The length is passed explicitly, so the view need not end in a zero byte.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK)
        fail(db, rc, "the study file");
}

Stmt::~Stmt()
{
    sqlite3_finalize(stmt_);
}

// Parameters count from 1, whereas the column readers below count from 0.
Stmt& Stmt::bind(int i, std::int64_t v)
{
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
}

Stmt& Stmt::bind(int i, double v)
{
    sqlite3_bind_double(stmt_, i, v);
    return *this;
}

Stmt& Stmt::bind(int i, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a caller may bind a
    // temporary string.
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::bind_blob(int i, std::span<const std::uint8_t> bytes)
{
    sqlite3_bind_blob64(stmt_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::bind_null(int i)
{
    sqlite3_bind_null(stmt_, i);
    return *this;
}

bool Stmt::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement's error is the connection's; reset so it can run again.
    const std::string words = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw DbError("the study file: " + words, rc & 0xff);
}

// Resetting alone would keep the old values; clearing them makes a parameter that is not bound
// again NULL rather than the previous row's value.
void Stmt::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Stmt::is_null(int col) const
{
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

// A NULL column reads as 0 here; is_null tells the two apart.
std::int64_t Stmt::integer(int col) const
{
    return sqlite3_column_int64(stmt_, col);
}

double Stmt::real(int col) const
{
    return sqlite3_column_double(stmt_, col);
}

std::string Stmt::text(int col) const
{
    const auto* p = sqlite3_column_text(stmt_, col);
    // The byte count is asked for after the text, so it measures the UTF-8 form just fetched, and
    // embedded zero bytes are kept.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}

std::vector<std::uint8_t> Stmt::blob(int col) const
{
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

Db::Db(const std::string& path, Mode mode)
{
    std::error_code ec;
    if (mode == Mode::create && std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
        throw DbError(path + ": already exists (a study file is made once)", SQLITE_CANTOPEN);
    if (mode != Mode::create && !std::filesystem::is_regular_file(path, ec))
        throw DbError(path + ": no such study file", SQLITE_CANTOPEN);
    const int flags = mode == Mode::read ? SQLITE_OPEN_READONLY
                      : mode == Mode::write ? SQLITE_OPEN_READWRITE
                                            : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // One connection shared by the server's threads under the study's own
    // lock; SQLite's serialised mode keeps it sound should two meet anyway.
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that must be closed, and the message belongs
        // to it, so it is copied first.
        const std::string words = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(path + ": " + words, rc & 0xff);
    }
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, 5000);
    try {
        // Foreign keys are a setting of the connection, not of the file, so each open sets it, in
        // every mode.
        exec("PRAGMA foreign_keys = ON");
        if (mode != Mode::read) {
            // An answer is acknowledged after its COMMIT returns: with WAL and
            // synchronous FULL the commit has been synced to the disk by then.
            exec("PRAGMA journal_mode = WAL");
            exec("PRAGMA synchronous = FULL");
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the handle is closed here.
        sqlite3_close(db_);
        throw;
    }
}

Db::~Db()
{
    sqlite3_close(db_);
}

void Db::exec(std::string_view sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // Copied before the free, because SQLite allocated the message.
        const std::string words = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw DbError("the study file: " + words, rc & 0xff);
    }
}

std::int64_t Db::last_id() const
{
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t Db::changes() const
{
    return sqlite3_changes64(db_);
}

Transaction::Transaction(Db& db) : db_(db)
{
    // IMMEDIATE takes the write lock at once, so a competing writer is met here rather than midway
    // through the writes.
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (const DbError&) {
            // A failed COMMIT may have rolled back already.
        }
    }
}

void Transaction::commit()
{
    db_.exec("COMMIT");
    // Set after COMMIT has succeeded, so a failed one still gets the destructor's rollback.
    done_ = true;
}

std::string utc_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char s[32];
    std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return s;
}

} // namespace tarvelon::lab::study
