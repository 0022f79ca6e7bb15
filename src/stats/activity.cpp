// The detailed activity of chosen runs: nine flat lists read from the bot's per-run tables.
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

constexpr std::string_view kOutcome =
    "CASE WHEN abandoned != 0 THEN 'surrender' WHEN outcome IN ('victory', 'defeat') THEN outcome END";

constexpr const char* kLists[] = {"loops", "timeBuckets", "mapPressure", "events", "harvests",
                                  "loot",  "combatTotals", "gainSamples", "sales"};

}  // namespace

json::Value empty_activity() {
  json::Value o = json::Value::object();
  for (const char* key : kLists) o[key] = json::Value::array();
  return o;
}

Result<json::Value> sessions_activity(const StatsCall& call, const std::vector<std::string>& session_ids) {
  if (auto within = check_run_count(session_ids.size()); !within) return fail(within.error());
  json::Value out = empty_activity();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened || session_ids.empty()) return out;
  sql::Database& db = **opened;

  const std::pair<std::string_view, std::string_view> required[] = {
      {"SELECT 1 FROM session_loops LIMIT 0", "session loops"},
      {"SELECT 1 FROM session_time_buckets LIMIT 0", "time buckets"},
      {"SELECT 1 FROM session_map_pressure LIMIT 0", "map pressure"}};
  for (const auto& [probe, what] : required) {
    auto present = probe_columns(db, probe);
    if (!present) return query_error(what, present.error());
    if (!*present) return out;
  }
  auto kept = account_session_ids(db, call.user_id, session_ids);
  if (!kept) return fail(kept.error());
  if (kept->empty()) return out;
  const std::string in = " IN (" + placeholders(kept->size()) + ")";
  const Params params = text_params(*kept);

  auto list = [&](const char* key, const std::string& sql, std::string_view what, auto read) -> Result<void> {
    json::Value& target = out[key];
    return read_rows(db, sql, params, what, [&](const Row& r) { target.push_back(read(r)); });
  };
