// Per-dungeon figures over the account's recorded attempts (all its runs, or chosen ones).
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

// An attempt's length in seconds. The bot stores local times: 'utc' converts them with this
// machine's zone (a stored zone suffix is used as is), so an attempt across a clock change counts
// its real length; an end that still reads earlier than its start (the hour that repeats)
// counts 0, never a negative time.
constexpr std::string_view kAttemptSeconds =
    "MAX(0.0, (julianday(ended_at, 'utc') - julianday(started_at, 'utc')) * 86400.0)";

}  // namespace

Result<json::Value> dungeon_figures(const StatsCall& call, const std::optional<std::vector<std::string>>& session_ids) {
  if (session_ids)
    if (auto within = check_run_count(session_ids->size()); !within) return fail(within.error());
  json::Value figures = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return figures;
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "chiffres des donjons";

  PM_STATS_PROBE(has_table, probe_columns(db, "SELECT 1 FROM session_dungeons LIMIT 0"), kWhat);
  if (!has_table) return figures;
  Params params;
  std::string selection;
  if (session_ids) {
    if (session_ids->empty()) return figures;
    auto kept = account_session_ids(db, call.user_id, *session_ids);
    if (!kept) return fail(kept.error());
    if (kept->empty()) return figures;
    params = text_params(*kept);
    selection = "session_id IN (" + placeholders(kept->size()) + ")";
  } else {
    PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);
    params.push_back(account_param(call.user_id));
    selection = "session_id IN (SELECT id FROM sessions WHERE " + account_filter("user_id", 1, owner) + ")";
  }
  PM_STATS_PROBE(known, probe_columns(db, "SELECT experience_known FROM session_dungeons LIMIT 0"), kWhat);
  const std::string sql =
      std::string("SELECT dungeon_id, COUNT(*),\nSUM(CASE WHEN (outcome IN ('completed', 'objective')) THEN 1 ELSE 0 "
                  "END),\nCAST(ROUND(COALESCE(SUM(" + std::string(kAttemptSeconds) + "), 0)) AS "
                  "INTEGER),\nSUM(kamas_gained), SUM(kamas_spent), ") +
      (known ? "CASE WHEN MIN(experience_known) = 0 THEN NULL ELSE SUM(experience) END" : "SUM(experience)") +
      ", SUM(fights), SUM(fights_won)\nFROM session_dungeons WHERE " + selection +
      " GROUP BY dungeon_id ORDER BY dungeon_id";

  // Every row must read: an unreadable one fails the command, as a failed step does.
  auto read = read_rows(
      db, sql, params, kWhat,
      [&](const Row& r) {
        json::Value o = json::Value::object();
        o["dungeon_id"] = r.integer(0);
        o["started"] = r.integer(1);
        o["completed"] = r.integer(2);
        o["seconds"] = r.integer(3);
        o["kamas_gained"] = r.integer(4);
        o["kamas_spent"] = r.integer(5);
        o["experience"] = to_json(r.opt_integer(6));
        o["fights"] = r.integer(7);
        o["fights_won"] = r.integer(8);
        figures.push_back(std::move(o));
      },
      true);
  if (!read) return fail(read.error());
  return figures;
}

}  // namespace pm::stats
