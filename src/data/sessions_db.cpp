/*
 * Opens sessions.db, brings its schema up to date and corrects the records of runs that were left
 * open. Neither opener creates the file. Every function here that updates runs goes through
 * open_sessions_db_rw, and so through the ordered steps of bring_up_to_date, before its own
 * statement. A SessionSelector becomes a WHERE fragment with named parameters, shared by closing
 * and tagging, and the wrappers of those two repeat an attempt once when the database was locked.
 * The end_cause column is probed before a statement names it, because adding it may have failed or
 * had no table to work on.
 */
#include "data/sessions_db.hpp"

#include <fmt/format.h>

#include <system_error>

#include "core/log/log.hpp"
#include "data/migrations.hpp"
#include "data/pending_journal.hpp"

namespace pm::data {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kSessionsDbLogTarget;

// Unreadable metadata counts as absent here, so the read-write opener answers "sessions.db not
// found" for it.
bool file_present(const stdfs::path& p) {
  std::error_code ec;
  const auto st = stdfs::status(p, ec);
  return !ec && st.type() != stdfs::file_type::not_found;
}

time::Clock& clock_of(const SessionsDbEnv& env) { return env.clock ? *env.clock : time::system_clock(); }

// Runs a batch; on failure rolls back what it left open and answers SQLite's message.
Result<void> run_batch(sql::Database& db, std::string_view batch) {
  try {
    db.exec(batch);
    return {};
  } catch (const sql::Error& e) {
    // A batch that fails between BEGIN and COMMIT leaves its transaction open, which would make
    // the next BEGIN fail. The plain C call does not throw, so the first error is the one
    // reported.
    if (db.in_transaction()) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    return fail(e.what());
  }
}

bool is_duplicate_column(std::string_view message) {
  return message.find("duplicate column name") != std::string_view::npos;
}

// An ALTER … ADD COLUMN whose column may already exist: only that case is silent; any other
// failure is logged and the step counts as not done (the next open tries again).
bool add_column_or_warn(sql::Database& db, std::string_view sql, std::string_view what) {
  // True means this call added the column. A column that was already there answers false, without
  // a log line.
  auto r = run_batch(db, sql);
  if (r) return true;
  if (!is_duplicate_column(r.error()))
    log::warn(kTarget, "⚠️ sessions.db : ajout de la colonne {} non appliqué : {}", what, r.error());
  return false;
}

// The composite key allows one row per run and resource type, so a count is updated rather than
// repeated.
constexpr std::string_view kHarvests =
    "CREATE TABLE IF NOT EXISTS session_harvests (\n"
    "    session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
    "    resource_type TEXT NOT NULL,\n"
    "    count INTEGER NOT NULL,\n"
    "    PRIMARY KEY (session_id, resource_type)\n"
    ");";

// Must run after an old session_combat_loot has been renamed: IF NOT EXISTS would keep the old
// table, and the index on combat_id would then fail. session_combat_replays has no REFERENCES
// clause, so deleting a combat does not cascade to its replay.
constexpr std::string_view kCombats =
    "CREATE TABLE IF NOT EXISTS session_combats (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
    "    started_at TEXT,\n"
    "    duration_s REAL,\n"
    "    map_id INTEGER,\n"
    "    map_coords TEXT,\n"
    "    outcome TEXT,\n"
    "    initiated_by TEXT,\n"
    "    abandoned INTEGER NOT NULL DEFAULT 0,\n"
    "    turns INTEGER,\n"
    "    life_start INTEGER,\n"
    "    life_end INTEGER,\n"
    "    damage_done INTEGER,\n"
    "    damage_taken INTEGER,\n"
    "    kamas_gained INTEGER,\n"
    "    experience_gained INTEGER\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_session_combats_session ON session_combats(session_id);\n"
    "CREATE TABLE IF NOT EXISTS session_combat_monsters (\n"
    "    combat_id INTEGER NOT NULL REFERENCES session_combats(id) ON DELETE CASCADE,\n"
    "    monster_id INTEGER NOT NULL,\n"
    "    grade INTEGER,\n"
    "    killed INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_session_combat_monsters_combat ON session_combat_monsters(combat_id);\n"
    "CREATE TABLE IF NOT EXISTS session_combat_loot (\n"
    "    combat_id INTEGER NOT NULL REFERENCES session_combats(id) ON DELETE CASCADE,\n"
    "    item_id INTEGER NOT NULL,\n"
    "    quantity INTEGER NOT NULL,\n"
    "    resource_type TEXT,\n"
    "    kamas INTEGER\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_session_combat_loot_combat ON session_combat_loot(combat_id);\n"
    "CREATE TABLE IF NOT EXISTS session_combat_replays (\n"
    "    combat_id INTEGER PRIMARY KEY,\n"
    "    recorded_at INTEGER NOT NULL,\n"
    "    format INTEGER NOT NULL,\n"
    "    data BLOB NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_session_combat_replays_recorded ON session_combat_replays(recorded_at);";

Result<void> stop(std::string_view prefix, const std::string& message) {
  return fail(std::string(prefix) + message);
}

// Indexes on session_id for the bot's tables that the statistics sum per run. They change no
// answer and no reader depends on them; a failure is logged and the next open tries again.
void add_session_id_indexes(sql::Database& db) {
  for (std::string_view table : kSessionIdIndexedTables) {
    // Three outcomes: a missing table or column is skipped quietly, a present one gets its index,
    // and a probe error is carried into `made` so that the same warning reports it.
    auto has = probe_has_column(db, table, "session_id");
    if (has && !*has) continue;
    auto made = has ? run_batch(db, "CREATE INDEX IF NOT EXISTS pm_" + std::string(table) + "_session_id ON " +
                                        std::string(table) + "(session_id);")
                    : Result<void>(fail(has.error()));
    if (!made) log::warn(kTarget, "⚠️ sessions.db : index pm_{}_session_id non créé : {}", table, made.error());
  }
  // Before the bot has created sessions this probe answers false and the step ends. In the batch
  // below the new index comes before the DROP, so a failed CREATE leaves the former index in
  // place.
  auto has = probe_has_column(db, "sessions", "started_at");
  if (has && !*has) return;
  // pm_sessions_started_at (started_at alone) was the first form of this index.
  auto made = has ? run_batch(db,
                              "CREATE INDEX IF NOT EXISTS pm_sessions_started_at_id ON sessions(started_at, id);\n"
                              "DROP INDEX IF EXISTS pm_sessions_started_at;")
                  : Result<void>(fail(has.error()));
  if (!made) log::warn(kTarget, "⚠️ sessions.db : index pm_sessions_started_at_id non créé : {}", made.error());
}

// The schema steps of the read-write open, in order.
Result<void> bring_up_to_date(sql::Database& db, const stdfs::path& path, const SessionsDbEnv& env) {
  // Comes first so that the steps below wait up to sessions_busy_timeout for another connection's
  // lock, in place of the timeout the file was opened with. SQLite cannot switch to WAL inside a
  // transaction, so none may be open here.
  if (auto r = run_batch(db, fmt::format("PRAGMA journal_mode = WAL; PRAGMA busy_timeout = {};",
                                         env.timings.sessions_busy_timeout.count()));
      !r)
    return stop("❌ Erreur PRAGMA WAL/busy_timeout: ", r.error());

  if (auto r = run_batch(db, kHarvests); !r) return stop("❌ Erreur migration session_harvests: ", r.error());

  // Has to precede kCombats, which needs the name session_combat_loot free for the layout keyed by
  // combat. Renaming keeps the old rows.
  auto old_loot = session_combat_loot_needs_set_aside(db);
  if (!old_loot) return fail(old_loot.error());
  if (*old_loot) {
    auto renamed = run_batch(db, "ALTER TABLE session_combat_loot RENAME TO session_combat_loot_v10_session;");
    if (renamed) {
      log::info(kTarget,
                "🔄 sessions.db : ancien butin par session mis de côté (session_combat_loot → "
                "session_combat_loot_v10_session)");
    } else {
      // Another connection may have set it aside meanwhile.
      auto again = session_combat_loot_needs_set_aside(db);
      if (!again) return fail(again.error());
      // If the old layout is gone by now, the failed rename did no harm and the open continues; if
      // it is still there, the first error is the one reported.
      if (*again) return stop("❌ Erreur réparation de session_combat_loot: ", renamed.error());
    }
  }

  if (auto r = run_batch(db, kCombats); !r) return stop("❌ Erreur migration session_combats: ", r.error());
  // Creates the base layout only when the table is missing. The steps below then add event_code,
  // params and user_id in that order, to a new table and an old one alike.
  if (auto r = run_batch(db, journal_table_sql()); !r) return stop("❌ Erreur migration journal_entries: ", r.error());

  // event_code, and the one-time renaming of the 'config' category, in one transaction so that
  // a failed update is retried with the column at the next open.
  auto has_event_code = probe_table_has_column(db, "journal_entries", "event_code");
  if (has_event_code && !*has_event_code) {
    // The transaction stays open after this batch and is committed by the next one. A failure in
    // either makes run_batch roll back both, so the column cannot exist without the renamed
    // category.
    auto added = run_batch(db, "BEGIN;\nALTER TABLE journal_entries ADD COLUMN event_code TEXT;");
    if (!added) {
      // A duplicate means another connection added the column after the probe, which needs no
      // warning.
      if (!is_duplicate_column(added.error()))
        log::warn(kTarget, "⚠️ sessions.db : ajout de la colonne journal_entries.event_code non appliqué : {}",
                  added.error());
    } else {
      auto updated = run_batch(db, "UPDATE journal_entries SET category = 'library' WHERE category = 'config';\nCOMMIT;");
      if (!updated) return stop("❌ Erreur migration catégories journal: ", updated.error());
    }
  } else if (!has_event_code) {
    log::warn(kTarget, "⚠️ sessions.db : ajout de la colonne journal_entries.event_code non appliqué : {}",
              has_event_code.error());
  }

  auto has_params = probe_table_has_column(db, "journal_entries", "params");
  // A failed probe also leads to the ALTER: if the column exists after all, the duplicate error is
  // silent.
  if (!has_params || !*has_params)
    (void)add_column_or_warn(db, "ALTER TABLE journal_entries ADD COLUMN params TEXT;", "journal_entries.params");

  auto has_user = probe_has_column(db, "journal_entries", "user_id");
  // Stricter than the two columns before: without user_id entries cannot be told apart by account,
  // so a failure here ends the open.
  if (!has_user) return fail(has_user.error());
  if (!*has_user) {
    // Entries older than the column have no known owner and are deleted. Sharing one transaction
    // makes the column the sign that the deletion is done; a later open finds user_id and keeps
    // the journal.
    if (auto r = run_batch(db,
                           "BEGIN;\nALTER TABLE journal_entries ADD COLUMN user_id TEXT;\nDELETE FROM journal_entries;\n"
                           "COMMIT;");
        !r)
      return stop("❌ Erreur cloisonnement du journal par compte: ", r.error());
  }

  bool has_v2 = false;
  try {
    auto st = db.prepare("SELECT 1 FROM sqlite_master WHERE type='index' AND name='idx_journal_unique_event_v2'");
    has_v2 = st.step();
  } catch (const std::exception&) {
    // An unreadable answer counts as "no index". The batch below can be repeated, as it drops with
    // IF EXISTS, creates with IF NOT EXISTS and removes nothing but duplicates.
    has_v2 = false;
  }
  if (!has_v2) {
    const std::string key(kJournalEventKey);
    // Duplicates must go first, or the unique index could not be created. Of three entries with
    // the same key and ids 3, 7 and 9, the one with id 3 stays. The old index is dropped in the
    // same transaction, so a failure brings it back along with the deleted rows.
    if (auto r = run_batch(db, "BEGIN;\nDROP INDEX IF EXISTS idx_journal_unique_event;\n"
                               "DELETE FROM journal_entries WHERE id NOT IN (SELECT MIN(id) FROM journal_entries GROUP BY " +
                                   key +
                                   ");\n"
                                   "CREATE UNIQUE INDEX IF NOT EXISTS idx_journal_unique_event_v2 ON journal_entries(" +
                                   key + ");\nCOMMIT;");
        !r)
      return stop("❌ Erreur dédoublonnage journal: ", r.error());
  }
  // Placed after the journal steps for two reasons: the insert needs all nine columns and the
  // unique index that drops repeats, and entries moved in before the user_id step would be deleted
  // by it.
  move_pending_journal(db, path, env.timings);

  auto has_cause = probe_has_column(db, "sessions", "end_cause");
  if (!has_cause) return fail(has_cause.error());
  // probe_has_column answers false for a missing table as well as a missing column, hence the
  // second probe before the ALTER.
  if (!*has_cause) {
    // The bot may not have created its table yet: nothing to add then.
    auto has_sessions = probe_table_exists(db, "sessions");
    if (has_sessions && *has_sessions)
      (void)add_column_or_warn(db, "ALTER TABLE sessions ADD COLUMN end_cause TEXT;", "sessions.end_cause");
  }
  add_session_id_indexes(db);
  return {};
}

// SQLite answers index 0 for a name the statement does not contain, and such a name is skipped. A
// name used several times, such as :ended_at, is one parameter and needs one bind.
template <class Bind>
void bind_named(sql::Statement& st, const char* name, const Bind& value) {
  const int index = sqlite3_bind_parameter_index(st.handle(), name);
  if (index > 0) st.bind(index, value);
}

void bind_filter(sql::Statement& st, const SelectorFilter& filter) {
  for (const auto& [name, value] : filter.params) bind_named(st, name.c_str(), value);
}

// Errors arrive here as text, often behind a prefix such as "❌ Erreur clôture des sessions: ", so
// SQLite's two lock messages are searched for anywhere in it.
bool is_locked_error(const std::string& text) {
  return text.find("database is locked") != std::string::npos ||
         text.find("database table is locked") != std::string::npos;
}

// A missing file answers 0, since there is no run to change. The second attempt runs `once` whole,
// opening the file and repeating the schema steps, and its result is final even if the database is
// still locked.
template <class Once>
Result<std::int64_t> with_one_retry(const stdfs::path& path, const SessionsDbEnv& env, Once once) {
  if (!file_present(path)) return std::int64_t{0};
  auto first = once();
  if (first || !is_locked_error(first.error())) return first;
  clock_of(env).sleep_for(env.timings.sessions_close_retry);
  return once();
}

// Local time with milliseconds and no zone suffix.
constexpr std::string_view kNow = "strftime('%Y-%m-%dT%H:%M:%f', 'now', 'localtime')";
// A run started at 10:00:00 with duration_s 90 gives '+90 seconds' and so 10:01:30.000. A duration
// that is text, NULL or not above zero counts as 0, which gives the start itself. A started_at
// that SQLite cannot read as a time gives NULL, and the COALESCE built around this expression
// moves on to kNow.
constexpr std::string_view kLastKnown =
    "strftime('%Y-%m-%dT%H:%M:%f', started_at, '+' || (CASE WHEN typeof(duration_s) IN ('integer', 'real') AND "
    "duration_s > 0 THEN duration_s ELSE 0 END) || ' seconds')";

}  // namespace

