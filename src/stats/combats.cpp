// The combats of chosen runs with their challenge, loot, monsters and replay flag.
#include <fmt/format.h>

#include <map>

#include "data/migrations.hpp"
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

constexpr std::string_view kWhat = "session combats";

// The select fragment of an optional column group: the columns, or one NULL per column.
Result<std::string> combat_optional_columns(sql::Database& db, const std::vector<std::string_view>& columns) {
  std::string list, nulls;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    list += (i ? ", " : "") + std::string(columns[i]);
    nulls += i ? ", NULL" : "NULL";
  }
  auto present = probe_columns(db, "SELECT " + list + " FROM session_combats LIMIT 0");
  if (!present) return fail(present.error());
  return *present ? list : nulls;
}

// Appends a loot or monster record to the list of its combat.
void append_to(std::map<std::int64_t, json::Value>& lists, std::int64_t combat, json::Value record) {
  auto& list = lists[combat];
  if (list.is_null()) list = json::Value::array();
  list.push_back(std::move(record));
}

}  // namespace

Result<json::Value> sessions_combats(const StatsCall& call, const std::vector<std::string>& session_ids) {
  if (auto within = check_run_count(session_ids.size()); !within) return fail(within.error());
  json::Value combats = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened || session_ids.empty()) return combats;
  sql::Database& db = **opened;

  PM_STATS_PROBE(has_combats, probe_columns(db, "SELECT 1 FROM session_combats LIMIT 0"), kWhat);
  if (!has_combats) return combats;
  auto kept = account_session_ids(db, call.user_id, session_ids);
  if (!kept) return fail(kept.error());
  if (kept->empty()) return combats;
  const std::string in = " IN (" + placeholders(kept->size()) + ")";
  const Params params = text_params(*kept);

  PM_STATS_PROBE(group_a,
                 combat_optional_columns(db, {"challenge_id", "challenge_bonus", "challenge_kind", "challenge_success"}),
                 kWhat);
  PM_STATS_PROBE(group_b, combat_optional_columns(db, {"challenge_played", "character_wisdom"}), kWhat);
  auto replays = data::probe_table_exists(db, "session_combat_replays");
  if (!replays) return fail(replays.error());
  const std::string flag =
      *replays ? fmt::format("EXISTS (SELECT 1 FROM session_combat_replays r WHERE r.combat_id = session_combats.id "
                             "AND r.format <= {})",
                             kMaxReplayFormat)
               : "0";

  const std::string sql =
      "SELECT id, session_id, started_at, duration_s, map_id, map_coords, outcome, initiated_by,\n"
      "abandoned, turns, life_start, life_end, damage_done, damage_taken, kamas_gained,\n"
      "experience_gained, " + group_a + ", " + group_b + ", " + flag +
      "\nFROM session_combats WHERE session_id" + in + " ORDER BY session_id, id";
  std::vector<std::int64_t> ids;
  auto read = read_rows(db, sql, params, kWhat, [&](const Row& r) {
    json::Value o = json::Value::object();
    const std::int64_t id = r.integer(0);
    o["combatId"] = id;
    o["sessionId"] = r.text(1);
    o["startedAt"] = to_json(r.opt_text(2));
    o["durationS"] = to_json(r.opt_number(3));
    o["mapId"] = to_json(r.opt_integer(4));
    o["mapCoords"] = to_json(r.opt_text(5));
    o["outcome"] = to_json(r.opt_text(6));
    o["initiatedBy"] = to_json(r.opt_text(7));
    o["abandoned"] = r.flag(8);
    o["turns"] = to_json(r.opt_integer(9));
    o["lifeStart"] = to_json(r.opt_integer(10));
    o["lifeEnd"] = to_json(r.opt_integer(11));
    o["damageDone"] = to_json(r.opt_integer(12));
    o["damageTaken"] = to_json(r.opt_integer(13));
    o["kamasGained"] = to_json(r.opt_integer(14));
    o["experienceGained"] = to_json(r.opt_integer(15));
    if (auto challenge = r.opt_integer(16)) {
      json::Value c = json::Value::object();
      c["challengeId"] = *challenge;
      c["bonus"] = to_json(r.opt_integer(17));
      c["kind"] = to_json(r.opt_text(18));
      c["success"] = to_json(r.opt_flag(19));
      c["played"] = to_json(r.opt_flag(20));
      o["challenge"] = std::move(c);
    } else {
      o["challenge"] = nullptr;
    }
    o["characterWisdom"] = to_json(r.opt_integer(21));
    o["loot"] = json::Value::array();
    o["monsters"] = json::Value::array();
    o["hasReplay"] = r.flag(22);
    combats.push_back(std::move(o));
    ids.push_back(id);
  });
  if (!read) return fail(read.error());

  std::map<std::int64_t, json::Value> loot, monsters;
  read = read_rows(db,
                   "SELECT l.combat_id, l.item_id, l.quantity, l.resource_type, l.kamas\nFROM session_combat_loot l\n"
                   "JOIN session_combats c ON c.id = l.combat_id\nWHERE c.session_id" + in +
                       "\nORDER BY l.combat_id, l.rowid",
                   params, "butin de combat", [&](const Row& r) {
                     const std::int64_t combat = r.integer(0);
                     json::Value o = json::Value::object();
                     o["itemId"] = r.integer(1);
                     o["quantity"] = r.integer(2);
                     o["resourceType"] = to_json(r.opt_text(3));
                     o["kamas"] = to_json(r.opt_integer(4));
                     append_to(loot, combat, std::move(o));
                   });
  if (!read) return fail(read.error());
  read = read_rows(db,
                   "SELECT m.combat_id, m.monster_id, m.grade, m.killed\nFROM session_combat_monsters m\n"
                   "JOIN session_combats c ON c.id = m.combat_id\nWHERE c.session_id" + in +
                       "\nORDER BY m.combat_id, m.rowid",
                   params, "monstres de combat", [&](const Row& r) {
                     const std::int64_t combat = r.integer(0);
                     json::Value o = json::Value::object();
                     o["monsterId"] = r.integer(1);
                     o["grade"] = to_json(r.opt_integer(2));
                     o["killed"] = r.flag(3);
                     append_to(monsters, combat, std::move(o));
                   });
  if (!read) return fail(read.error());

  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (auto it = loot.find(ids[i]); it != loot.end()) combats[i]["loot"] = std::move(it->second);
    if (auto it = monsters.find(ids[i]); it != monsters.end()) combats[i]["monsters"] = std::move(it->second);
  }
  return combats;
}

}  // namespace pm::stats
