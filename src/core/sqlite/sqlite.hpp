#pragma once
// A thin RAII layer over SQLite: connections opened with explicit flags and a busy timeout,
// prepared statements with bound parameters, strict column readers, a BEGIN IMMEDIATE guard,
// and the schema probes that code reading a database of another version relies on.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pm::sql {

// An SQLite failure; what() is SQLite's own message ("database is locked", "no such table: x").
class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }                      // extended result code
  int primary_code() const { return code_ & 0xff; }
  bool is_busy() const { return primary_code() == SQLITE_BUSY || primary_code() == SQLITE_LOCKED; }

 private:
  int code_;
};

// A value of the wrong storage class, or text that is not UTF-8.
class ColumnError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ColumnType { Null, Integer, Real, Text, Blob };
std::string_view column_type_name(ColumnType type);

enum class OpenMode { ReadOnly, ReadWrite, ReadWriteCreate };

struct OpenOptions {
  OpenMode mode = OpenMode::ReadWrite;
  std::chrono::milliseconds busy_timeout{5000};
  bool uri = false;  // the path is a "file:" URI
  // Used by one thread at a time (handed from thread to thread at most): no lock around each
  // call into the connection.
  bool one_thread_at_a_time = false;
};

using Blob = std::vector<std::uint8_t>;

class Statement;

class Database {
 public:
  static Database open(const std::filesystem::path& path, const OpenOptions& options = {});
  // An in-memory database (tests, scratch work).
  static Database memory();

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements without parameters.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  sqlite3* handle() const { return db_; }

  // Schema probes, names bound as parameters.
  bool table_exists(std::string_view table);
  bool table_has_column(std::string_view table, std::string_view column);
  // Whether `SELECT <column> FROM <table> LIMIT 0` prepares (works for views too).
  bool has_column(std::string_view table, std::string_view column);

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1 (?1, ?2 ...).
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const Blob& blob);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  // Binds every argument in order from ?1.
  template <class... A>
  Statement& bind_all(const A&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs to completion (for statements without rows); answers the changed row count.
  std::int64_t run();
  void reset();

  int column_count() const;
  std::string column_name(int index) const;
  ColumnType column_type(int index) const;
  bool is_null(int index) const { return column_type(index) == ColumnType::Null; }

  // Strict readers: the stored value must have the asked storage class.
  std::int64_t get_int64(int index) const;
  double get_double(int index) const;       // REAL, or INTEGER widened
  std::string get_text(int index) const;    // TEXT, checked to be UTF-8
  // The same text without a copy: valid until the statement steps, resets or is destroyed.
  std::string_view get_text_view(int index) const;
  Blob get_blob(int index) const;           // BLOB (or TEXT bytes)
  std::optional<std::int64_t> get_optional_int64(int index) const;
  std::optional<double> get_optional_double(int index) const;
  std::optional<std::string> get_optional_text(int index) const;
  // NULL as none, else what get_text_view reads.
  std::optional<std::string_view> get_optional_text_view(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  [[noreturn]] void fail_column(int index, ColumnType found) const;
  std::string_view checked_text(int index) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
 public:
  explicit Transaction(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

// SAVEPOINT <name> on construction; release() keeps the work (RELEASE). Destroyed without a
// release, it undoes the work since the savepoint and drops it (ROLLBACK TO, then RELEASE), so
// an enclosing transaction goes on as it was. Nests inside a transaction or stands alone.
class Savepoint {
 public:
  Savepoint(Database& db, std::string_view name);
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();
  void release();

 private:
  Database& db_;
  std::string name_;  // quoted
  bool done_ = false;
};

// "name" with embedded quotes doubled, for identifiers that cannot be bound.
std::string quote_identifier(std::string_view name);

// Version of the linked SQLite library ("3.53.2").
std::string_view library_version();

}  // namespace pm::sql
