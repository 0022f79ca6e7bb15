/*
 * Opens sessions.db, probes which tables and columns it has, builds the SQL fragments that depend
 * on the answers, and turns rows into results. A reader starts with open_reader, runs its probes,
 * assembles a statement around the account_filter condition, then hands it with its parameters to
 * read_rows or write_rows. SQLite errors thrown below that point come back as failed Results with
 * a French prefix. The numbering is shared by hand between the builders and the callers: ?N is
 * bound to element N-1 of Params, so statement text and parameter order must change together.
 */
#include "stats/frame.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cctype>

#include "core/log/log.hpp"
#include "data/sessions_db.hpp"

namespace pm::stats {

namespace {

// open_reader compares this with the opener's error by exact text. If the two wordings drift
// apart, a missing database is answered as an error instead of an empty value.
constexpr std::string_view kNotFound = "sessions.db not found";

// The cast matters: std::isalnum is undefined for negative values, which bytes above 127 become
// where char is signed.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `name` stands in `sql` as a whole word (without regard to case).
bool names(std::string_view sql, std::string_view name) {
  // An empty name would otherwise match between any two neighbouring non-word characters, such as
  // a comma and the space after it.
  if (name.empty()) return false;
  // Written as a sum so that a name longer than the text gives no iterations; subtracting the
  // unsigned sizes would wrap round.
  for (std::size_t at = 0; at + name.size() <= sql.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(sql[at + k])) == std::tolower(static_cast<unsigned char>(name[k]));
    if (!same) continue;
    // Both neighbours must be non-word characters. Looking for "id" in "SELECT session_id" finds
    // the letters, but the underscore before them rejects the match.
    const bool left = at == 0 || !word_char(sql[at - 1]);
    const bool right = at + name.size() == sql.size() || !word_char(sql[at + name.size()]);
    if (left && right) return true;
  }
  return false;
}

// "no such table: main.t" / "no such column: c.x" about a name of the probe.
bool absent_in_probe(std::string_view message, std::string_view probe_sql) {
  for (std::string_view head : {"no such table: ", "no such column: "}) {
    if (!message.starts_with(head)) continue;
    std::string_view name = message.substr(head.size());
    // Keeps what follows the last dot: "main.session_hunts" becomes "session_hunts", the form in
    // which the probe writes it.
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
    // A missing name that the probe does not mention, for instance one used inside a view it
    // reads, is not absence; probe_columns then reports it as an error.
    return names(probe_sql, name);
  }
  return false;
}

}  // namespace

Result<std::optional<sql::Reader>> open_reader(const StatsCall& call) {
  data::SessionsDbEnv env;
  env.timings = call.env.timings;
  auto open = [&]() -> Result<sql::Database> {
    auto db = data::open_sessions_db_readonly(call.sessions_db, env);
    if (db && call.env.on_connection) call.env.on_connection(*db);
    return db;
  };
  // Separates the three outcomes: a reader, a success holding nothing when the file is missing,
  // and a failure for any other error.
  auto answer = [](Result<sql::Reader> reader) -> Result<std::optional<sql::Reader>> {
    if (reader) return std::optional<sql::Reader>(std::move(*reader));
    if (reader.error() == kNotFound) return std::optional<sql::Reader>{};
    return fail(reader.error());
  };
  // The hook has to run on the connection this call uses, and a pooled one may have been opened by
  // a call without it.
  if (!call.readers || call.env.on_connection) {
    auto db = open();
    if (!db) return answer(fail(db.error()));
    return answer(sql::Reader(std::move(*db)));
  }
  // The pool's callback hands back a bare Database with no place for an error text, so a failed
  // open is thrown through take() in this local type and caught below.
  struct OpenFailed {
    std::string text;
  };
  try {
    sql::Reader reader = call.readers->take(call.sessions_db, [&] {
      auto db = open();
      if (!db) throw OpenFailed{db.error()};
      return std::move(*db);
    });
    // A warm connection was opened with an earlier call's limits.
    sqlite3_busy_timeout(reader->handle(), static_cast<int>(env.timings.connection_busy_timeout.count()));
    return answer(std::move(reader));
  } catch (const OpenFailed& e) {
    return answer(fail(e.text));
  }
}

