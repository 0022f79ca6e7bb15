// Figures per route source file over the account's runs: runs, kamas, loot, played time, loops,
// harvested quantity, experience and the runs that recorded a hunt.
#include "core/json/parse.hpp"
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

// The ids of a JSON array of texts; anything else is unreadable.
json::Value hunt_ids(const std::string& array_text) {
  auto parsed = json::try_parse(array_text);
  if (!parsed || !parsed->is_array()) throw sql::ColumnError("hunt_session_ids is not an array of texts");
  for (const auto& id : *parsed)
    if (!id.is_string()) throw sql::ColumnError("hunt_session_ids is not an array of texts");
  return *parsed;
}

}  // namespace

Result<json::Value> entity_figures(const StatsCall& call) {
  json::Value figures = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return figures;
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "chiffres des parcours";

  PM_STATS_PROBE(combat, combat_tables_available(db), kWhat);
  PM_STATS_PROBE(xp, session_experience_expr(db, combat.combats), kWhat);
  PM_STATS_PROBE(hunts, probe_columns(db, "SELECT session_id, won FROM session_hunts LIMIT 0"), kWhat);
  const std::string hs =
      hunts ? "CASE WHEN EXISTS (SELECT 1 FROM session_hunts h WHERE h.session_id = sessions.id) THEN id END" : "NULL";
  PM_STATS_PROBE(harvests, probe_columns(db, "SELECT session_id, count FROM session_harvests LIMIT 0"), kWhat);
  std::string hq = "0";
  if (harvests) {
    PM_STATS_PROBE(quantity, harvest_quantity_expr(db, "sh.quantity", "sh.count", "sh.session_id"), kWhat);
    hq = "COALESCE((SELECT SUM(" + quantity + ") FROM session_harvests sh WHERE sh.session_id = sessions.id), 0)";
  }
  PM_STATS_PROBE(kamas_value, probe_columns(db, "SELECT kamas_value FROM sessions LIMIT 0"), kWhat);
  const std::string kv = kamas_value ? "COALESCE(kamas_value, 0)" : "0";
  const std::string ck =
      combat.combats ? "COALESCE((SELECT SUM(c.kamas_gained) FROM session_combats c WHERE c.session_id = sessions.id), 0)"
                     : "0";
  const std::string lv = combat.loot ? "COALESCE((SELECT SUM(l.kamas) FROM session_combat_loot l\n"
                                       "JOIN session_combats c ON c.id = l.combat_id WHERE c.session_id = sessions.id), 0)"
                                     : "0";
  PM_STATS_PROBE(events, probe_columns(db, "SELECT 1 FROM session_events LIMIT 0"), kWhat);
  const std::string p = events ? "CASE WHEN duration_s IS NULL THEN NULL ELSE MAX(0.0, duration_s - COALESCE(\n"
                                 "(SELECT SUM(e.duration_s) FROM session_events e\n"
                                 "WHERE e.session_id = sessions.id AND e.event_type = 'pause'), 0.0)) END"
                               : "duration_s";
  PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);

  auto total = [](const char* alias) { return "COALESCE(SUM(CASE WHEN p IS NOT NULL THEN " + std::string(alias) + " END), 0)"; };
  // The hunt ids as a JSON array, so an id holding any character comes back whole. The inner
  // query's LIMIT -1 keeps SQLite from flattening it into the sums, which would run each per-run
  // sub-select once for every total that names it.
  const std::string sql = "SELECT source_file, COUNT(*), " + total("kv") + ", " + total("ck") + ", " + total("lv") +
                          ", COALESCE(SUM(p), 0.0), " + total("lc") + ", " + total("hq") + ", " + total("xp") +
                          ",\njson_group_array(hs) FILTER (WHERE p IS NOT NULL AND hs IS NOT NULL)\n"
                          "FROM (SELECT source_file, " + kv + " AS kv, " + ck + " AS ck, " + lv + " AS lv, " + p +
                          " AS p, COALESCE(loop_count, 0) AS lc, " + hq + " AS hq, " + xp + " AS xp, " + hs +
                          " AS hs\nFROM sessions WHERE source_file IS NOT NULL AND " +
                          account_filter("user_id", 1, owner) + " LIMIT -1)\nGROUP BY source_file ORDER BY source_file";
  // Every row must read: an unreadable one fails the command, as a failed step does.
  auto read = read_rows(
      db, sql, {account_param(call.user_id)}, kWhat,
      [&](const Row& r) {
        json::Value o = json::Value::object();
        o["source_file"] = r.text(0);
        o["sessions"] = r.integer(1);
        o["kamas_value"] = r.integer(2);
        o["combat_kamas_won"] = r.integer(3);
        o["loot_value"] = r.integer(4);
        o["played_s"] = r.number(5);
        o["loop_count"] = r.integer(6);
        o["harvest_quantity"] = r.integer(7);
        o["experience"] = r.integer(8);
        o["hunt_session_ids"] = hunt_ids(r.text(9));
        figures.push_back(std::move(o));
      },
      true);
  if (!read) return fail(read.error());
  return figures;
}

}  // namespace pm::stats