// ---- Openers ----

std::string journal_table_sql(std::string_view extra_columns) {
  // extra_columns is inserted directly after "session_id TEXT", so it must be empty or begin with
  // a comma, as in ",\n    params TEXT".
  return "CREATE TABLE IF NOT EXISTS journal_entries (\n"
         "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "    timestamp INTEGER NOT NULL,\n"
         "    category TEXT NOT NULL,\n"
         "    severity TEXT NOT NULL,\n"
         "    message TEXT NOT NULL,\n"
         "    detail TEXT,\n"
         "    session_id TEXT" +
         std::string(extra_columns) +
         "\n);\n"
         "CREATE INDEX IF NOT EXISTS idx_journal_session_timestamp ON journal_entries(session_id, timestamp DESC);\n"
         "CREATE INDEX IF NOT EXISTS idx_journal_timestamp ON journal_entries(timestamp DESC);";
}

Result<sql::Database> open_sessions_db_readonly(const stdfs::path& path, const SessionsDbEnv& env) {
  // Only a missing file is "not found"; a file whose metadata cannot be read is an open error.
  std::error_code ec;
  const auto st = stdfs::status(path, ec);
  const bool missing = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
                       (!ec && st.type() == stdfs::file_type::not_found);
  if (missing) return fail("sessions.db not found");
  if (ec) return fail(std::string("❌ Erreur connexion sessions.db: ") + ec.message());
  try {
    // Every reader uses its connection on one thread at a time.
    return sql::Database::open(path, {sql::OpenMode::ReadOnly, env.timings.connection_busy_timeout, false, true});
  } catch (const sql::Error& e) {
    return fail(std::string("❌ Erreur connexion sessions.db: ") + e.what());
  }
}