Result<sql::Database> open_writer(const StatsCall& call) {
  data::SessionsDbEnv env;
  env.timings = call.env.timings;
  env.clock = call.env.clock;
  auto db = data::open_sessions_db_rw(call.sessions_db, env);
  if (!db) return fail(db.error());
  if (call.env.on_connection) call.env.on_connection(*db);
  return std::move(*db);
}

// For n = 3 this gives "?1, ?2, ?3". The explicit numbers let a caller go on with ?4 for its next
// parameter; n = 0 gives an empty text.
std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t k = 1; k <= n; ++k) {
    if (k > 1) out += ", ";
    out += "?" + std::to_string(k);
  }
  return out;
}

Params text_params(const std::vector<std::string>& ids) {
  Params out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return out;
}

// A bound NULL makes the "IS NOT NULL" test of account_filter false, so with nobody signed in no
// row matches, not even an unowned one.
Param account_param(const std::optional<std::string>& user_id) {
  if (user_id) return *user_id;
  return nullptr;
}

Result<bool> probe_columns(sql::Database& db, std::string_view probe_sql) {
  sqlite3_stmt* stmt = nullptr;
  // Preparing resolves the table and column names, so a missing one shows up here without a row
  // being read.
  const int rc = sqlite3_prepare_v2(db.handle(), probe_sql.data(), static_cast<int>(probe_sql.size()), &stmt, nullptr);
  // After a failed prepare stmt is null and finalizing it does nothing, so sqlite3_errmsg below
  // still returns the message of the prepare.
  sqlite3_finalize(stmt);
  if (rc == SQLITE_OK) return true;
  const std::string message = sqlite3_errmsg(db.handle());
  if (absent_in_probe(message, probe_sql)) return false;
  return fail(message);
}

Result<bool> sessions_has_owner(sql::Database& db) {
  return probe_columns(db, "SELECT user_id FROM sessions LIMIT 0");
}

std::string account_filter(std::string_view column, int number, bool owner_column) {
  const std::string n = std::to_string(number);
  // The parameter stays in the text although no column is compared: bind_params refuses a count
  // that differs, and callers pass the account either way.
  if (!owner_column) return "(?" + n + " IS NOT NULL)";
  // With "s.user_id" and 2 this gives "(?2 IS NOT NULL AND (s.user_id = ?2 OR s.user_id IS
  // NULL))". The parentheses keep the OR from escaping when callers join it with AND.
  return "(?" + n + " IS NOT NULL AND (" + std::string(column) + " = ?" + n + " OR " + std::string(column) +
         " IS NULL))";
}

void ensure_sessions_user_id(sql::Database& db) {
  try {
    db.exec("ALTER TABLE sessions ADD COLUMN user_id TEXT DEFAULT NULL");
  } catch (const sql::Error& e) {
    const std::string_view message = e.what();
    if (message.find("duplicate column name") == std::string_view::npos)
      log::warn(data::kSessionsDbLogTarget, "⚠️ sessions.db : ajout de la colonne sessions.user_id non appliqué : {}",
                message);
  }
}

Result<CombatTables> combat_tables_available(sql::Database& db) {
  CombatTables out;
  auto combats = probe_columns(db,
                               "SELECT session_id, started_at, kamas_gained, experience_gained, outcome, abandoned\n"
                               "FROM session_combats LIMIT 0");
  if (!combats) return fail(combats.error());
  out.combats = *combats;
  // Loot stays false without combats, because loot reaches its run only by joining
  // session_combats.
  if (!out.combats) return out;
  auto loot = probe_columns(db, "SELECT combat_id, item_id, quantity, kamas FROM session_combat_loot LIMIT 0");
  if (!loot) return fail(loot.error());
  out.loot = *loot;
  return out;
}