#define PM_ACTIVITY_LIST(key, sql, what, read) \
  if (auto r = list(key, sql, what, read); !r) return fail(r.error())

  PM_ACTIVITY_LIST("loops",
                   "SELECT session_id, loop_number, started_at, ended_at, COALESCE(harvested, 0), "
                   "COALESCE(exhausted, 0), COALESCE(ignored, 0) FROM session_loops WHERE session_id" + in +
                       " ORDER BY session_id, loop_number",
                   "session loops", [](const Row& r) {
                     json::Value o = json::Value::object();
                     o["sessionId"] = r.text(0);
                     o["loopNumber"] = r.integer(1);
                     o["startedAt"] = r.text(2);
                     o["endedAt"] = to_json(r.opt_text(3));
                     o["harvested"] = r.integer(4);
                     o["exhausted"] = r.integer(5);
                     o["ignored"] = r.integer(6);
                     return o;
                   });
  PM_ACTIVITY_LIST("timeBuckets",
                   "SELECT session_id, bucket_start_ms, COALESCE(harvested, 0), COALESCE(exhausted, 0), "
                   "COALESCE(ignored, 0) FROM session_time_buckets WHERE session_id" + in +
                       " ORDER BY session_id, bucket_start_ms",
                   "time buckets", [](const Row& r) {
                     json::Value o = json::Value::object();
                     o["sessionId"] = r.text(0);
                     o["bucketStartMs"] = r.integer(1);
                     o["harvested"] = r.integer(2);
                     o["exhausted"] = r.integer(3);
                     o["ignored"] = r.integer(4);
                     return o;
                   });
  PM_ACTIVITY_LIST("mapPressure",
                   "SELECT session_id, map_id, coord_x, coord_y, COALESCE(harvested, 0), COALESCE(exhausted, 0) "
                   "FROM session_map_pressure WHERE session_id" + in + " ORDER BY session_id, map_key",
                   "map pressure", [](const Row& r) {
                     json::Value o = json::Value::object();
                     o["sessionId"] = r.text(0);
                     o["mapId"] = to_json(r.opt_integer(1));
                     o["coordX"] = to_json(r.opt_integer(2));
                     o["coordY"] = to_json(r.opt_integer(3));
                     o["harvested"] = r.integer(4);
                     o["exhausted"] = r.integer(5);
                     return o;
                   });

  PM_STATS_PROBE(has_events, probe_columns(db, "SELECT 1 FROM session_events LIMIT 0"), "session events");
  PM_STATS_PROBE(tables, combat_tables_available(db), "session events");
  const auto read_event = [](const Row& r) {
    json::Value o = json::Value::object();
    o["sessionId"] = r.text(0);
    o["eventType"] = r.text(1);
    o["startedAt"] = r.text(2);
    o["durationS"] = to_json(r.opt_number(3));
    o["mapCoords"] = to_json(r.opt_text(4));
    o["detail"] = to_json(r.opt_text(5));
    o["outcome"] = to_json(r.opt_text(6));
    return o;
  };
  if (has_events && tables.combats) {
    PM_ACTIVITY_LIST("events",
                     "SELECT e.session_id, e.event_type, e.started_at, e.duration_s, e.map_coords, e.detail, " +
                         std::string(kOutcome) +
                         "\nFROM session_events e\nLEFT JOIN session_combats c\nON e.event_type = 'combat' AND "
                         "c.session_id = e.session_id AND c.started_at = e.started_at\nWHERE e.session_id" +
                         in + " ORDER BY e.session_id, e.started_at",
                     "session events", read_event);
  } else if (has_events) {
    PM_ACTIVITY_LIST("events",
                     "SELECT session_id, event_type, started_at, duration_s, map_coords, detail, NULL FROM "
                     "session_events WHERE session_id" + in + " ORDER BY session_id, started_at",
                     "session events", read_event);
  }

  PM_STATS_PROBE(has_harvests, probe_columns(db, "SELECT 1 FROM session_harvests LIMIT 0"), "session harvests");
  PM_STATS_PROBE(has_kamas, probe_columns(db, "SELECT kamas FROM session_harvests LIMIT 0"), "session harvests");
  if (has_harvests) {
    PM_STATS_PROBE(displayed, harvest_quantity_expr(db, "sh.quantity", "sh.count", "sh.session_id"),
                   "session harvests");
    PM_ACTIVITY_LIST("harvests",
                     "SELECT sh.session_id, LOWER(sh.resource_type), sh.count, sh.quantity, " +
                         std::string(has_kamas ? "sh.kamas" : "NULL") + ", " + displayed +
                         "\nFROM session_harvests sh WHERE sh.session_id" + in +
                         " ORDER BY sh.session_id, sh.resource_type",
                     "session harvests", [](const Row& r) {
                       json::Value o = json::Value::object();
                       o["sessionId"] = r.text(0);
                       o["resourceType"] = r.text(1);
                       o["count"] = r.integer(2);
                       o["quantity"] = to_json(r.opt_integer(3));
                       o["kamas"] = to_json(r.opt_integer(4));
                       o["displayed"] = r.integer(5);
                       return o;
                     });
  }
  if (tables.loot) {
    PM_ACTIVITY_LIST("loot",
                     "SELECT c.session_id, l.item_id, SUM(l.quantity), SUM(l.kamas)\nFROM session_combat_loot l\n"
                     "JOIN session_combats c ON c.id = l.combat_id WHERE c.session_id" + in +
                         " GROUP BY c.session_id, l.item_id ORDER BY c.session_id, l.item_id",
                     "butin de combat", [](const Row& r) {
                       json::Value o = json::Value::object();
                       o["sessionId"] = r.text(0);
                       o["itemId"] = r.integer(1);
                       o["quantity"] = r.integer(2);
                       o["kamas"] = to_json(r.opt_integer(3));
                       return o;
                     });
  }
  if (tables.combats) {
    const std::string outcome(kOutcome);
    PM_ACTIVITY_LIST("combatTotals",
                     "SELECT session_id, COUNT(*), COALESCE(SUM(kamas_gained), 0), COALESCE(SUM(experience_gained), "
                     "0), SUM(CASE WHEN " + outcome + " = 'victory' THEN 1 ELSE 0 END), SUM(CASE WHEN " + outcome +
                         " = 'defeat' THEN 1 ELSE 0 END), SUM(CASE WHEN " + outcome +
                         " = 'surrender' THEN 1 ELSE 0 END)\nFROM session_combats WHERE session_id" + in +
                         " GROUP BY session_id ORDER BY session_id",
                     "totaux de combat", [](const Row& r) {
                       json::Value o = json::Value::object();
                       o["sessionId"] = r.text(0);
                       o["combats"] = r.integer(1);
                       o["kamasGained"] = r.integer(2);
                       o["experienceGained"] = r.integer(3);
                       o["won"] = r.integer(4);
                       o["lost"] = r.integer(5);
                       o["surrendered"] = r.integer(6);
                       return o;
                     });
  }
  PM_STATS_PROBE(has_samples, probe_columns(db, "SELECT 1 FROM session_gain_samples LIMIT 0"), "gain par minute");
  if (has_samples) {
    PM_ACTIVITY_LIST("gainSamples",
                     "SELECT session_id, at_ms, COALESCE(harvest, 0), COALESCE(loot, 0), COALESCE(won, 0) FROM "
                     "session_gain_samples WHERE session_id" + in + " ORDER BY session_id, at_ms",
                     "gain par minute", [](const Row& r) {
                       json::Value o = json::Value::object();
                       o["sessionId"] = r.text(0);
                       o["atMs"] = r.integer(1);
                       o["harvest"] = r.integer(2);
                       o["loot"] = r.integer(3);
                       o["won"] = r.integer(4);
                       return o;
                     });
  }
  PM_STATS_PROBE(has_sales, probe_columns(db, "SELECT 1 FROM session_sales LIMIT 0"), "lots mis en vente");
  if (has_sales) {
    PM_STATS_PROBE(has_expiry, probe_columns(db, "SELECT expires_at FROM session_sales LIMIT 0"), "lots mis en vente");
    PM_ACTIVITY_LIST("sales",
                     "SELECT session_id, at, kind, house_id, item_id, quantity, price, fee, lot_id, origin, " +
                         std::string(has_expiry ? "expires_at" : "NULL") + " FROM session_sales WHERE session_id" +
                         in + " ORDER BY session_id, at",
                     "lots mis en vente", [](const Row& r) {
                       json::Value o = json::Value::object();
                       o["sessionId"] = r.text(0);
                       o["at"] = r.text(1);
                       o["kind"] = r.text(2);
                       o["houseId"] = r.integer(3);
                       o["itemId"] = r.integer(4);
                       o["quantity"] = r.integer(5);
                       o["price"] = r.integer(6);
                       o["fee"] = r.integer(7);
                       o["lotId"] = to_json(r.opt_integer(8));
                       o["origin"] = to_json(r.opt_text(9));
                       o["expiresAt"] = to_json(r.opt_text(10));
                       return o;
                     });
  }
#undef PM_ACTIVITY_LIST
  return out;
}

}  // namespace pm::stats