Result<sql::Database> open_sessions_db_rw(const stdfs::path& path, const SessionsDbEnv& env) {
  if (!file_present(path)) return fail("sessions.db not found");
  std::optional<sql::Database> db;
  try {
    db.emplace(sql::Database::open(path, {sql::OpenMode::ReadWrite, env.timings.connection_busy_timeout, false}));
  } catch (const sql::Error& e) {
    return fail(std::string("❌ Erreur connexion sessions.db (rw): ") + e.what());
  }
  // A failed schema step closes the connection on return, so a caller does not get a database
  // whose required steps are incomplete.
  if (auto r = bring_up_to_date(*db, path, env); !r) return fail(r.error());
  return std::move(*db);
}

Result<bool> session_combat_loot_needs_set_aside(sql::Database& db) {
  try {
    // Column 1 of table_info is the column's name. A missing table gives no rows, so both flags
    // stay false and the answer is false; a table with combat_id also answers false, whether or
    // not it has session_id. True is left for the layout that has session_id alone.
    auto st = db.prepare("PRAGMA table_info(session_combat_loot)");
    bool session_id = false, combat_id = false;
    while (st.step()) {
      const std::string name = st.get_text(1);
      session_id = session_id || name == "session_id";
      combat_id = combat_id || name == "combat_id";
    }
    return session_id && !combat_id;
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur lecture du schéma de session_combat_loot: ") + e.what());
  }
}

