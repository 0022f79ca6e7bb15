#pragma once
// What every statistics reader over sessions.db shares: the per-call connection, the account
// scoping, the schema probes with their fallbacks, the shared SQL builders, and one list reader
// with the error texts and the row rule of the statistics commands.
//
// SQL is only ever assembled from fixed fragments of this code; every value travels as a bound
// parameter (?N), never in the statement text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/fs/beneath.hpp"
#include "core/json/text_writer.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/reader_pool.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"

namespace pm::stats {

// Timings of the connections and a hook run on every new connection (tests install an
// authorizer or a failing function there).
struct StatsEnv {
  time::Timings timings = time::Timings::defaults();
  std::function<void(sql::Database&)> on_connection;
  time::Clock* clock = nullptr;  // "now" of the writers; the system clock when null
  fs::BeneathOps fs_ops = fs::BeneathOps::system();  // run folders: session.log, removal
};

// One statistics call: where sessions.db is, the account read once for the call.
struct StatsCall {
  std::filesystem::path sessions_db;
  std::optional<std::string> user_id;  // none: nobody signed in
  StatsEnv env;
  // Warm read-only connections kept between calls; none: a new connection per call. A call
  // with an `on_connection` hook always gets a new connection.
  std::shared_ptr<sql::ReaderPool> readers = nullptr;
};

// The read-only connection of a reader, warm from the call's pool when it has one. None when
// sessions.db does not exist (the caller answers its empty value); an error text when it exists
// but cannot be opened.
Result<std::optional<sql::Reader>> open_reader(const StatsCall& call);

// Opens the read-write connection of a writer (the application's tables brought up to date by
// the open); the opener's error text otherwise.
Result<sql::Database> open_writer(const StatsCall& call);

// ---- Parameters ----

using Param = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Params = std::vector<Param>;

// "?1, ?2, …, ?n" for the first n parameters.
std::string placeholders(std::size_t n);
// The ids as text parameters, in order.
Params text_params(const std::vector<std::string>& ids);
// The parameter for the account: its id, or NULL when nobody is signed in.
Param account_param(const std::optional<std::string>& user_id);

// ---- Probes ----

// Whether `probe_sql` prepares (it is never stepped). Only SQLite's "no such table" or "no such
// column" for a name the probe itself names means absent; any other failure is answered with
// SQLite's message (the caller prefixes it with the text of the statement the probe serves).
Result<bool> probe_columns(sql::Database& db, std::string_view probe_sql);

// Whether sessions has its owner column.
Result<bool> sessions_has_owner(sql::Database& db);

// The owner condition for column C and number N: signed-in account or unowned runs. Without the
// owner column every run is unowned: "(?N IS NOT NULL)", same number and binding.
std::string account_filter(std::string_view column, int number, bool owner_column = true);

// Adds sessions.user_id on a read-write connection; only "duplicate column name" is silent,
// any other failure is logged. Read-only connections never call it.
void ensure_sessions_user_id(sql::Database& db);

// ---- Shared builders ----

struct CombatTables {
  bool combats = false;  // session_combats usable
  bool loot = false;     // session_combats and session_combat_loot both usable
};
Result<CombatTables> combat_tables_available(sql::Database& db);
Result<std::string> session_experience_expr(sql::Database& db, bool combat_table);
Result<std::string> harvest_quantity_expr(sql::Database& db, std::string_view quantity, std::string_view count,
                                          std::string_view session);

// The most runs one list-of-runs command answers for (blocks, activity, combats, dungeons,
// hunts, dungeon figures): its answer grows with every run, so a caller asks page by page.
inline constexpr std::size_t kMaxRunsPerCall = 1000;
// "❌ Trop de sessions demandées : <n> (au plus 1000 par appel)" past kMaxRunsPerCall.
Result<void> check_run_count(std::size_t count);

// The ids of `ids` the account may see, in the database's order, each once. Errors:
// "❌ Erreur filtrage sessions: …" (prepare, probe) and "❌ Erreur lecture filtrage sessions: …".
Result<std::vector<std::string>> account_session_ids(sql::Database& db, const std::optional<std::string>& user_id,
                                                     const std::vector<std::string>& ids);

// ---- Reading ----

// Row readers by reading class. A value outside its class throws sql::ColumnError, which makes
// the row unreadable.
class Row {
 public:
  explicit Row(const sql::Statement& st) : st_(st) {}
  std::string text(int i) const { return st_.get_text(i); }
  std::optional<std::string> opt_text(int i) const { return st_.get_optional_text(i); }
  // As text, without a copy: valid until the next row.
  std::string_view text_view(int i) const { return st_.get_text_view(i); }
  std::optional<std::string_view> opt_text_view(int i) const { return st_.get_optional_text_view(i); }
  std::int64_t integer(int i) const { return st_.get_int64(i); }
  std::optional<std::int64_t> opt_integer(int i) const { return st_.get_optional_int64(i); }
  double number(int i) const { return st_.get_double(i); }
  std::optional<double> opt_number(int i) const { return st_.get_optional_double(i); }
  bool flag(int i) const { return st_.get_int64(i) != 0; }
  std::optional<bool> opt_flag(int i) const {
    auto v = st_.get_optional_int64(i);
    return v ? std::optional<bool>(*v != 0) : std::nullopt;
  }
  bool is_null(int i) const { return st_.is_null(i); }
  // BLOB storage only (a TEXT value is refused).
  sql::Blob blob_only(int i) const;

