/*
 * Looks up the monsters of each map through its sub-area, with one statement prepared once and run
 * again per map id. The table probes come before the statement, so an absent table gives an empty
 * result, whereas a failed probe or row fails the whole call.
 */
#include "world/monsters.hpp"

#include "data/probes.hpp"
#include "world/fauna.hpp"
#include "world/query.hpp"

namespace pm::world {

Result<MapMonsters> query_map_monster_ids(sql::Database& db, const std::vector<std::int64_t>& map_ids) {
  MapMonsters out;
  if (map_ids.empty()) return out;
  auto cms = data::probe_table_exists(db, "combat_monster_subareas");
  if (!cms) return fail(cms.error());
  if (!*cms) return out;
  auto fauna = fauna_filter_sql(db, true, false);
  if (!fauna) return fail(fauna.error());
  auto maps = data::probe_table_exists(db, "game_maps");
  if (!maps) return fail(maps.error());
  if (!*maps) return out;
  const Subject subject = Subject::standard("monstres");
  auto st = prepare(db,
                    "WITH map_subarea AS (SELECT gm.subarea_id AS subarea_id FROM game_maps gm WHERE gm.map_id = ?1)\n"
                    "SELECT DISTINCT cms.monster_id FROM map_subarea sz\n"
                    "JOIN combat_monster_subareas cms ON cms.subarea_id = sz.subarea_id\n"
                    "WHERE sz.subarea_id IS NOT NULL AND " +
                        *fauna + "\nORDER BY cms.monster_id",
                    subject);
  if (!st) return fail(st.error());
  for (auto id : map_ids) {
    std::string key = decimal(id);
    // A repeated id that already has monsters is not queried again; one without any is, and again
    // adds nothing.
    if (out.contains(key)) continue;
    try {
      // The statement may just have run for the previous id, and SQLite rejects a new binding
      // until it is reset.
      st->reset();
      st->bind(1, id);
    } catch (const std::exception& e) {
      return fail(subject.read + e.what());
    }
    auto ids = read_rows<std::int64_t>(*st, subject, BadRow::Fail, [](sql::Statement& s) { return s.get_int64(0); });
    if (!ids) return fail(ids.error());
    if (!ids->empty()) out.emplace(std::move(key), std::move(*ids));
  }
  return out;
}

}  // namespace pm::world