// ---- Runs left open ----

std::string_view end_cause_text(BotEndCause cause) {
  // These words are stored in sessions.end_cause, so changing one leaves rows already written with
  // the former word. Without a default label, compilers can warn when a new cause has no case.
  switch (cause) {
    case BotEndCause::StoppedForcibly: return "stopped_forcibly";
    case BotEndCause::BotCrashed: return "bot_crashed";
    case BotEndCause::BotError: return "bot_error";
    case BotEndCause::BotStoppedExternally: return "bot_stopped_externally";
    case BotEndCause::BotEndedUnfinalized: return "bot_ended_unfinalized";
    case BotEndCause::AppClosed: return "app_closed";
    case BotEndCause::AppStoppedUnexpectedly: return "app_stopped_unexpectedly";
  }
  // Reached only by a value outside the enumeration.
  return "bot_error";
}

// The fragment goes into a larger WHERE clause after an AND, while the values travel separately as
// named parameters. Its names must differ from :ended_at and :cause, which the closing statement
// uses for itself.
SelectorFilter session_selector_filter(const SessionSelector& selector) {
  struct Visit {
    SelectorFilter operator()(const SelectId& s) const { return {"id = :id", {{":id", s.id}}}; }
    // A null spare makes the condition true for each run; otherwise the run with that id is left
    // out.
    SelectorFilter operator()(const SelectAllExcept& s) const {
      return {"(:spare IS NULL OR id != :spare)", {{":spare", s.spare}}};
    }
    // julianday compares points in time rather than text, and a started_at it cannot read gives
    // NULL, so that run is not selected. A run without an owner matches any user, and a null user
    // matches runs of any owner.
    SelectorFilter operator()(const SelectSince& s) const {
      return {"julianday(started_at) >= julianday(:after)\n" + std::string(13, ' ') +
                  "AND (user_id = :user OR user_id IS NULL OR :user IS NULL)",
              {{":after", s.after}, {":user", s.user_id}}};
    }
  };
  return std::visit(Visit{}, selector);
}

