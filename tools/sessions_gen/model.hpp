#pragma once
// The in-memory model of a generated sessions.db: every table as its CREATE statement, its
// column names and its rows of raw SQLite values (storage class kept exactly), so the writer
// stores what the model says and the oracle reads the same values back with plain loops.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::gen {

struct Cell {
  enum class Kind { Null, Int, Real, Text, Blob };
  Kind kind = Kind::Null;
  std::int64_t i = 0;
  double r = 0;
  std::string s;  // text or blob bytes

  static Cell null() { return {}; }
  static Cell integer(std::int64_t v) { return {Kind::Int, v, 0, {}}; }
  static Cell real(double v) { return {Kind::Real, 0, v, {}}; }
  static Cell text(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
  static Cell blob(std::string v) { return {Kind::Blob, 0, 0, std::move(v)}; }
  static Cell opt_text(const std::optional<std::string>& v) { return v ? text(*v) : null(); }

  bool is_null() const { return kind == Kind::Null; }
  bool operator==(const Cell&) const = default;
};

struct Table {
  std::string name;
  std::string create_sql;  // the whole CREATE TABLE statement
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;

  // Index of a column; -1 when the table does not have it.
  int col(std::string_view column) const;
  bool has(std::string_view column) const { return col(column) >= 0; }
  const Cell& at(std::size_t row, std::string_view column) const;
  void add(std::vector<Cell> row) { rows.push_back(std::move(row)); }
};

// Makes the k-th row (1-based, in rowid order) of a table fail while stepping: the table is
// stored under another name and a view of the same columns takes its place.
struct FailingView {
  std::string table;
  std::string column;  // the column whose value overflows
  std::int64_t row = 2;
};

// A run folder written beside sessions.db. Folder paths stored in sessions.folder_path that
// start with kRootMarker name the data root; write_root puts the root's real path there.
inline constexpr std::string_view kRootMarker = "$ROOT";
struct RunFolderFile {
  enum class Kind {
    Lines,        // a few lines of text
    Large,        // `bytes` of lines, the log whole or its tail
    InvalidUtf8,  // bytes that are not UTF-8
    LinkedLog,    // session.log is a link to a file outside the folder
    LinkedFolder, // the folder itself is a link to a folder outside the data root
    Sentinel,     // a file that must survive every deletion (relative to the root's parent)
  };
  std::string folder;  // relative to the data root, "sessions/<A>/<B>/<run>"
  Kind kind = Kind::Lines;
  std::size_t bytes = 0;
};

struct Model {
  std::string profile;
  std::uint64_t seed = 0;
  std::vector<Table> tables;
  std::vector<std::string> after_sql;  // indexes and the like, run after the rows
  std::optional<FailingView> failing_view;
  bool random_bytes = false;  // the file is random bytes instead of a database
  std::vector<RunFolderFile> folders;
  std::int64_t journal_sequence = 0;  // the highest journal id ever written (AUTOINCREMENT goes on from it)

  const Table* table(std::string_view name) const;
  Table* table(std::string_view name);
};

}  // namespace pm::gen
