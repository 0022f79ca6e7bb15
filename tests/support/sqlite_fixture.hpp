#pragma once
// SQLite fixtures built by code: a database file made from a list of statements, so every old
// layout a test needs is written out where the test can read it.
#include <filesystem>
#include <string>
#include <vector>

#include "core/sqlite/sqlite.hpp"

namespace pm::test {

// Creates (or extends) the database at `path` by running each statement in order.
inline sql::Database build_database(const std::filesystem::path& path, const std::vector<std::string>& statements) {
  auto db = sql::Database::open(path, {sql::OpenMode::ReadWriteCreate});
  for (const auto& s : statements) db.exec(s);
  return db;
}

// The first column of every row `sql` answers, as text ("NULL" for null), read-only.
inline std::vector<std::string> first_column(const std::filesystem::path& path, const std::string& sql) {
  auto db = sql::Database::open(path, {sql::OpenMode::ReadOnly});
  auto st = db.prepare(sql);
  std::vector<std::string> out;
  while (st.step()) {
    const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), 0));
    out.push_back(v ? v : "NULL");
  }
  return out;
}

// The first column of the first row `sql` answers on `db`, as text ("NULL" for null, "" for none).
inline std::string first_column_of(sql::Database& db, const std::string& sql) {
  auto st = db.prepare(sql);
  if (!st.step()) return "";
  const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), 0));
  return v ? v : "NULL";
}

// The `.dump`-like text of every schema object and row, for comparing two states of a file.
inline std::string schema_and_rows(sql::Database& db) {
  std::string out;
  auto objects = db.prepare("SELECT type, name, coalesce(sql, '') FROM sqlite_master ORDER BY type, name");
  std::vector<std::string> tables;
  while (objects.step()) {
    out += objects.get_text(0) + " " + objects.get_text(1) + ": " + objects.get_text(2) + "\n";
    if (objects.get_text(0) == "table" && !objects.get_text(1).starts_with("sqlite_")) tables.push_back(objects.get_text(1));
  }
  for (const auto& t : tables) {
    auto rows = db.prepare("SELECT * FROM " + sql::quote_identifier(t));
    while (rows.step()) {
      out += t + ":";
      for (int i = 0; i < rows.column_count(); ++i) {
        const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(rows.handle(), i));
        out += std::string(" ") + (v ? v : "NULL");
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace pm::test