Result<std::int64_t> close_running_sessions_once(const stdfs::path& path, const SessionSelector& selector,
                                                 BotEndCause cause, const std::optional<std::string>& ended_at,
                                                 const SessionsDbEnv& env) {
  auto db = open_sessions_db_rw(path, env);
  if (!db) return fail(db.error());
  // Naming a column that does not exist would make the whole UPDATE fail to prepare, so the two
  // probes decide which form of the statement is built.
  auto has_last_active = probe_has_column(*db, "sessions", "last_active_at");
  if (!has_last_active) return fail(has_last_active.error());
  auto has_cause = probe_has_column(*db, "sessions", "end_cause");
  if (!has_cause) return fail(has_cause.error());

  // Without an end time or a valid last sign of life, the run's last known time: its start plus
  // the duration it recorded (never the current time, which may be months later); the current
  // time only when the start itself is not a date-time.
  const std::string now = "COALESCE(" + std::string(kLastKnown) + ", " + std::string(kNow) + ")";
  // With last_active_at 10:20, an ended_at of 10:30 is taken, but an ended_at of 10:10 gives way
  // to 10:20, because the run still showed life then. Without ended_at the result is 10:20, and
  // with neither it is the start plus the recorded duration.
  const std::string end_candidate =
      *has_last_active
          ? "CASE WHEN :ended_at IS NOT NULL AND (julianday(last_active_at) IS NULL OR julianday(:ended_at) >= "
            "julianday(last_active_at)) THEN :ended_at WHEN julianday(last_active_at) IS NOT NULL THEN last_active_at "
            "ELSE " + now + " END"
          : "COALESCE(:ended_at, " + now + ")";
  // An end before the start is replaced by the start, which makes the duration 0 rather than
  // negative.
  const std::string end = "CASE WHEN julianday(" + end_candidate + ") < julianday(started_at) THEN started_at ELSE " +
                          end_candidate + " END";
  const auto filter = session_selector_filter(selector);
  // SQLite computes the right-hand sides of SET from the row's old values. The duration therefore
  // repeats the whole end expression instead of naming ended_at, and the old duration_s is still
  // readable inside it. julianday counts days, so a start of 10:00:00 and an end of 10:01:30 give
  // about 90 after the factor 86400. Only running rows are touched, so a repeated call leaves the
  // runs closed before as they are.
  const std::string sql = "UPDATE sessions SET status = 'aborted', " +
                          std::string(*has_cause ? "end_cause = :cause, " : "") + "ended_at = " + end +
                          ", duration_s = MAX(0.0, (julianday(" + end + ") - julianday(started_at)) * 86400)" +
                          " WHERE status = 'running' AND " + filter.fragment;
  try {
    auto st = db->prepare(sql);
    bind_named(st, ":ended_at", ended_at);
    if (*has_cause) bind_named(st, ":cause", end_cause_text(cause));
    bind_filter(st, filter);
    return st.run();
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur clôture des sessions: ") + e.what());
  }
}