// The fragment names sessions.id, so the enclosing query must read sessions without an alias. Each
// table is summed in its own sub-select, so combats and hunts do not multiply each other: combats
// of 100 and 50 with a bonus of 30 give 180. COALESCE is needed because NULL plus a number is
// NULL.
Result<std::string> session_experience_expr(sql::Database& db, bool combat_table) {
  const std::string combat =
      combat_table ? "COALESCE((SELECT SUM(c.experience_gained) FROM session_combats c WHERE c.session_id = sessions.id), 0)"
                   : "0";
  auto bonus = probe_columns(db, "SELECT session_id, bonus_experience FROM session_hunts LIMIT 0");
  if (!bonus) return fail(bonus.error());
  const std::string hunt =
      *bonus ? "COALESCE((SELECT SUM(h.bonus_experience) FROM session_hunts h WHERE h.session_id = sessions.id), 0)" : "0";
  return "(" + combat + " + " + hunt + ")";
}

Result<std::string> harvest_quantity_expr(sql::Database& db, std::string_view quantity, std::string_view count,
                                          std::string_view session) {
  auto has_quantity = probe_columns(db, "SELECT quantity FROM session_harvests LIMIT 0");
  if (!has_quantity) return fail(has_quantity.error());
  if (!*has_quantity) return "COALESCE(" + std::string(count) + ", 0)";
  constexpr std::string_view kBlocks =
      "SELECT nb.session_id FROM session_block_harvests nh JOIN session_blocks nb ON nb.id = nh.block_id WHERE "
      "nh.quantity > 0";
  auto blocks = probe_columns(db, std::string(kBlocks) + " LIMIT 0");
  if (!blocks) return fail(blocks.error());
  // The choice between quantity and count is made per run, not per row. Rows with quantity 5 and
  // NULL, each with count 1, total 5, since one positive quantity switches the whole run; if
  // neither had a quantity they would total 2.
  std::string recorded = "SELECT session_id FROM session_harvests WHERE quantity > 0";
  // A positive quantity in a run's blocks also marks the run as recorded, even when its own
  // harvest rows hold none.
  if (*blocks) recorded += " UNION " + std::string(kBlocks);
  return "(CASE WHEN " + std::string(session) + " IN (" + recorded + ") THEN COALESCE(" + std::string(quantity) +
         ", 0) ELSE COALESCE(" + std::string(count) + ", 0) END)";
}

Result<void> check_run_count(std::size_t count) {
  // The limit itself is accepted: 1000 runs pass, 1001 fail.
  if (count <= kMaxRunsPerCall) return {};
  return fail(fmt::format("❌ Trop de sessions demandées : {} (au plus {} par appel)", count, kMaxRunsPerCall));
}

Result<std::vector<std::string>> account_session_ids(sql::Database& db, const std::optional<std::string>& user_id,
                                                     const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  if (ids.empty()) return kept;
  auto owner = sessions_has_owner(db);
  if (!owner) return fail("❌ Erreur filtrage sessions: " + owner.error());
  const int n = static_cast<int>(ids.size());
  // The ids take ?1 to ?n and the account ?n+1, so with three ids the account is ?4 and has to be
  // pushed last.
  const std::string sql = "SELECT id FROM sessions WHERE id IN (" + placeholders(ids.size()) + ") AND " +
                          account_filter("user_id", n + 1, *owner);
  Params params = text_params(ids);
  params.push_back(account_param(user_id));
  auto read = read_rows(db, sql, params, "filtrage sessions", [&](const Row& row) { kept.push_back(row.text(0)); });
  if (!read) {
    // The preparation failure has its own wording here.
    const std::string_view head = "❌ Erreur requête filtrage sessions: ";
    if (read.error().starts_with(head)) return fail("❌ Erreur filtrage sessions: " + read.error().substr(head.size()));
    return fail(read.error());
  }
  return kept;
}

