// Harvested quantities and kamas values per resource type: of one run, and over the account's runs.
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

// Names no column, so it tests only for the table; a column missing from it surfaces in a later
// probe or when the statement is prepared.
constexpr std::string_view kTableProbe = "SELECT 1 FROM session_harvests LIMIT 0";
// The inner join drops harvest rows whose run is gone and gives the conditions access to the run's
// owner and source file. The text ends in WHERE, so a condition must follow.
constexpr std::string_view kJoin = "\nFROM session_harvests sh\nJOIN sessions s ON sh.session_id = s.id\nWHERE ";

// The WHERE conditions of both totals: the source file when given, then the account.
std::string totals_where(const StatsCall& call, const std::optional<std::string>& source_file, bool owner,
                         Params& params) {
  // The caller passes an empty Params, which is filled in step with the text: the "?1" of the
  // source file is right only if nothing was pushed before.
  std::string where;
  if (source_file) {
    params.emplace_back(*source_file);
    where = "s.source_file = ?1 AND ";
  }
  params.push_back(account_param(call.user_id));
  // The size after the push is the account's number: 2 with a source file, 1 without.
  return where + account_filter("s.user_id", static_cast<int>(params.size()), owner);
}

// Totals per type, one member per row in the statement's order.
Result<json::Value> read_totals(sql::Database& db, const std::string& sql, const Params& params, std::string_view what) {
  json::Value totals = json::Value::object();
  auto read = read_rows(db, sql, params, what, [&](const Row& r) {
    auto type = r.text(0);
    // Plain assignment is enough because both statements group by the lower-cased type, so a type
    // comes back once.
    totals[type] = r.integer(1);
  });
  if (!read) return fail(read.error());
  return totals;
}

}  // namespace

Result<json::Value> session_harvests(const StatsCall& call, const std::string& session_id) {
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  // A missing database, like a missing table below, means no harvests rather than an error.
  if (!*opened) return json::Value::object();
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "session harvests";
  PM_STATS_PROBE(present, probe_columns(db, kTableProbe), kWhat);
  if (!present) return json::Value::object();
  PM_STATS_PROBE(quantity, harvest_quantity_expr(db, "sh.quantity", "sh.count", "sh.session_id"), kWhat);
  PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);
  // Rows are read one by one without GROUP BY, and the summing is done in the callback below. The
  // session is ?1 and the account ?2, the order of the list given to read_rows.
  const std::string sql = "SELECT LOWER(sh.resource_type), " + quantity + std::string(kJoin) +
                          "sh.session_id = ?1 AND " + account_filter("s.user_id", 2, owner);
  // Rows whose types lower-case alike are added, as the totals add them in SQL.
  json::Value harvests = json::Value::object();
  auto read = read_rows(db, sql, {session_id, account_param(call.user_id)}, kWhat, [&](const Row& r) {
    auto type = r.text(0);
    const std::int64_t amount = r.integer(1);
    // Tested before the type is added, so a type with nothing positive gets no member at all.
    if (amount <= 0) return;
    // A type's first row starts from 0. Rows "Iron" with 3 and "IRON" with 4 both arrive as "iron"
    // and leave 7.
    std::int64_t sum = harvests.contains(type) ? harvests[type].get<std::int64_t>() : 0;
    // Signed overflow is undefined in C++, so the builtin detects it. The throw is a sql::Error
    // and not a ColumnError, which makes read_rows fail the whole list instead of skipping the
    // row; SQLite's own SUM over integers also fails on overflow.
    if (__builtin_add_overflow(sum, amount, &sum)) throw sql::Error(SQLITE_ERROR, "integer overflow");
    harvests[type] = sum;
  });
  if (!read) return fail(read.error());
  return harvests;
}

Result<json::Value> harvest_totals_by_resource(const StatsCall& call, const std::optional<std::string>& source_file) {
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return json::Value::object();
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "harvest totals";
  PM_STATS_PROBE(present, probe_columns(db, kTableProbe), kWhat);
  if (!present) return json::Value::object();
  PM_STATS_PROBE(quantity, harvest_quantity_expr(db, "sh.quantity", "sh.count", "sh.session_id"), kWhat);
  PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);
  Params params;
  const std::string where = totals_where(call, source_file, owner, params);
  // The quantity expression is evaluated per row inside SUM, so one total can mix both kinds of
  // run: 12 from a run with recorded quantities and 3 from a run that has only counts give 15.
  // HAVING can use the alias because SQLite allows it.
  const std::string sql = "SELECT LOWER(sh.resource_type), SUM(" + quantity + ") as total" + std::string(kJoin) +
                          where + "\nGROUP BY LOWER(sh.resource_type)\nHAVING total > 0\nORDER BY total DESC";
  return read_totals(db, sql, params, kWhat);
}

Result<json::Value> harvest_values_by_resource(const StatsCall& call, const std::optional<std::string>& source_file) {
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return json::Value::object();
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "harvest values";
  PM_STATS_PROBE(present, probe_columns(db, kTableProbe), kWhat);
  if (!present) return json::Value::object();
  // Probed apart from the table, so a database whose harvests have no kamas column answers an
  // empty object instead of failing at preparation.
  PM_STATS_PROBE(kamas, probe_columns(db, "SELECT kamas FROM session_harvests LIMIT 0"), kWhat);
  if (!kamas) return json::Value::object();
  PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);
  Params params;
  const std::string where = totals_where(call, source_file, owner, params);
  // Rows without a value count as 0, so a type with no valued row sums to 0 and HAVING removes it.
  const std::string sql = "SELECT LOWER(sh.resource_type), SUM(COALESCE(sh.kamas, 0)) as total" + std::string(kJoin) +
                          where +
                          "\nGROUP BY LOWER(sh.resource_type)\nHAVING SUM(COALESCE(sh.kamas, 0)) > 0\nORDER BY total DESC";
  return read_totals(db, sql, params, kWhat);
}

}  // namespace pm::stats