Result<std::int64_t> close_running_sessions(const stdfs::path& path, const SessionSelector& selector,
                                            BotEndCause cause, const std::optional<std::string>& ended_at,
                                            const SessionsDbEnv& env) {
  return with_one_retry(path, env, [&] { return close_running_sessions_once(path, selector, cause, ended_at, env); });
}

Result<std::int64_t> tag_aborted_sessions_once(const stdfs::path& path, const SessionSelector& selector,
                                               BotEndCause cause, const SessionsDbEnv& env) {
  auto db = open_sessions_db_rw(path, env);
  if (!db) return fail(db.error());
  // Tagging by exclusion would give one cause to nearly every aborted run that has none, however
  // old, so this selector changes nothing. The file has been opened by then, so the schema steps
  // have run.
  if (std::holds_alternative<SelectAllExcept>(selector)) return std::int64_t{0};
  auto has_cause = probe_has_column(*db, "sessions", "end_cause");
  if (!has_cause) return fail(has_cause.error());
  if (!*has_cause) return std::int64_t{0};
  const auto filter = session_selector_filter(selector);
  try {
    // The IS NULL test lets the first recorded cause stand; tagging again does not replace it.
    auto st = db->prepare("UPDATE sessions SET end_cause = :cause WHERE status = 'aborted' AND end_cause IS NULL AND " +
                          filter.fragment);
    bind_named(st, ":cause", end_cause_text(cause));
    bind_filter(st, filter);
    return st.run();
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur écriture de end_cause: ") + e.what());
  }
}

