/*
 * Wraps SQLite's C calls so that handles are freed by destructors and failures arrive as
 * exceptions. A Database opens the connection and prepares Statements, which go through bind, step
 * and the column readers, then reset before the next bind. SQLite's own failures become Error,
 * while a value of an unexpected type becomes ColumnError. Transaction and Savepoint run their SQL
 * through the Database they refer to, so it must outlive them.
 */
#include "core/sqlite/sqlite.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/text/utf8.hpp"

namespace pm::sql {
namespace {

// The message and code come from the connection's most recent call, so this must run before
// anything else uses db. Without a connection, the text is looked up from rc alone.
[[noreturn]] void throw_db(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  throw Error(code, msg ? msg : sqlite3_errstr(rc));
}

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw_db(db, rc);
}

}  // namespace

std::string_view column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Null: return "Null";
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
  }
  return "Null";
}

std::string_view library_version() { return sqlite3_libversion(); }

// Doubling a quote keeps it inside the identifier: a"b becomes "a""b".
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// ---- Database ----

Database Database::open(const std::filesystem::path& path, const OpenOptions& options) {
  // NOMUTEX drops the connection's own lock, so the caller must then keep two threads from using
  // it at once.
  int flags = options.one_thread_at_a_time ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
  switch (options.mode) {
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  if (options.uri) flags |= SQLITE_OPEN_URI;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the error. Message and code are
    // copied out before the close frees it; closing a null handle does nothing.
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw Error(code, msg);
  }
  // From here on, calls return detailed codes, such as 517 (SQLITE_BUSY_SNAPSHOT), whose low byte
  // 5 is plain SQLITE_BUSY. Error::primary_code() relies on that.
  sqlite3_extended_result_codes(db, 1);
  // A timeout of zero makes a lock conflict fail at once instead of waiting.
  sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
  return Database(db);
}

Database Database::memory() {
  return open(":memory:", OpenOptions{OpenMode::ReadWriteCreate, std::chrono::milliseconds{0}, false});
}

// The source is left with a null handle, which its destructor skips, so the connection is closed
// once.
Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // sqlite3_close_v2 puts off the real close while statements are alive, so a Statement that
    // outlives this handle can still be finalized.
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

void Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The message belongs to SQLite and is copied before it is freed. Statements ahead of the
    // failing one have already run, and outside a transaction their changes stay.
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw Error(sqlite3_extended_errcode(db_), msg);
  }
}

Statement Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail));
  // Blank or comment-only SQL compiles without an error but gives no statement.
  if (!stmt) throw Error(SQLITE_MISUSE, "empty SQL statement");
  return Statement(db_, stmt);
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }
std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// count(*) yields one row even without a match, so step() needs no check. Views have another type
// and answer false, and the name comparison is case-sensitive.
bool Database::table_exists(std::string_view table) {
  auto st = prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  st.bind(1, table);
  st.step();
  return st.get_int64(0) > 0;
}

bool Database::table_has_column(std::string_view table, std::string_view column) {
  // An unknown table gives no rows here, so the count is 0 and the answer false rather than an
  // error.
  auto st = prepare("SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2");
  st.bind(1, table).bind(2, column);
  st.step();
  return st.get_int64(0) > 0;
}

