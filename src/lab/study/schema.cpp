/*
 * Lays down the tables of a new study file and tests whether an opened file has the layout this
 * code reads. Two numbers in SQLite's own header tie the halves together: create_schema stamps an
 * application id and a layout number, and check_schema reads them back and throws DbError when
 * either differs. The tables' constraints back up the checks the service makes on requests, so a
 * change to one has to be matched in the other.
 */
#include "lab/study/schema.hpp"

#include <sqlite3.h>

#include <string>

namespace tarvelon::lab::study {

namespace {

// What each table holds is in docs/study.md; a change here is a new
// schema_version and a line there.
constexpr const char* tables = R"sql(
CREATE TABLE setting (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) STRICT;
CREATE TABLE source (
  id     INTEGER PRIMARY KEY,
  name   TEXT NOT NULL,
  width  INTEGER NOT NULL,
  height INTEGER NOT NULL,
  crop_x INTEGER NOT NULL,
  crop_y INTEGER NOT NULL
) STRICT;
CREATE TABLE image (
  id        INTEGER PRIMARY KEY,
  source_id INTEGER NOT NULL REFERENCES source(id),
  role      TEXT NOT NULL CHECK (role IN ('source', 'test', 'trap')),
  codec     TEXT NOT NULL,
  setting   TEXT NOT NULL,
  rate_bpp  REAL,
  metrics   TEXT NOT NULL
) STRICT;
CREATE TABLE picture (
  id       INTEGER PRIMARY KEY,
  image_id INTEGER NOT NULL REFERENCES image(id),
  view     TEXT NOT NULL CHECK (view IN ('plain', 'boosted')),
  width    INTEGER NOT NULL,
  height   INTEGER NOT NULL,
  png      BLOB NOT NULL,
  checksum TEXT NOT NULL,
  UNIQUE (image_id, view)
) STRICT;
CREATE TABLE question (
  id        INTEGER PRIMARY KEY,
  kind      TEXT NOT NULL CHECK (kind IN ('same_codec', 'cross_codec', 'bias', 'trap')),
  view      TEXT NOT NULL CHECK (view IN ('plain', 'boosted')),
  source_id INTEGER NOT NULL REFERENCES source(id),
  left_id   INTEGER NOT NULL REFERENCES image(id),
  right_id  INTEGER NOT NULL REFERENCES image(id)
) STRICT;
CREATE TABLE batch (
  id   INTEGER PRIMARY KEY,
  view TEXT NOT NULL CHECK (view IN ('plain', 'boosted'))
) STRICT;
CREATE TABLE batch_question (
  batch_id    INTEGER NOT NULL REFERENCES batch(id),
  position    INTEGER NOT NULL,
  question_id INTEGER NOT NULL REFERENCES question(id),
  PRIMARY KEY (batch_id, position)
) STRICT;
CREATE TABLE participant (
  id      INTEGER PRIMARY KEY,
  token   TEXT NOT NULL UNIQUE,
  created TEXT NOT NULL
) STRICT;
CREATE TABLE assignment (
  id             INTEGER PRIMARY KEY,
  batch_id       INTEGER NOT NULL REFERENCES batch(id),
  participant_id INTEGER NOT NULL REFERENCES participant(id),
  started        TEXT NOT NULL,
  finished       TEXT,
  UNIQUE (batch_id, participant_id)
) STRICT;
CREATE TABLE answer (
  id            INTEGER PRIMARY KEY,
  request_id    TEXT NOT NULL UNIQUE,
  assignment_id INTEGER NOT NULL REFERENCES assignment(id),
  position      INTEGER NOT NULL,
  question_id   INTEGER NOT NULL REFERENCES question(id),
  choice        TEXT NOT NULL CHECK (choice IN ('left', 'right', 'not_sure')),
  ms            INTEGER NOT NULL,
  screen_width  INTEGER NOT NULL,
  screen_height INTEGER NOT NULL,
  pixel_ratio   REAL NOT NULL,
  at            TEXT NOT NULL,
  UNIQUE (assignment_id, position)
) STRICT;
)sql";

} // namespace

// Meant for a file without these tables: the statements have no IF NOT EXISTS, so a second run
// fails at the first CREATE TABLE.
void create_schema(Db& db)
{
    // SQLite keeps both stamps under the transaction too, so a failure midway leaves no tables
    // without the stamps that check_schema needs.
    Transaction t(db);
    db.exec(tables);
    db.exec("PRAGMA application_id = 0x54724c62"); // "TrLb"
    db.exec("PRAGMA user_version = " + std::to_string(schema_version));
    t.commit();
}

void check_schema(Db& db, const std::string& path)
{
    auto s = db.prepare("PRAGMA user_version");
    // SQLite starts both numbers at 0, so an unstamped database fails the application id test
    // below.
    const std::int64_t version = s.step() ? s.integer(0) : 0;
    auto a = db.prepare("PRAGMA application_id");
    const std::int64_t app = a.step() ? a.integer(0) : 0;
    // Tested before the version, so that another program's database is not reported by a layout
    // number that means nothing here.
    if (app != 0x54724c62)
        throw DbError(path + ": not a study file", SQLITE_NOTADB);
    // Newer layouts are refused as well as older ones: with schema_version 1, a file stamped 2
    // throws.
    if (version != schema_version)
        throw DbError(path + ": a study file of layout " + std::to_string(version) + ", this lab reads layout " +
                          std::to_string(schema_version),
                      SQLITE_NOTADB);
}

} // namespace tarvelon::lab::study
