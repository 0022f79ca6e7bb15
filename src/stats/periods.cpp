// Totals of the account's finished runs per calendar period.
#include "stats/queries.hpp"

namespace pm::stats {

// Builds one grouped statement over finished runs: fixed text for the period, bound parameters for
// the caller's values, and one object per period that has runs.
Result<json::Value> aggregated_stats(const StatsCall& call, const PeriodQuery& query) {
  json::Value periods = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return periods;
  sql::Database& db = **opened;
  const ErrorTexts texts{"❌ Erreur requête agrégée: ", "❌ Erreur lecture stats agrégées: "};

  // Exact, case-sensitive: anything but "week" and "month" groups by day.
  const std::string format = query.group_by == "week" ? "%Y-W%W" : query.group_by == "month" ? "%Y-%m" : "%Y-%m-%d";
  auto owner = sessions_has_owner(db);
  // A failed check of the owner column gets the same prefix as a failed preparation of the main
  // query.
  if (!owner) return fail(texts.prepare + owner.error());
  Params params;
  // Only these two statuses count, so a run in any other state adds nothing to the totals.
  std::string where = "status IN ('completed', 'aborted')";
  if (query.source_file) {
    params.emplace_back(*query.source_file);
    where += " AND source_file = ?" + std::to_string(params.size());
  }
  if (query.since) {
    params.emplace_back(*query.since);
    where += " AND started_at >= ?" + std::to_string(params.size());
  }
  params.push_back(account_param(call.user_id));
  where += " AND " + account_filter("user_id", static_cast<int>(params.size()), *owner);
  // The format can be spliced into the SQL because it is one of the three literals above, whatever
  // group_by holds.
  const std::string period = "strftime('" + format + "', started_at)";
  // COUNT includes runs without a duration, but SUM and AVG skip them: durations of 600, NULL and
  // 300 give 3 runs, 900 s in total and an average of 450. COALESCE covers a period where no run
  // has one. The period is zero-padded text from the year down, so sorting it as text puts the
  // newest first.
  const std::string sql = "SELECT " + period +
                          " as period, COUNT(*) as session_count, SUM(loop_count) as total_loops,\n"
                          "SUM(combat_count) as total_combats, SUM(deposit_count) as total_deposits,\n"
                          "SUM(harvest_count) as total_harvests, COALESCE(SUM(duration_s), 0) as total_duration_s,\n"
                          "COALESCE(AVG(duration_s), 0) as avg_duration_s\nFROM sessions\nWHERE " +
                          where + "\nGROUP BY " + period + "\nORDER BY period DESC";
  auto read = read_rows(db, sql, params, texts, [&](const Row& r) {
    json::Value o = json::Value::object();
    o["period"] = r.text(0);
    o["session_count"] = r.integer(1);
    o["total_loops"] = r.integer(2);
    o["total_combats"] = r.integer(3);
    o["total_deposits"] = r.integer(4);
    o["total_harvests"] = r.integer(5);
    o["total_duration_s"] = r.number(6);
    o["avg_duration_s"] = r.number(7);
    periods.push_back(std::move(o));
  });
  if (!read) return fail(read.error());
  return periods;
}

}  // namespace pm::stats