 private:
  const sql::Statement& st_;
};

// JSON helpers for optional values.
json::Value to_json(const std::optional<std::string>& v);
json::Value to_json(const std::optional<std::int64_t>& v);
json::Value to_json(const std::optional<double>& v);
json::Value to_json(const std::optional<bool>& v);

// Prepares `sql` ("❌ Erreur requête <what>: …"), binds `params` and steps through the rows
// ("❌ Erreur lecture <what>: …" for binding, starting or any later step). `on_row` reads one
// row; a row it cannot read (sql::ColumnError) is left out.
// With `unreadable_fails`, a row that cannot be read fails the whole list with the read text.
Result<void> read_rows(sql::Database& db, const std::string& sql, const Params& params, std::string_view what,
                       const std::function<void(const Row&)>& on_row, bool unreadable_fails = false);

// As read_rows, with the caller's own texts for a failed preparation and a failed read.
struct ErrorTexts {
  std::string prepare;  // prefix for a failed preparation
  std::string read;     // prefix for binding, stepping or an unreadable value
};
ErrorTexts texts_for(std::string_view what);
Result<void> read_rows(sql::Database& db, const std::string& sql, const Params& params, const ErrorTexts& texts,
                       const std::function<void(const Row&)>& on_row, bool unreadable_fails = false);

// As read_rows, each row written into `out` by `write`; a row it cannot read is taken back out
// of the text (or fails the list, with `unreadable_fails`).
using RowWriter = std::function<void(const Row&, json::TextWriter&)>;
Result<void> write_rows(sql::Database& db, const std::string& sql, const Params& params, std::string_view what,
                        json::TextWriter& out, const RowWriter& write, bool unreadable_fails = false);

// One row of one value, read strictly: any failure (prepare, bind, step, value) answers
// `prefix` + message. No row is an error too.
Result<std::int64_t> read_single_integer(sql::Database& db, const std::string& sql, const Params& params,
                                         std::string_view prefix);

// Binds `params` to ?1… in order; a count that differs from the statement's throws sql::Error.
void bind_params(sql::Statement& st, const Params& params);
// Prepares and binds; throws sql::Error.
sql::Statement prepare_bound(sql::Database& db, const std::string& sql, const Params& params);

// "❌ Erreur requête <what>: " + text, for a probe that failed for another reason than absence.
inline Failure query_error(std::string_view what, const std::string& message) {
  return fail("❌ Erreur requête " + std::string(what) + ": " + message);
}

}  // namespace pm::stats

// Binds `var` to the value of a probe or builder; a failure answers "❌ Erreur requête <what>: …".
#define PM_STATS_PROBE(var, expr, what)                                     \
  auto var##_result = (expr);                                               \
  if (!var##_result) return ::pm::stats::query_error(what, var##_result.error()); \
  auto var = std::move(*var##_result)
