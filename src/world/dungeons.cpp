#include "world/dungeons.hpp"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/probes.hpp"
#include "world/fauna.hpp"
#include "world/placement.hpp"
#include "world/query.hpp"
#include "world/readers.hpp"

namespace pm::world {

namespace {

using Id = std::int64_t;

struct Room {
  Id map_id;
  std::optional<Id> rank, name_id, fight_map_id;
  bool played = true;
};

struct Resource {
  std::string type;
  Id map_id;
  Id count;
};

std::string access_join() {
  std::string ids;
  for (auto id : kAlwaysListedDungeonIds) ids += (ids.empty() ? "" : ", ") + decimal(id);
  return "JOIN combat_dungeon_access a ON a.dungeon_id = d.dungeon_id AND (a.playable = 1 OR a.dungeon_id IN (" + ids +
         "))";
}

template <class F>
Result<void> run(sql::Database& db, const std::string& sql, F&& take) {
  auto st = prepare(db, sql, Subject::standard("donjons"));
  if (!st) return fail(st.error());
  return each_row(*st, Subject::standard("donjons"), BadRow::Fail, std::forward<F>(take));
}

json::Value optional_json(const std::optional<Id>& v) { return json_or_null(v); }

}  // namespace

Result<json::Value> list_dungeons(sql::Database& db) {
  json::Value out = json::Value::array();
  // Required tables: absent means no catalogue; a failing probe is the answer.
  for (const char* table : {"combat_dungeons", "combat_dungeon_rooms", "combat_dungeon_bosses", "combat_monsters",
                            "combat_monster_subareas", "combat_dungeon_access", "combat_dungeon_keys",
                            "combat_dungeon_room_ranks"}) {
    auto exists = data::probe_table_exists(db, table);
    if (!exists) return fail(exists.error());
    if (!*exists) return out;
  }
  const std::string access = access_join();

  auto fights = data::probe_table_exists(db, "combat_dungeon_fight_maps");
  if (!fights) return fail(fights.error());
  std::unordered_map<Id, std::vector<Room>> rooms;
  {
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
    for (auto& [id, list] : rooms) {
      bool ranked = false;
      for (const auto& r : list) ranked = ranked || r.rank.has_value();
      if (ranked)
        for (auto& r : list) r.played = r.rank.has_value();
    }
  }

  auto grades = data::probe_table_exists(db, "combat_monster_grades");
  if (!grades) return fail(grades.error());
  std::unordered_map<Id, json::Value> bosses;
  {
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
      json::Value boss = json::Value::object();
      boss["gfxId"] = s.get_int64(1);
      boss["monsterIds"] = split_optional_comma_list(s.get_optional_text(2));
      json::Value names = json::Value::array();
      for (auto n : split_optional_comma_list(s.get_optional_text(3)))
        names.push_back(n == -1 ? json::Value(nullptr) : json::Value(n));
      boss["nameIds"] = std::move(names);
      boss["lifeMin"] = optional_json(s.get_optional_int64(4));
      boss["lifeMax"] = optional_json(s.get_optional_int64(5));
      auto& list = bosses[dungeon];
      if (list.is_null()) list = json::Value::array();
      list.push_back(std::move(boss));
    });
    if (!done) return fail(done.error());
  }

  auto fauna = fauna_filter_sql(db, true, false);
  if (!fauna) return fail(fauna.error());
  std::unordered_map<Id, std::vector<Id>> monsters;
  {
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

  std::unordered_map<Id, json::Value> keys;
  {
    auto done = run(db,
                    "SELECT k.dungeon_id, k.item_id, k.quantity\n  FROM combat_dungeon_keys k\n  JOIN combat_dungeons "
                    "d ON d.dungeon_id = k.dungeon_id " +
                        access + "\n  ORDER BY k.dungeon_id, k.item_id",
                    [&](sql::Statement& s) {
                      const Id dungeon = s.get_int64(0);
                      json::Value key = json::Value::object();
                      key["itemId"] = s.get_int64(1);
                      key["quantity"] = s.get_int64(2);
                      auto& list = keys[dungeon];
                      if (list.is_null()) list = json::Value::array();
                      list.push_back(std::move(key));
                    });
    if (!done) return fail(done.error());
  }

  auto seasonal = data::probe_table_exists(db, "seasonal_closed_maps");
  if (!seasonal) return fail(seasonal.error());
  std::set<Id> closed;
  if (*seasonal) {
    auto done = run(db,
                    "SELECT dungeon_id FROM combat_dungeons WHERE entrance_map_id IN (SELECT map_id FROM "
                    "seasonal_closed_maps)",
                    [&](sql::Statement& s) { closed.insert(s.get_int64(0)); });
    if (!done) return fail(done.error());
  }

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
        const Id id = s.get_int64(0);
        json::Value e = json::Value::object();
        e["id"] = id;
        e["nameId"] = s.get_int64(1);
        e["level"] = s.get_int64(2);
        e["entranceMapId"] = s.get_int64(3);
        e["worldMap"] = s.get_int64(4);
        e["coords"] = json::Value::array({s.get_int64(5), s.get_int64(6)});
        e["zoneNameId"] = optional_json(s.get_optional_int64(7));
        const Id keyring = s.get_int64(8), playable = s.get_int64(9);

        std::vector<Room> my_rooms;
        if (auto it = rooms.find(id); it != rooms.end()) my_rooms = std::move(it->second);
        std::optional<Id> top;
        int at_top = 0;
        std::optional<Id> boss_room;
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
        json::Value room_list = json::Value::array();
        std::set<Id> played;
        for (const auto& r : my_rooms) {
          json::Value room = json::Value::object();
          room["mapId"] = r.map_id;
          room["rank"] = optional_json(r.rank);
          room["nameId"] = optional_json(r.name_id);
          room["fightMapId"] = optional_json(r.fight_map_id);
          room["played"] = r.played;
          room_list.push_back(std::move(room));
          if (r.played) played.insert(r.map_id);
        }
        e["rooms"] = std::move(room_list);
        e["bossRoomMapId"] = at_top == 1 ? json::Value(*boss_room) : json::Value(nullptr);
        auto b = bosses.find(id);
        e["bosses"] = b != bosses.end() ? std::move(b->second) : json::Value::array();
        auto m = monsters.find(id);
        e["monsterIds"] = m != monsters.end() ? json::Value(std::move(m->second)) : json::Value::array();
        std::map<std::string, Id> totals;
        if (auto r = resources.find(id); r != resources.end())
          for (const auto& res : r->second)
            if (played.contains(res.map_id)) totals[res.type] += res.count;
        json::Value types = json::Value::array(), counts = json::Value::array();
        for (const auto& [type, count] : totals) {
          types.push_back(type);
          counts.push_back(count);
        }
        e["resourceTypes"] = std::move(types);
        e["resourceCounts"] = std::move(counts);
        e["keyring"] = keyring != 0;
        auto k = keys.find(id);
        e["keys"] = k != keys.end() ? std::move(k->second) : json::Value::array();
        e["locked"] = playable == 0;
        e["seasonalClosed"] = closed.contains(id);
        out.push_back(std::move(e));
      });
  if (!done) return fail(done.error());
  return out;
}

}  // namespace pm::world
