// The run history: the account's runs newest first, with their counters, kamas, time
// breakdown, end cause and experience, on sessions tables of every generation.
#include <algorithm>
#include <cmath>

#include "stats/queries.hpp"

namespace pm::stats {

namespace {

constexpr std::string_view kWhat = "sessions";

// A probed select item: the item when the probe prepares, else its fallback.
struct Optional {
  std::string_view probe;
  std::string_view item;
  std::string_view fallback;
};

constexpr Optional kKamasSpent{"SELECT kamas_spent FROM sessions LIMIT 0", "COALESCE(kamas_spent, 0)", "0"};
constexpr Optional kKamasValue{"SELECT kamas_value FROM sessions LIMIT 0", "COALESCE(kamas_value, 0)", "0"};
constexpr Optional kPriceObservedAt{"SELECT price_observed_at FROM sessions LIMIT 0", "price_observed_at", "NULL"};
constexpr Optional kSessionLimit{"SELECT session_limit_s FROM sessions LIMIT 0", "session_limit_s", "NULL"};
constexpr Optional kPlayed{"SELECT 1 FROM session_events LIMIT 0",
                           "CASE WHEN duration_s IS NULL THEN NULL ELSE MAX(0.0, duration_s - COALESCE("
                           "(SELECT SUM(e.duration_s) FROM session_events e "
                           "WHERE e.session_id = sessions.id AND e.event_type = 'pause'), 0.0)) END",
                           "duration_s"};
constexpr Optional kTimes{"SELECT time_harvest_s, time_combat_s, time_travel_s, time_pause_s, time_depot_s FROM "
                          "sessions LIMIT 0",
                          "time_harvest_s, time_combat_s, time_travel_s, time_pause_s, time_depot_s",
                          "NULL, NULL, NULL, NULL, NULL"};
constexpr Optional kConsumables{"SELECT 1 FROM session_consumables LIMIT 0",
                                "COALESCE((SELECT SUM(v.value) FROM session_consumables v WHERE v.session_id = "
                                "sessions.id), 0)",
                                "0"};
constexpr Optional kSaleFees{"SELECT 1 FROM session_sales LIMIT 0",
                             "COALESCE((SELECT SUM(f.fee) FROM session_sales f WHERE f.session_id = sessions.id), 0)",
                             "0"};
constexpr Optional kHavresac{"SELECT time_havresac_s FROM sessions LIMIT 0", "time_havresac_s", "NULL"};
constexpr Optional kSale{"SELECT time_sale_s FROM sessions LIMIT 0", "time_sale_s", "NULL"};
constexpr Optional kPrivateMessages{"SELECT private_message_count FROM sessions LIMIT 0", "private_message_count",
                                    "NULL"};
constexpr Optional kEndCause{"SELECT end_cause FROM sessions LIMIT 0",
                             "CASE WHEN status = 'aborted' THEN end_cause END", "NULL"};

constexpr std::string_view kCombatKamas =
    "COALESCE((SELECT SUM(c.kamas_gained) FROM session_combats c WHERE c.session_id = sessions.id), 0)";
constexpr std::string_view kLootQuantity =
    "COALESCE((SELECT SUM(l.quantity) FROM session_combat_loot l "
    "JOIN session_combats c ON c.id = l.combat_id WHERE c.session_id = sessions.id), 0)";
constexpr std::string_view kLootValue =
    "COALESCE((SELECT SUM(l.kamas) FROM session_combat_loot l "
    "JOIN session_combats c ON c.id = l.combat_id WHERE c.session_id = sessions.id), 0)";

// The run's experience. SQLite turns an integer sum past the 64-bit range into a REAL: such a
// run is still listed, with null experience and "experience_overflow": true, as the summary
// counts it; a REAL within the range is a value of the wrong class and leaves the row out.
void read_experience(const Row& r, int i, json::Value& o) {
  try {
    o["experience_gained"] = to_json(r.opt_integer(i));
  } catch (const sql::ColumnError&) {
    const auto value = r.opt_number(i);  // throws again for a TEXT or a BLOB
    if (!value || std::abs(*value) < 9.223372036854775807e18) throw;
    o["experience_gained"] = nullptr;
    o["experience_overflow"] = true;
  }
}

json::Value read_row(const Row& r) {
  json::Value o = json::Value::object();
  o["id"] = r.text(0);
  o["type"] = r.text(1);
  o["name"] = r.text(2);
  o["source_file"] = to_json(r.opt_text(3));
  o["started_at"] = r.text(4);
  o["ended_at"] = to_json(r.opt_text(5));
  o["duration_s"] = to_json(r.opt_number(6));
  o["status"] = r.text(7);
  o["loop_count"] = r.integer(8);
  o["combat_count"] = r.integer(9);
  o["deposit_count"] = r.integer(10);
  o["harvest_count"] = r.integer(11);
  o["maps_visited"] = r.integer(12);
  o["error_count"] = r.integer(13);
  o["kamas_spent"] = r.integer(14);
  o["kamas_value"] = r.integer(15);
  o["price_observed_at"] = to_json(r.opt_text(16));
  o["session_limit_s"] = to_json(r.opt_number(17));
  o["combat_kamas_won"] = r.integer(18);
  o["loot_quantity"] = r.integer(19);
  o["loot_value"] = r.integer(21);
  o["played_s"] = to_json(r.opt_number(20));
  o["time_harvest_s"] = to_json(r.opt_number(22));
  o["time_combat_s"] = to_json(r.opt_number(23));
  o["time_travel_s"] = to_json(r.opt_number(24));
  o["time_pause_s"] = to_json(r.opt_number(25));
  o["time_depot_s"] = to_json(r.opt_number(26));
  o["time_havresac_s"] = to_json(r.opt_number(29));
  o["time_sale_s"] = to_json(r.opt_number(30));
  o["consumables_value"] = r.integer(27);
  o["sale_fees"] = r.integer(28);
  o["private_message_count"] = to_json(r.opt_integer(31));
  if (auto cause = r.opt_text(32)) o["end_cause"] = *cause;
  read_experience(r, 33, o);
  return o;
}

}  // namespace

Result<json::Value> session_history(const StatsCall& call, const HistoryQuery& query) {
  json::Value rows = json::Value::array();
  if (query.limit && !query.unlimited)
    if (auto r = check_run_count(*query.limit); !r) return fail(r.error());
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return rows;
  sql::Database& db = **opened;

  Params params;
  std::vector<std::string> conditions;
  auto add = [&](std::string_view column, const std::optional<std::string>& value) {
    if (!value) return;
    params.emplace_back(*value);
    conditions.push_back(std::string(column) + " = ?" + std::to_string(params.size()));
  };
  add("source_file", query.source_file);
  add("type", query.session_type);
  add("status", query.status);
  PM_STATS_PROBE(owner, sessions_has_owner(db), kWhat);
  params.push_back(account_param(call.user_id));
  conditions.push_back(account_filter("user_id", static_cast<int>(params.size()), owner));
  if (query.cursor) {
    params.emplace_back(query.cursor->started_at);
    params.emplace_back(query.cursor->id);
    conditions.push_back("(started_at, id) < (?" + std::to_string(params.size() - 1) + ", ?" +
                         std::to_string(params.size()) + ")");
  }
  std::string where;
  for (std::size_t i = 0; i < conditions.size(); ++i) where += (i ? " AND " : "") + conditions[i];

  std::vector<std::string> items;
  auto optional = [&](const Optional& o) -> Result<void> {
    auto present = probe_columns(db, o.probe);
    if (!present) return query_error(kWhat, present.error());
    items.emplace_back(*present ? o.item : o.fallback);
    return {};
  };
  for (const Optional* o : {&kKamasSpent, &kKamasValue, &kPriceObservedAt, &kSessionLimit})
    if (auto r = optional(*o); !r) return fail(r.error());
  PM_STATS_PROBE(tables, combat_tables_available(db), kWhat);
  items.emplace_back(tables.combats ? kCombatKamas : "0");
  items.emplace_back(tables.loot ? kLootQuantity : "0");
  if (auto r = optional(kPlayed); !r) return fail(r.error());
  items.emplace_back(tables.loot ? kLootValue : "0");
  for (const Optional* o : {&kTimes, &kConsumables, &kSaleFees, &kHavresac, &kSale, &kPrivateMessages, &kEndCause})
    if (auto r = optional(*o); !r) return fail(r.error());
  if (tables.combats) {
    PM_STATS_PROBE(experience, session_experience_expr(db, true), kWhat);
    items.push_back(
        "(CASE WHEN EXISTS (SELECT 1 FROM session_combats c WHERE c.session_id = sessions.id AND c.experience_gained "
        "IS NULL) THEN NULL ELSE " +
        experience + " END)");
  } else {
    items.emplace_back("NULL");
  }

  std::string sql =
      "SELECT id, type, name, source_file, started_at, ended_at, duration_s, status,\n"
      "loop_count, combat_count, deposit_count, harvest_count, maps_visited, error_count";
  for (const auto& item : items) sql += ", " + item;
  sql += "\nFROM sessions WHERE " + where;
  // id orders runs of one start time, so that a page ends at one place and the next one starts there.
  sql += " ORDER BY started_at DESC, id DESC";
  // The unlimited form reads one run past the largest page, to know when it does not fit.
  const Params filter_params = params;
  params.emplace_back(query.unlimited ? static_cast<std::int64_t>(kMaxRunsPerCall) + 1
                                      : static_cast<std::int64_t>(query.limit.value_or(kDefaultHistoryPage)));
  sql += " LIMIT ?" + std::to_string(params.size());

  std::size_t scanned = 0;
  auto read = read_rows(db, sql, params, kWhat, [&](const Row& r) {
    if (++scanned <= kMaxRunsPerCall || !query.unlimited) rows.push_back(read_row(r));
  });
  if (!read) return fail(read.error());
  if (scanned > kMaxRunsPerCall && query.unlimited) {
    auto count = read_single_integer(db, "SELECT COUNT(*) FROM sessions WHERE " + where, filter_params,
                                     "❌ Erreur lecture sessions: ");
    if (!count) return fail(count.error());
    return fail(check_run_count(static_cast<std::size_t>(std::max<std::int64_t>(*count, kMaxRunsPerCall + 1))).error());
  }
  return rows;
}

}  // namespace pm::stats
