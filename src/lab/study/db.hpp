// The study file: one SQLite connection, opened so that a write the program
// reports as done has reached the disk (WAL, synchronous FULL), and the few
// statement calls the study's code needs. Failures throw DbError with
// SQLite's own words and its result code, so that a full disk can be told
// apart from a broken file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvelon::lab::study {

class DbError : public std::runtime_error {
public:
    DbError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    // SQLite's primary result code (SQLITE_FULL, SQLITE_CONSTRAINT, ...).
    [[nodiscard]] int code() const { return code_; }
    // The disk left no room for the write.
    [[nodiscard]] bool full() const;
    // The write failed otherwise (a file-size limit, a failing disk).
    [[nodiscard]] bool io() const;
    [[nodiscard]] bool constraint() const;

private:
    int code_;
};

class Stmt {
public:
    Stmt(sqlite3* db, std::string_view sql);
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    Stmt& bind(int i, std::int64_t v);
    Stmt& bind(int i, double v);
    Stmt& bind(int i, std::string_view text);
    Stmt& bind_blob(int i, std::span<const std::uint8_t> bytes);
    Stmt& bind_null(int i);
    // One step: true while it yields a row.
    bool step();
    void reset();

    [[nodiscard]] bool is_null(int col) const;
    [[nodiscard]] std::int64_t integer(int col) const;
    [[nodiscard]] double real(int col) const;
    [[nodiscard]] std::string text(int col) const;
    [[nodiscard]] std::vector<std::uint8_t> blob(int col) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Db {
public:
    enum class Mode { create, write, read };
    // `create` makes a new file (refused when one is there); `write` opens an
    // existing one for the server; `read` opens it read-only.
    Db(const std::string& path, Mode mode);
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    void exec(std::string_view sql);
    [[nodiscard]] Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
    [[nodiscard]] std::int64_t last_id() const;
    [[nodiscard]] std::int64_t changes() const;
    [[nodiscard]] sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without commit().
class Transaction {
public:
    explicit Transaction(Db& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Db& db_;
    bool done_ = false;
};

// The time stamps the file's rows carry: UTC, to the second, "2027-01-05T01:44:00Z".
[[nodiscard]] std::string utc_now();

} // namespace tarvelon::lab::study
