// The study file's tables (docs/study.md, "The study file"), and the version
// in PRAGMA user_version that says which layout a file holds.
#pragma once

#include "lab/study/db.hpp"

namespace tarvelon::lab::study {

inline constexpr int schema_version = 1;

// Makes the tables in a new file and stamps its version.
void create_schema(Db& db);

// Throws DbError naming the file's version when it is not schema_version (or
// not a study file at all).
void check_schema(Db& db, const std::string& path);

} // namespace tarvelon::lab::study
