/*
 * Keeps journal entries in a small SQLite file while sessions.db is missing, and empties that file
 * into sessions.db later. Writers and the move meet on the pending file's lock:
 * write_pending_journal looks for sessions.db once before opening anything and again inside its
 * transaction, while move_pending_journal holds the file exclusively from the first read until the
 * removal. An empty optional from the writer sends its caller to sessions.db, and an empty
 * optional from the reader means there is no pending file. SQLite exceptions end here, as an error
 * result or, for the move, as a log line.
 */
#include "data/pending_journal.hpp"

#include <system_error>

#include "core/log/log.hpp"
#include "data/sessions_db.hpp"

namespace pm::data {

namespace stdfs = std::filesystem;

namespace {

// The move uses this list for both its SELECT and its INSERT, so a column added here also needs a
// tenth placeholder and a higher loop bound there. id is left out so that sessions.db numbers the
// moved rows itself.
constexpr std::string_view kColumns =
    "timestamp, category, severity, message, detail, session_id, event_code, params, user_id";

bool present(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(p, ec) || ec;  // unreadable metadata: present, so nothing is created over it
}

// The journal's layout as sessions.db has it once brought up to date.
std::string layout() {
  return journal_table_sql(",\n    event_code TEXT,\n    params TEXT,\n    user_id TEXT") +
         "\nCREATE UNIQUE INDEX IF NOT EXISTS idx_journal_unique_event_v2 ON journal_entries(" +
         std::string(kJournalEventKey) + ");";
}

}  // namespace

stdfs::path pending_journal_path(const stdfs::path& sessions_db) {
  return sessions_db.parent_path() / "journal-pending.db";
}

Result<std::optional<std::int64_t>> write_pending_journal(
    const stdfs::path& sessions_db, bool create, const std::function<Result<std::int64_t>(sql::Database&)>& write,
    const time::Timings& timings) {
  using Answer = std::optional<std::int64_t>;
  // An empty answer means "write to sessions.db instead", while an answer holding 0 means there
  // was nothing to change.
  if (present(sessions_db)) return Answer{};
  const stdfs::path pending = pending_journal_path(sessions_db);
  if (!create && !present(pending)) return Answer{std::int64_t{0}};
  try {
    if (create) {
      std::error_code ec;
      stdfs::create_directories(pending.parent_path(), ec);
      if (ec) return fail("❌ Erreur journal en attente: " + ec.message());
    }
    auto db = sql::Database::open(pending, {create ? sql::OpenMode::ReadWriteCreate : sql::OpenMode::ReadWrite,
                                            timings.sessions_busy_timeout, false});
    // Each statement of the layout says IF NOT EXISTS, so running it on a file already in use
    // leaves its rows alone.
    db.exec(layout());
    sql::Transaction tx(db);
    // The bot may have created sessions.db meanwhile: from then on the journal is written there.
    if (present(sessions_db)) return Answer{};
    auto r = write(db);
    if (!r) return fail(r.error());
    tx.commit();
    return Answer{*r};
  } catch (const sql::Error& e) {
    return fail(std::string("❌ Erreur journal en attente: ") + e.what());
  }
}

Result<std::optional<sql::Database>> open_pending_journal_readonly(const stdfs::path& sessions_db,
                                                                  const time::Timings& timings) {
  const stdfs::path pending = pending_journal_path(sessions_db);
  if (!present(pending)) return std::optional<sql::Database>{};
  try {
    return std::optional<sql::Database>(
        sql::Database::open(pending, {sql::OpenMode::ReadOnly, timings.connection_busy_timeout, false}));
  } catch (const sql::Error& e) {
    return fail(std::string("❌ Erreur journal en attente: ") + e.what());
  }
}

void move_pending_journal(sql::Database& sessions, const stdfs::path& sessions_db, const time::Timings& timings) {
  const stdfs::path pending_path = pending_journal_path(sessions_db);
  std::error_code ec;
  // Unlike present(), unreadable metadata counts as absent here: the move is skipped and the
  // entries wait for the next open.
  if (!stdfs::exists(pending_path, ec)) return;
  try {
    auto pending = sql::Database::open(pending_path, {sql::OpenMode::ReadWrite, timings.sessions_busy_timeout, false});
    // Held until the file is gone: no writer adds an entry that the move would miss.
    pending.exec("BEGIN EXCLUSIVE");
    const bool has_table = pending.table_exists("journal_entries");
    // A pending file without the table holds no entries and goes straight to the removal.
    if (has_table) {
      auto read = pending.prepare("SELECT " + std::string(kColumns) + " FROM journal_entries ORDER BY id");
      sql::Transaction tx(sessions);
      auto insert = sessions.prepare("INSERT OR IGNORE INTO journal_entries (" + std::string(kColumns) +
                                     ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      std::int64_t moved = 0;
      while (read.step()) {
        // Copying whole SQLite values keeps NULLs and types as they are. Columns count from 0 and
        // parameters from 1, so timestamp (column 0) goes to ?1 and user_id (column 8) to ?9.
        for (int i = 0; i < 9; ++i) sqlite3_bind_value(insert.handle(), i + 1, sqlite3_column_value(read.handle(), i));
        insert.run();
        insert.reset();
        ++moved;
      }
      tx.commit();
      if (moved > 0) log::info(kSessionsDbLogTarget, "🔄 Journal : {} entrée(s) en attente versée(s) dans sessions.db", moved);
    }
    stdfs::remove(pending_path, ec);
    if (ec) log::warn(kSessionsDbLogTarget, "⚠️ Journal en attente non supprimé : {}", ec.message());
    // Nothing was written through this connection, so the rollback merely ends the exclusive
    // transaction.
    pending.exec("ROLLBACK");
  } catch (const sql::Error& e) {
    log::warn(kSessionsDbLogTarget, "⚠️ Journal en attente non versé dans sessions.db : {}", e.what());
  }
}

}  // namespace pm::data
