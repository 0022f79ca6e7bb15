/*
 * Builds the dungeon catalogue as one JSON text from a series of SQL queries. Required tables are
 * probed first, then rooms, boss groups, fauna, resources, keys and seasonal closures are loaded
 * into containers looked up by dungeon id. A last query walks the dungeons in id order and writes
 * each entry from those containers, so they must be complete before it runs. A dungeon with
 * nothing in a container is still written, with an empty list there. An absent optional table only
 * empties the fields that rest on it, while a failed probe or query ends the whole call with its
 * error.
 */
#include "world/dungeons.hpp"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json/read.hpp"
#include "data/probes.hpp"
#include "world/fauna.hpp"
#include "world/placement.hpp"
#include "world/query.hpp"
#include "world/readers.hpp"

namespace pm::world {

namespace {

using Id = std::int64_t;

// One room of a dungeon. The optional ids are empty when the joined rank or fight map table has no
// row for the room.
struct Room {
  Id map_id;
  std::optional<Id> rank, name_id, fight_map_id;
  // Lowered for the unranked rooms of a dungeon that has at least one ranked room. It decides
  // which rooms count towards the resource totals.
  bool played = true;
};

// One group of bosses drawn with the same gfx_id within a dungeon. monster_ids and name_ids are
// parallel: the same position means the same monster in both. The life range spans all grades of
// all monsters in the group.
struct Boss {
  Id gfx_id;
  std::vector<Id> monster_ids, name_ids;  // a name id of -1 is a monster without a name
  std::optional<Id> life_min, life_max;
};

struct Key {
  Id item_id, quantity;
};

// How often a resource type occurs on one map. The map is kept so that rooms that are not played
// can be left out when the totals are made.
struct Resource {
  std::string type;
  Id map_id;
  Id count;
};

// Join text that limits a query to listed dungeons; the query must already have combat_dungeons
// under the alias d. It is an inner join, so a dungeon without an access row drops out, even one
// of the fixed ids. The fixed ids are only excused from playable = 1.
std::string access_join() {
  std::string ids;
  for (auto id : kAlwaysListedDungeonIds) ids += (ids.empty() ? "" : ", ") + decimal(id);
  return "JOIN combat_dungeon_access a ON a.dungeon_id = d.dungeon_id AND (a.playable = 1 OR a.dungeon_id IN (" + ids +
         "))";
}

// Runs one catalogue query and hands its rows to `take`. With BadRow::Fail an unreadable row fails
// the query rather than being skipped.
template <class F>
Result<void> run(sql::Database& db, const std::string& sql, F&& take) {
  auto st = prepare(db, sql, Subject::standard("donjons"));
  if (!st) return fail(st.error());
  return each_row(*st, Subject::standard("donjons"), BadRow::Fail, std::forward<F>(take));
}

}  // namespace

Result<json::Text> list_dungeons(sql::Database& db) {
  json::TextWriter w;
  w.begin_array();
  // Required tables: absent means no catalogue; a failing probe is the answer.
  for (const char* table : {"combat_dungeons", "combat_dungeon_rooms", "combat_dungeon_bosses", "combat_monsters",
                            "combat_monster_subareas", "combat_dungeon_access", "combat_dungeon_keys",
                            "combat_dungeon_room_ranks"}) {
    auto exists = data::probe_table_exists(db, table);
    if (!exists) return fail(exists.error());
    // Closing the array that was just opened makes the answer an empty list, not an error.
    if (!*exists) return std::move(w.end_array()).finish();
  }
  const std::string access = access_join();

  auto fights = data::probe_table_exists(db, "combat_dungeon_fight_maps");
  if (!fights) return fail(fights.error());
  std::unordered_map<Id, std::vector<Room>> rooms;
  {
    // The fight map column is NULL when its table is absent, so the column indexes stay the same.
    // SQLite sorts NULL first, so `k.rank IS NULL` (0 for ranked, 1 for unranked) is the earlier
    // sort key: ranks 2, NULL, 1 come out as 1, 2, NULL.
    const std::string sql =
        std::string("SELECT r.dungeon_id, r.map_id, k.rank, k.name_id, ") + (*fights ? "f.fight_map_id" : "NULL") +
        "\n  FROM combat_dungeon_rooms r\n  JOIN combat_dungeons d ON d.dungeon_id = r.dungeon_id " + access +
        "\n  LEFT JOIN combat_dungeon_room_ranks k ON k.dungeon_id = r.dungeon_id AND k.map_id = r.map_id\n  " +
        (*fights ? "LEFT JOIN combat_dungeon_fight_maps f ON f.dungeon_id = r.dungeon_id AND f.map_id = r.map_id" : "") +
        "\n  ORDER BY r.dungeon_id, k.rank IS NULL, k.rank, r.map_id";
    auto done = run(db, sql, [&](sql::Statement& s) {
      const Id dungeon = s.get_int64(0);
      rooms[dungeon].push_back(
          Room{s.get_int64(1), s.get_optional_int64(2), s.get_optional_int64(3), s.get_optional_int64(4), true});
    });
    if (!done) return fail(done.error());
    // Ranks of 1, 2 and none leave the third room not played. With no rank in the whole dungeon
    // nothing tells the rooms apart, so all of them stay played.
    for (auto& [id, list] : rooms) {
      bool ranked = false;
      for (const auto& r : list) ranked = ranked || r.rank.has_value();
      if (ranked)
        for (auto& r : list) r.played = r.rank.has_value();
    }
  }

  // Grades are reduced to one row per monster before the join; joined directly, a monster with
  // five grades would appear five times in the concatenated id lists. NULLIF keeps life points of
  // 0 out of the range, so grades of 0, 300 and 500 give 300 to 500.
  auto grades = data::probe_table_exists(db, "combat_monster_grades");
  if (!grades) return fail(grades.error());
  std::unordered_map<Id, std::vector<Boss>> bosses;
  {
    // Bosses with a positive gfx_id are grouped by it; the others get their negated monster id as
    // key and so stay alone. Monsters 10 and 12 with gfx 40 form one group "10,12", while 15 and
    // 16 with gfx 0 get the keys -15 and -16 and form two. group_concat skips NULL, so a missing
    // name is turned into -1; otherwise the name list would be shorter than the monster list and
    // its positions would shift.
    const std::string sql =
        "SELECT b.dungeon_id, MIN(m.gfx_id),\n  group_concat(m.monster_id, ',' ORDER BY m.monster_id),\n  "
        "group_concat(COALESCE(m.name_id, -1), ',' ORDER BY m.monster_id),\n  " +
        std::string(*grades ? "MIN(g.life_min), MAX(g.life_max)" : "NULL, NULL") +
        "\n  FROM combat_dungeon_bosses b\n  JOIN combat_dungeons d ON d.dungeon_id = b.dungeon_id " + access +
        "\n  JOIN combat_monsters m ON m.monster_id = b.monster_id\n  " +
        (*grades ? "LEFT JOIN (SELECT monster_id, MIN(NULLIF(life_points, 0)) AS life_min, MAX(NULLIF(life_points, 0)) "
                   "AS life_max\n  FROM combat_monster_grades\n  WHERE monster_id IN (SELECT monster_id FROM "
                   "combat_dungeon_bosses)\n  GROUP BY monster_id) g ON g.monster_id = m.monster_id"
                 : "") +
        "\n  GROUP BY b.dungeon_id, CASE WHEN m.gfx_id > 0 THEN m.gfx_id ELSE -m.monster_id END\n  ORDER BY "
        "b.dungeon_id, MIN(m.monster_id)";
    auto done = run(db, sql, [&](sql::Statement& s) {
      const Id dungeon = s.get_int64(0);
      Boss boss{s.get_int64(1), split_optional_comma_list(s.get_optional_text(2)),
                split_optional_comma_list(s.get_optional_text(3)), s.get_optional_int64(4), s.get_optional_int64(5)};
      bosses[dungeon].push_back(std::move(boss));
    });
    if (!done) return fail(done.error());
  }

  // The condition refers to the alias cms, which the query below must therefore give to
  // combat_monster_subareas. The arguments keep archmonsters and leave bounties out.
  auto fauna = fauna_filter_sql(db, true, false);
  if (!fauna) return fail(fauna.error());
  std::unordered_map<Id, std::vector<Id>> monsters;
  {
    // Fauna comes from the dungeon's sub-area, not from its rooms. The NOT EXISTS part takes out
    // the dungeon's own bosses, which are already listed in their groups, and works even when the
    // fauna filter excludes nothing.
    auto done = run(db,
                    "SELECT d.dungeon_id, cms.monster_id\n  FROM combat_dungeons d " + access +
                        "\n  JOIN combat_monster_subareas cms ON cms.subarea_id = d.subarea_id\n  WHERE " + *fauna +
                        "\n  AND NOT EXISTS (SELECT 1 FROM combat_dungeon_bosses b\n  WHERE b.dungeon_id = "
                        "d.dungeon_id AND b.monster_id = cms.monster_id)\n  ORDER BY d.dungeon_id, cms.monster_id",
                    [&](sql::Statement& s) { monsters[s.get_int64(0)].push_back(s.get_int64(1)); });
    if (!done) return fail(done.error());
  }

  auto harvest = data::probe_table_exists(db, "harvest_resources");
  if (!harvest) return fail(harvest.error());
  std::unordered_map<Id, std::vector<Resource>> resources;
  if (*harvest) {
    // Types are lowercased before grouping, so three rows of "Ble" and two of "ble" on one map
    // count as a single type with 5.
    auto done = run(db,
                    "SELECT r.dungeon_id, r.map_id, v.resource_type, COUNT(*)\n  FROM combat_dungeon_rooms r\n  JOIN "
                    "combat_dungeons d ON d.dungeon_id = r.dungeon_id " +
                        access +
                        "\n  JOIN (SELECT map_id, cell_id, LOWER(resource_type) AS resource_type, profession FROM "
                        "harvest_resources) v ON v.map_id = r.map_id\n  GROUP BY r.dungeon_id, r.map_id, "
                        "v.resource_type",
                    [&](sql::Statement& s) {
                      const Id dungeon = s.get_int64(0), map = s.get_int64(1);
                      std::string type = s.get_text(2);
                      resources[dungeon].push_back(Resource{std::move(type), map, s.get_int64(3)});
                    });
    if (!done) return fail(done.error());
  }

  std::unordered_map<Id, std::vector<Key>> keys;
  {
    auto done = run(db,
                    "SELECT k.dungeon_id, k.item_id, k.quantity\n  FROM combat_dungeon_keys k\n  JOIN combat_dungeons "
                    "d ON d.dungeon_id = k.dungeon_id " +
                        access + "\n  ORDER BY k.dungeon_id, k.item_id",
                    [&](sql::Statement& s) {
                      const Id dungeon = s.get_int64(0);
                      keys[dungeon].push_back(Key{s.get_int64(1), s.get_int64(2)});
                    });
    if (!done) return fail(done.error());
  }

  auto seasonal = data::probe_table_exists(db, "seasonal_closed_maps");
  if (!seasonal) return fail(seasonal.error());
  // Only the entrance map decides: a closed map further inside does not mark the dungeon as
  // closed.
  std::set<Id> closed;
  if (*seasonal) {
    auto done = run(db,
                    "SELECT dungeon_id FROM combat_dungeons WHERE entrance_map_id IN (SELECT map_id FROM "
                    "seasonal_closed_maps)",
                    [&](sql::Statement& s) { closed.insert(s.get_int64(0)); });
    if (!done) return fail(done.error());
  }

  // SQL source for the shown positions, joined as cm in the last query. That join is an inner one,
  // so a dungeon whose entrance map has no row there is not listed.
  auto view = shown_position_view(db);
  if (!view) return fail(view.error());
  auto done = run(
      db,
      "SELECT d.dungeon_id, d.name_id, d.min_level, d.entrance_map_id, cm.shown_world, cm.shown_x, cm.shown_y,\n  "
      "s.name_id, a.keyring, a.playable\n  FROM combat_dungeons d " +
          access + "\n  JOIN " + *view +
          " cm ON cm.map_id = d.entrance_map_id\n  LEFT JOIN subareas s ON s.subarea_id = cm.shown_subarea_id\n  WHERE "
          "cm.shown_world IS NOT NULL AND d.name_id IS NOT NULL AND d.min_level IS NOT NULL\n  ORDER BY d.dungeon_id",
      [&](sql::Statement& s) {
        // Every value is read before anything is written: a value that does not read fails the
        // answer, and no half-written entry is left behind.
        const Id id = s.get_int64(0), name_id = s.get_int64(1), level = s.get_int64(2), entrance = s.get_int64(3),
                 world_map = s.get_int64(4), x = s.get_int64(5), y = s.get_int64(6);
        // Empty when the entrance has no shown sub-area, or when that sub-area is unknown or has
        // no name.
        const std::optional<Id> zone = s.get_optional_int64(7);
        const Id keyring = s.get_int64(8), playable = s.get_int64(9);

        // Stands in for a dungeon without rooms, so that my_rooms can be a reference in both cases
        // and no list is copied.
        static const std::vector<Room> no_rooms;
        const auto it = rooms.find(id);
        const std::vector<Room>& my_rooms = it != rooms.end() ? it->second : no_rooms;
        std::optional<Id> top;
        int at_top = 0;
        std::optional<Id> boss_room;
        // Finds the highest rank and counts the rooms that hold it; a new highest rank restarts
        // the count at 1. Ranks 1, 2, 3 end with one room at the top, ranks 1, 3, 3 with two.
        for (const auto& r : my_rooms) {
          if (!r.rank) continue;
          if (!top || *r.rank > *top) {
            top = r.rank;
            at_top = 1;
            boss_room = r.map_id;
          } else if (*r.rank == *top) {
            ++at_top;
          }
        }
        w.begin_object();
        w.key("id").integer(id);
        w.key("nameId").integer(name_id);
        w.key("level").integer(level);
        w.key("entranceMapId").integer(entrance);
        w.key("worldMap").integer(world_map);
        w.key("coords").begin_array().integer(x).integer(y).end_array();
        w.key("zoneNameId").value(zone);
        w.key("rooms").begin_array();
        // Filled while the rooms are written and read by the resource totals further down, so the
        // rooms have to come first.
        std::set<Id> played;
        for (const auto& r : my_rooms) {
          w.begin_object();
          w.key("mapId").integer(r.map_id);
          w.key("rank").value(r.rank);
          w.key("nameId").value(r.name_id);
          w.key("fightMapId").value(r.fight_map_id);
          w.key("played").boolean(r.played);
          w.end_object();
          if (r.played) played.insert(r.map_id);
        }
        w.end_array();
        // A boss room is named only when a single room holds the highest rank. A tie, or a dungeon
        // without ranks, gives null.
        w.key("bossRoomMapId").value(at_top == 1 ? boss_room : std::nullopt);
        w.key("bosses").begin_array();
        if (auto b = bosses.find(id); b != bosses.end())
          for (const auto& boss : b->second) {
            w.begin_object();
            w.key("gfxId").integer(boss.gfx_id);
            json::write_into(w.key("monsterIds"), boss.monster_ids);
            w.key("nameIds").begin_array();
            // An unnamed monster keeps its place as null, so nameIds still lines up with
            // monsterIds.
            for (auto n : boss.name_ids) n == -1 ? w.null() : w.integer(n);
            w.end_array();
            w.key("lifeMin").value(boss.life_min);
            w.key("lifeMax").value(boss.life_max);
            w.end_object();
          }
        w.end_array();
        w.key("monsterIds");
        if (auto m = monsters.find(id); m != monsters.end())
          json::write_into(w, m->second);
        else
          w.begin_array().end_array();
        // Sums each type over the played rooms: 3 and 2 in two played rooms give 5, and 4 in a
        // room that is not played adds nothing. Both arrays below walk this same sorted map, which
        // is what makes a type and its count share a position.
        std::map<std::string, Id> totals;
        if (auto r = resources.find(id); r != resources.end())
          for (const auto& res : r->second)
            if (played.contains(res.map_id)) totals[res.type] += res.count;
        w.key("resourceTypes").begin_array();
        for (const auto& entry : totals) w.string(entry.first);
        w.end_array();
        w.key("resourceCounts").begin_array();
        for (const auto& entry : totals) w.integer(entry.second);
        w.end_array();
        w.key("keyring").boolean(keyring != 0);
        w.key("keys").begin_array();
        if (auto k = keys.find(id); k != keys.end())
          for (const auto& key : k->second)
            w.begin_object().key("itemId").integer(key.item_id).key("quantity").integer(key.quantity).end_object();
        w.end_array();
        // access_join lets only the fixed ids through without playable = 1, so no other dungeon
        // can be shown as locked.
        w.key("locked").boolean(playable == 0);
        w.key("seasonalClosed").boolean(closed.contains(id));
        w.end_object();
      });
  if (!done) return fail(done.error());
  return std::move(w.end_array()).finish();
}

}  // namespace pm::world