sql::Blob Row::blob_only(int i) const {
  // The storage type is checked before reading, so NULL is refused as well as text and numbers.
  const auto t = st_.column_type(i);
  if (t != sql::ColumnType::Blob)
    throw sql::ColumnError(fmt::format("Invalid column type {} at index: {}, name: {}", sql::column_type_name(t), i,
                                       st_.column_name(i)));
  return st_.get_blob(i);
}

json::Value to_json(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }
json::Value to_json(const std::optional<std::int64_t>& v) { return v ? json::Value(*v) : json::Value(nullptr); }
json::Value to_json(const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(nullptr); }
json::Value to_json(const std::optional<bool>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

ErrorTexts texts_for(std::string_view what) {
  return {"❌ Erreur requête " + std::string(what) + ": ", "❌ Erreur lecture " + std::string(what) + ": "};
}

void bind_params(sql::Statement& st, const Params& params) {
  const int expected = sqlite3_bind_parameter_count(st.handle());
  // SQLite treats an unbound parameter as NULL without complaint, so a short list would silently
  // change the result. The count is the highest number used: a ?2 written twice still needs one
  // value.
  if (expected != static_cast<int>(params.size()))
    throw sql::Error(SQLITE_RANGE,
                     fmt::format("wrong number of parameters: the statement has {}, {} given", expected, params.size()));
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    std::visit([&](const auto& v) { st.bind(index, v); }, params[i]);
  }
}
sql::Statement prepare_bound(sql::Database& db
, const std::string& sql, const Params& params) {
  auto st = db.prepare(sql);
  bind_params(st, params);
  return st;
}

Result<void> read_rows(sql::Database& db, const std::string& sql, const Params& params, std::string_view what,
                       const std::function<void(const Row&)>& on_row, bool unreadable_fails) {
  return read_rows(db, sql, params, texts_for(what), on_row, unreadable_fails);
}

Result<void> write_rows(sql::Database& db, const std::string& sql, const Params& params, std::string_view what,
                        json::TextWriter& out, const RowWriter& write, bool unreadable_fails) {
  return read_rows(
      db, sql, params, what,
      [&](const Row& row) {
        // Taken before each row, so a row that fails halfway leaves no fragment in the text. The
        // rethrow lets read_rows decide whether to skip it or fail.
        const auto mark = out.mark();
        try {
          write(row, out);
        } catch (...) {
          out.rewind(mark);
          throw;
        }
      },
      unreadable_fails);
}

Result<void> read_rows(sql::Database& db, const std::string& sql, const Params& params, const ErrorTexts& texts,
                       const std::function<void(const Row&)>& on_row, bool unreadable_fails) {
  // Held outside the first try so that a failed preparation gets its own prefix while the
  // statement lives on for the second.
  std::optional<sql::Statement> st;
  try {
    st.emplace(db.prepare(sql));
  } catch (const sql::Error& e) {
    return fail(texts.prepare + e.what());
  }
  try {
    bind_params(*st, params);
    // Row only refers to the statement, so this one object shows whichever row was stepped to
    // last.
    const Row row(*st);
    while (st->step()) {
      // Only ColumnError is handled per row. Another sql::Error thrown by on_row reaches the outer
      // catch and ends the list, though rows already handed over stay with the caller.
      try {
        on_row(row);
      } catch (const sql::ColumnError& e) {
        // An unreadable row is left out, or fails the list.
        if (unreadable_fails) return fail(texts.read + e.what());
      }
    }
  } catch (const sql::Error& e) {
    return fail(texts.read + e.what());
  }
  return {};
}

Result<std::int64_t> read_single_integer(sql::Database& db, const std::string& sql, const Params& params,
                                         std::string_view prefix) {
  try {
    auto st = prepare_bound(db, sql, params);
    // Only the first row is read; an empty result is a failure, not zero.
    if (!st.step()) return fail(std::string(prefix) + "no row");
    return st.get_int64(0);
  } catch (const std::exception& e) {
    return fail(std::string(prefix) + e.what());
  }
}

}  // namespace pm::stats