Result<std::int64_t> tag_aborted_sessions(const stdfs::path& path, const SessionSelector& selector, BotEndCause cause,
                                          const SessionsDbEnv& env) {
  return with_one_retry(path, env, [&] { return tag_aborted_sessions_once(path, selector, cause, env); });
}

Result<std::int64_t> clear_session_end_cause(const stdfs::path& path, std::string_view session_id, bool only_running,
                                             const SessionsDbEnv& env) {
  // No retry wrapper here: a locked database or a missing file comes back as an error at once,
  // where closing and tagging answer 0 for a missing file.
  auto db = open_sessions_db_rw(path, env);
  if (!db) return fail(db.error());
  auto has_cause = probe_has_column(*db, "sessions", "end_cause");
  if (!has_cause) return fail(has_cause.error());
  if (!*has_cause) return std::int64_t{0};
  try {
    // With only_running, a run that has already been closed keeps its cause.
    auto st = db->prepare(std::string("UPDATE sessions SET end_cause = NULL WHERE id = ?1") +
                          (only_running ? " AND status = 'running'" : ""));
    st.bind(1, session_id);
    return st.run();
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur effacement de end_cause: ") + e.what());
  }
}

Result<std::int64_t> write_session_last_active_at(const stdfs::path& path, std::string_view session_id,
                                                  std::string_view time_text, const SessionsDbEnv& env) {
  auto db = open_sessions_db_rw(path, env);
  if (!db) return fail(db.error());
  try {
    // The recorded time only moves forward: with 10:20 stored, a late write of 10:15 matches no
    // row. Closed runs are left alone, because their end has been settled. ?1 appears twice but is
    // bound once.
    auto st = db->prepare(
        "UPDATE sessions SET last_active_at = ?1 WHERE id = ?2 AND status = 'running' AND "
        "(last_active_at IS NULL OR julianday(?1) > julianday(last_active_at))");
    st.bind(1, time_text).bind(2, session_id);
    return st.run();
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur écriture last_active_at: ") + e.what());
  }
}

Result<void> claim_unowned_sessions(const stdfs::path& path, std::string_view user_id, const SessionsDbEnv& env) {
  auto db = open_sessions_db_rw(path, env);
  if (!db) return fail(db.error());
  auto has_sessions = probe_table_exists(*db, "sessions");
  if (!has_sessions) return fail(has_sessions.error());
  // Without the bot's table there is nothing to claim, which counts as success.
  if (!*has_sessions) return {};
  auto has_owner = probe_table_has_column(*db, "sessions", "user_id");
  if (!has_owner) return fail(has_owner.error());
  // The new column is NULL in the existing rows, so the UPDATE below then claims them all for this
  // user. If the column cannot be added, the claim fails here rather than in a statement that
  // names it.
  if (!*has_owner &&
      !add_column_or_warn(*db, "ALTER TABLE sessions ADD COLUMN user_id TEXT DEFAULT NULL", "sessions.user_id"))
    return fail("❌ colonne sessions.user_id absente");
  try {
    // Rows that already have an owner are left out, so a claim by a second account cannot take
    // over the runs of the first.
    auto st = db->prepare("UPDATE sessions SET user_id = ?1 WHERE user_id IS NULL");
    st.bind(1, user_id);
    st.run();
    return {};
  } catch (const std::exception& e) {
    return fail(std::string("❌ Revendication des sessions: ") + e.what());
  }
}

}  // namespace pm::data
