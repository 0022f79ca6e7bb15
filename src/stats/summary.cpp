// The account's totals over its runs (or the runs of one route source file).
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

constexpr std::string_view kWhat = "sessions";

// The search resumes after the inserted text. Since "s.user_id" itself contains "user_id",
// resuming at the match would find it again and never end. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// Has the same keys as the object session_summary builds, so a caller sees one shape whether or
// not there is a database. A key added to one belongs in the other.
json::Value empty_summary() {
  json::Value o = json::Value::object();
  o["total_sessions"] = 0;
  o["total_harvests"] = 0;
  o["total_combats"] = 0;
  o["total_deposits"] = 0;
  o["total_duration_s"] = 0.0;
  o["avg_harvests_per_hour"] = 0.0;
  o["first_session_at"] = nullptr;
  o["last_session_at"] = nullptr;
  o["total_kamas_value"] = 0;
  o["total_kamas_spent"] = 0;
  o["total_combat_kamas_won"] = 0;
  o["total_loot_value"] = 0;
  return o;
}

Result<json::Value> session_summary(const StatsCall& call, const std::optional<std::string>& source_file) {
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return empty_summary();
  sql::Database& db = **opened;

  // Placeholders are numbered by push order. The source file must go in first because its
  // condition is written as ?1; the account then takes params.size(), which is 2 with a source
  // file and 1 without.
  Params params;
  std::vector<std::string> conditions;
  if (source_file) {
    params.emplace_back(*source_file);
    conditions.emplace_back("source_file = ?1");
  }
  PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);
  params.push_back(account_param(call.user_id));
  conditions.push_back(account_filter("user_id", static_cast<int>(params.size()), owner));
  std::string where = "WHERE ";
  std::string joined = "WHERE ";
  // The same filter is built twice: `where` for queries on sessions alone, and `joined` for those
  // that alias sessions as s, where a bare column name could be ambiguous. "source_file = ?1"
  // becomes "s.source_file = ?1". Both use the same placeholders, so one params list serves all
  // the queries.
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    std::string c = conditions[i];
    where += (i ? " AND " : "") + c;
    replace_all(c, "source_file", "s.source_file");
    replace_all(c, "user_id", "s.user_id");
    joined += (i ? " AND " : "") + c;
  }

  PM_STATS_PROBE(has_value, probe_columns(db, "SELECT kamas_value FROM sessions LIMIT 0"), kWhat);
  PM_STATS_PROBE(has_spent, probe_columns(db, "SELECT kamas_spent FROM sessions LIMIT 0"), kWhat);
  // An absent kamas column is replaced by a literal 0, which keeps the column positions read below
  // fixed. An aggregate without GROUP BY gives one row even when no run matches: COALESCE turns
  // the NULL sums into 0, while the first and last dates stay NULL.
  const std::string totals_sql =
      std::string("SELECT COUNT(*) as total_sessions, COALESCE(SUM(combat_count), 0) as total_combats, "
                  "COALESCE(SUM(deposit_count), 0) as total_deposits, COALESCE(SUM(duration_s), 0) as "
                  "total_duration_s, MIN(started_at) as first_session_at, MAX(started_at) as last_session_at, ") +
      (has_value ? "COALESCE(SUM(kamas_value), 0)" : "0") + " as total_kamas_value, " +
      (has_spent ? "COALESCE(SUM(kamas_spent), 0)" : "0") + " as total_kamas_spent\nFROM sessions " + where;

  constexpr std::string_view kHarvestError = "❌ Erreur total des récoltes: ";
  auto has_harvests_result = probe_columns(db, "SELECT 1 FROM session_harvests LIMIT 0");
  if (!has_harvests_result) return fail(std::string(kHarvestError) + has_harvests_result.error());
  const bool has_harvests = *has_harvests_result;
  std::string harvest_sql;
  // Quantities are summed from the detailed harvest rows when that table exists; otherwise the
  // per-run harvest_count stands in. The inner join leaves out harvest rows whose run is gone.
  if (has_harvests) {
    auto quantity = harvest_quantity_expr(db, "sh.quantity", "sh.count", "sh.session_id");
    if (!quantity) return fail(std::string(kHarvestError) + quantity.error());
    harvest_sql = "SELECT COALESCE(SUM(" + *quantity +
                  "), 0) FROM session_harvests sh JOIN sessions s ON sh.session_id = s.id " + joined;
  } else {
    harvest_sql = "SELECT COALESCE(SUM(harvest_count), 0) FROM sessions " + where;
  }
  auto harvests = read_single_integer(db, harvest_sql, params, kHarvestError);
  if (!harvests) return fail(harvests.error());

  auto tables_result = combat_tables_available(db);
  if (!tables_result) return fail("❌ Erreur kamas gagnés en combat: " + tables_result.error());
  const CombatTables tables = *tables_result;
  // These stay 0 when the matching table is unavailable, so the summary still succeeds.
  std::int64_t combat_kamas = 0, loot_value = 0;
  if (tables.combats) {
    auto r = read_single_integer(db,
                                 "SELECT COALESCE(SUM(c.kamas_gained), 0) FROM session_combats c "
                                 "JOIN sessions s ON c.session_id = s.id " + joined,
                                 params, "❌ Erreur kamas gagnés en combat: ");
    if (!r) return fail(r.error());
    combat_kamas = *r;
  }
  // The filter tests columns of the run, so loot is reached through its combat and then that
  // combat's run.
  if (tables.loot) {
    auto r = read_single_integer(db,
                                 "SELECT COALESCE(SUM(l.kamas), 0) FROM session_combat_loot l "
                                 "JOIN session_combats c ON c.id = l.combat_id "
                                 "JOIN sessions s ON c.session_id = s.id " + joined,
                                 params, "❌ Erreur valeur du butin: ");
    if (!r) return fail(r.error());
    loot_value = *r;
  }

  json::Value o = json::Value::object();
  try {
    auto st = prepare_bound(db, totals_sql, params);
    if (!st.step()) return fail("❌ Erreur résumé sessions: no row");
    const Row r(st);
    const double duration = r.number(3);
    o["total_sessions"] = r.integer(0);
    o["total_harvests"] = *harvests;
    o["total_combats"] = r.integer(1);
    o["total_deposits"] = r.integer(2);
    o["total_duration_s"] = duration;
    // 90 harvests in 1800 s is 90 / 0.5 h = 180 per hour. A zero duration gives 0.0 and avoids the
    // division.
    o["avg_harvests_per_hour"] = duration > 0 ? static_cast<double>(*harvests) / (duration / 3600.0) : 0.0;
    o["first_session_at"] = to_json(r.opt_text(4));
    o["last_session_at"] = to_json(r.opt_text(5));
    o["total_kamas_value"] = r.integer(6);
    o["total_kamas_spent"] = r.integer(7);
    o["total_combat_kamas_won"] = combat_kamas;
    o["total_loot_value"] = loot_value;
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur résumé sessions: ") + e.what());
  }
  return o;
}

}  // namespace pm::stats
