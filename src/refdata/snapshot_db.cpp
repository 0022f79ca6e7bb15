/*
 * Opens and hardens connections for reference data, vets the snapshot file, and rebuilds its
 * tables and indexes in main one statement at a time. check_and_strip_snapshot works on the file
 * alone and has to run first; after ATTACH, ensure_attached_snapshot_is_plain repeats the trigger
 * and view test through the connection that will read it. create_object_from_snapshot compares
 * main's object list before and after its statement. It opens no transaction and relies on the
 * caller to undo a refused statement, for which RollbackGuard exists.
 */
#include "refdata/snapshot_db.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "refdata/schema_fingerprint.hpp"

namespace pm::refdata {

namespace stdfs = std::filesystem;

namespace {

Result<void> illegible(const std::string& reason) { return fail("snapshot illisible : " + reason); }

std::string upper_head(std::string_view text, std::size_t n) {
  std::string out;
  for (char c : text) {
    // Leading blanks are dropped and do not count towards n; inner ones are kept, so CREATE and
    // TABLE separated by two blanks do not match a one-blank prefix.
    if (out.empty() && std::isspace(static_cast<unsigned char>(c))) continue;
    if (out.size() >= n) break;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

using Objects = std::set<std::pair<std::string, std::string>>;

Objects main_objects(sql::Database& db) {
  Objects out;
  auto st = db.prepare("SELECT type, name FROM main.sqlite_master");
  while (st.step()) out.emplace(st.get_text(0), st.get_text(1));
  return out;
}

}  // namespace

sql::Database open_reference_connection(const stdfs::path& path, std::chrono::milliseconds busy_timeout) {
  return sql::Database::open(path, {sql::OpenMode::ReadWriteCreate, busy_timeout, true});
}

Result<void> harden_connection(sql::Database& db) {
  int on = 0;
  // The setting belongs to the connection, not the file, so each new connection needs it. The
  // state read back into on must be 1 as well as the call succeeding.
  if (sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, &on) != SQLITE_OK || on != 1)
    return fail("mode défensif indisponible");
  try {
    db.exec("PRAGMA trusted_schema = OFF");
  } catch (const std::exception& e) {
    return fail(std::string("trusted_schema: ") + e.what());
  }
  return {};
}

Result<sql::Database> open_hardened(const stdfs::path& path, std::string_view failure_prefix) {
  try {
    auto db = open_reference_connection(path);
    if (auto h = harden_connection(db); !h) return fail(std::string(failure_prefix) + h.error());
    return db;
  } catch (const std::exception& e) {
    return fail(std::string(failure_prefix) + e.what());
  }
}

Result<void> with_prefix(Result<void> r, std::string_view prefix) {
  if (!r) return fail(std::string(prefix) + r.error());
  return {};
}

RollbackGuard::~RollbackGuard() {
  // Once COMMIT has succeeded there is no transaction and this does nothing. The C call reports
  // failure by a return code, which is dropped, so nothing is thrown from the destructor here.
  if (db.in_transaction()) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> check_and_strip_snapshot(const stdfs::path& snapshot) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link is refused by the regular-file test even
  // when its target is a regular file.
  if (::lstat(snapshot.c_str(), &st) != 0) return illegible(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return illegible("topology.db n'est pas un fichier ordinaire");
  try {
    auto db = sql::Database::open(snapshot, {sql::OpenMode::ReadWrite, time::Timings::defaults().topology_busy_timeout, false});
    if (auto h = harden_connection(db); !h) return illegible(h.error());
    {
      // The first findings, without the "*** in database main ***" heading SQLite puts first.
      auto check = db.prepare("PRAGMA quick_check(4)");
      std::string findings;
      bool ok = false;
      while (check.step()) {
        const std::string line = check.get_text(0);
        // A sound database answers with the single row "ok"; that row also lands in findings,
        // which is read only when no "ok" came.
        if (line == "ok") ok = true;
        if (line.starts_with("***")) continue;
        findings += (findings.empty() ? "" : " ; ") + line;
      }
      if (!ok) return illegible("quick_check : " + (findings.empty() ? std::string("sans réponse") : findings));
    }
    {
      // A snapshot without one table of the reference (an empty file is a valid empty database)
      // would be "installed" while bringing nothing.
      auto tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
      bool any = false;
      while (!any && tables.step())
        any = std::find(kReferenceTables.begin(), kReferenceTables.end(), tables.get_text(0)) != kReferenceTables.end();
      if (!any) return fail("snapshot vide : aucune table du référentiel");
    }
    // The names are gathered before the first DROP, since dropping would change sqlite_master
    // under the running SELECT.
    std::vector<std::pair<std::string, std::string>> drops;
    auto list = db.prepare("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view')");
    while (list.step()) drops.emplace_back(list.get_text(0), list.get_text(1));
    // Dropping a view takes its INSTEAD OF triggers with it, so a trigger further down the list
    // may be gone already: IF EXISTS lets that pass.
    for (const auto& [type, name] : drops)
      db.exec("DROP " + std::string(type == "view" ? "VIEW" : "TRIGGER") + " IF EXISTS main." +
              sql::quote_identifier(name));
  } catch (const std::exception& e) {
    return illegible(e.what());
  }
  return {};
}

Result<void> ensure_attached_snapshot_is_plain(sql::Database& db) {
  try {
    auto st = db.prepare("SELECT COUNT(*) FROM src.sqlite_master WHERE type IN ('trigger', 'view')");
    if (st.step() && st.get_int64(0) != 0) return illegible("déclencheurs ou vues présents");
  } catch (const std::exception& e) {
    return illegible(e.what());
  }
  return {};
}

Result<std::set<std::string>> main_table_names(sql::Database& db) {
  try {
    std::set<std::string> out;
    auto st = db.prepare("SELECT name FROM main.sqlite_master WHERE type = 'table'");
    while (st.step()) out.insert(st.get_text(0));
    return out;
  } catch (const std::exception& e) {
    return fail(std::string("lecture de sqlite_master: ") + e.what());
  }
}

Result<void> create_object_from_snapshot(sql::Database& db, std::string_view type, const std::string& name,
                                         const std::string& statement) {
  const std::string refusal = "création de " + name + " depuis le snapshot refusée : ";
  // 20 is the length of the longest prefix tested, "CREATE UNIQUE INDEX " with its final blank.
  // CREATE VIRTUAL TABLE and CREATE TEMP TABLE fail the test.
  const std::string head = upper_head(statement, 20);
  const bool shape_ok = type == "table" ? head.starts_with("CREATE TABLE ")
                                        : head.starts_with("CREATE INDEX ") || head.starts_with("CREATE UNIQUE INDEX ");
  if (!shape_ok) return fail(refusal + "instruction inattendue");
  try {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // The C interface is used for tail, which points past the first statement. raw stays null on
    // empty or comment-only text.
    if (sqlite3_prepare_v2(db.handle(), statement.c_str(), static_cast<int>(statement.size() + 1), &raw, &tail) !=
            SQLITE_OK ||
        raw == nullptr) {
      const std::string message = sqlite3_errmsg(db.handle());
      sqlite3_finalize(raw);
      return fail(refusal + message);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    // Blanks and semicolons may follow the statement; other text, a comment included, is refused.
    for (const char* p = tail; p && *p; ++p)
      if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') return fail(refusal + "plusieurs instructions");
    // The name inside the statement is not parsed; what it really made is the difference between
    // the two object lists.
    const Objects before = main_objects(db);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) return fail(refusal + sqlite3_errmsg(db.handle()));
    const Objects after = main_objects(db);
    bool made = false;
    for (const auto& object : after) {
      if (before.contains(object)) continue;
      if (object == std::pair<std::string, std::string>(std::string(type), name)) {
        made = true;
        continue;
      }
      // A UNIQUE or PRIMARY KEY constraint on table t can make sqlite_autoindex_t_1 and so on, and
      // the first AUTOINCREMENT table makes sqlite_sequence; no other extra object is accepted. By
      // now the statement has run, so the caller must roll back on failure.
      const bool companion = type == "table" && ((object.first == "index" &&
                                                  object.second.starts_with("sqlite_autoindex_" + name + "_")) ||
                                                 object == std::pair<std::string, std::string>("table", "sqlite_sequence"));
      if (!companion) return fail(refusal + "crée aussi " + object.second);
    }
    // made stays false when IF NOT EXISTS met an existing table, as nothing new appears in after.
    // A shorter list means that objects vanished.
    if (!made || before.size() > after.size()) return fail(refusal + "ne crée pas " + name);
    if (type == "index") {
      auto st = db.prepare("SELECT tbl_name FROM main.sqlite_master WHERE type = 'index' AND name = ?1");
      st.bind(1, name);
      if (!st.step()) return fail(refusal + "ne crée pas " + name);
    }
  } catch (const std::exception& e) {
    return fail(refusal + e.what());
  }
  return {};
}

}  // namespace pm::refdata