bool Database::has_column(std::string_view table, std::string_view column) {
  const std::string sql =
      "SELECT " + quote_identifier(column) + " FROM " + quote_identifier(table) + " LIMIT 0";
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
  // The statement is compiled but never stepped, so no row is read. Finalizing the null left by a
  // failed prepare does nothing.
  sqlite3_finalize(stmt);
  return rc == SQLITE_OK;
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalized first, or it would leak and keep its connection from
    // closing.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// The bind overloads throw Error for an index the statement lacks, and also when it has been
// stepped but not reset.
Statement& Statement::bind(int index, std::nullptr_t) {
  check(db_, sqlite3_bind_null(stmt_, index));
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, double value) {
  check(db_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go away
  // before step().
  check(db_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Statement& Statement::bind(int index, const Blob& blob) {
  check(db_, sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Anything but a row or the end throws, a busy database included.
  throw_db(db_, rc);
}

std::int64_t Statement::run() {
  while (step()) {
  }
  // SQLite keeps the count of the last INSERT, UPDATE or DELETE on the connection, so after a
  // CREATE TABLE this still answers the earlier number.
  return sqlite3_changes64(db_);
}

void Statement::reset() {
  // sqlite3_reset repeats the error of the last step, which step() has already thrown, so its
  // result is ignored.
  sqlite3_reset(stmt_);
  // A reset alone keeps the old values; once cleared, a parameter that is not bound again reads as
  // NULL.
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* n = sqlite3_column_name(stmt_, index);
  return n ? n : "";
}

ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

void Statement::fail_column(int index, ColumnType found) const {
  throw ColumnError(fmt::format("Invalid column type {} at index: {}, name: {}",
                                column_type_name(found), index, column_name(index)));
}

std::int64_t Statement::get_int64(int index) const {
  const auto t = column_type(index);
  // Without this check SQLite would convert silently, reading the text '12ab' as 12.
  if (t != ColumnType::Integer) fail_column(index, t);
  return sqlite3_column_int64(stmt_, index);
}

double Statement::get_double(int index) const {
  const auto t = column_type(index);
  // An INTEGER 3 reads as 3.0, while get_int64 refuses a REAL, since 3.7 would be cut to 3.
  if (t != ColumnType::Real && t != ColumnType::Integer) fail_column(index, t);
  return sqlite3_column_double(stmt_, index);
}

std::string_view Statement::get_text_view(int index) const {
  const auto t = column_type(index);
  if (t != ColumnType::Text) fail_column(index, t);
  return checked_text(index);
}

std::optional<std::string_view> Statement::get_optional_text_view(int index) const {
  const auto t = column_type(index);
  if (t == ColumnType::Null) return std::nullopt;
  if (t != ColumnType::Text) fail_column(index, t);
  return checked_text(index);
}

// The bytes of a TEXT value, checked to be UTF-8.
std::string_view Statement::checked_text(int index) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The length is asked after the text call, which may convert the value to UTF-8 and change its
  // size. Using it also keeps zero bytes inside the text.
  const std::string_view s(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
  if (!text::is_valid_utf8(s))
    throw ColumnError(fmt::format("Invalid UTF-8 text at index: {}, name: {}", index, column_name(index)));
  return s;
}

std::string Statement::get_text(int index) const { return std::string(get_text_view(index)); }

Blob Statement::get_blob(int index) const {
  const auto t = column_type(index);
  // TEXT passes without the UTF-8 check, so bytes that get_text refuses can be read here.
  if (t != ColumnType::Blob && t != ColumnType::Text) fail_column(index, t);
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
  // SQLite gives a null pointer for a zero-length blob, which becomes an empty Blob.
  return p ? Blob(p, p + n) : Blob{};
}

// The optional readers ask for the column's type once.
std::optional<std::int64_t> Statement::get_optional_int64(int index) const {
  const auto t = column_type(index);
  if (t == ColumnType::Null) return std::nullopt;
  if (t != ColumnType::Integer) fail_column(index, t);
  return sqlite3_column_int64(stmt_, index);
}

std::optional<double> Statement::get_optional_double(int index) const {
  const auto t = column_type(index);
  if (t == ColumnType::Null) return std::nullopt;
  if (t != ColumnType::Real && t != ColumnType::Integer) fail_column(index, t);
  return sqlite3_column_double(stmt_, index);
}

std::optional<std::string> Statement::get_optional_text(int index) const {
  if (is_null(index)) return std::nullopt;
  return get_text(index);
}

// ---- Transaction ----

Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // Some errors, such as a full disk, can make SQLite roll back by itself, leaving nothing to
  // undo. The C call is used because exec() could throw from a destructor.
  if (!done_ && db_.in_transaction()) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Reached when COMMIT succeeded; if it throws, done_ stays false and the destructor rolls back.
  done_ = true;
}

// ---- Savepoint ----

Savepoint::Savepoint(Database& db, std::string_view name) : db_(db), name_(quote_identifier(name)) {
  db_.exec("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
  if (done_) return;
  // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow to remove
  // it.
  const std::string undo = "ROLLBACK TO " + name_ + "; RELEASE " + name_;
  sqlite3_exec(db_.handle(), undo.c_str(), nullptr, nullptr, nullptr);
}

void Savepoint::release() {
  // Inside a transaction the work still depends on the outer commit; for an outermost savepoint,
  // RELEASE itself commits.
  db_.exec("RELEASE " + name_);
  done_ = true;
}

}  // namespace pm::sql
