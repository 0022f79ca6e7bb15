#include "world/level_doors.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>

#include "data/probes.hpp"
#include "world/monsters.hpp"
#include "world/query.hpp"

namespace pm::world {
namespace {

struct LevelMap {
  std::int64_t x, y, level;
};

struct Passage {
  std::int64_t from, to;
  bool conditioned;
};

struct GroupAcc {
  std::set<GridCell> cells;
  std::int64_t map_count = 0;
  std::set<std::int64_t> monsters;
  std::map<std::string, std::int64_t> resources;
};

struct DoorAcc {
  std::set<std::int64_t> targets;
  std::int64_t min_source = 0;
  bool conditioned = true;
  std::int64_t min_target = 0;
};

const Subject& doors_subject() {
  static const Subject s = Subject::single("❌ Lecture portes des niveaux: ");
  return s;
}

// A probe whose failure is the command's error.
Result<bool> probe(sql::Database& db, std::string_view table) { return data::probe_table_exists(db, table); }

}  // namespace

void to_json(json::Value& j, const LevelDoor& r) {
  j = json::Value::object();
  j["x"] = r.x;
  j["y"] = r.y;
  j["mapId"] = r.map_id;
  j["level"] = r.level;
  j["targetLevel"] = r.target_level;
  j["conditioned"] = r.conditioned;
  j["fromGroup"] = r.from_group;
  j["toGroups"] = r.to_groups;
  j["arrival"] = r.arrival;
}

void to_json(json::Value& j, const GroupResourceCount& r) {
  j = json::Value::object();
  j["resourceType"] = r.resource_type;
  j["count"] = r.count;
}

void to_json(json::Value& j, const LevelGroup& r) {
  j = json::Value::object();
  j["id"] = r.id;
  j["level"] = r.level;
  j["cells"] = r.cells;
  j["mapCount"] = r.map_count;
  j["useful"] = r.useful;
  j["unpeopledCells"] = r.unpeopled_cells;
  j["monsterIds"] = r.monster_ids;
  j["resources"] = r.resources;
}

void to_json(json::Value& j, const LevelDoorsResult& r) {
  j = json::Value::object();
  j["doors"] = r.doors;
  j["groups"] = r.groups;
}

std::int64_t find_group_root(std::unordered_map<std::int64_t, std::int64_t>& parent, std::int64_t map) {
  std::int64_t root = map;
  for (auto it = parent.find(root); it != parent.end() && it->second != root; it = parent.find(root)) root = it->second;
  for (std::int64_t at = map; at != root;) {
    auto& p = parent[at];
    at = std::exchange(p, root);
  }
  return root;
}

Result<LevelDoorsResult> list_level_doors(sql::Database& db, std::int64_t world_map) {
  LevelDoorsResult out;
  auto has_levels = probe(db, "game_map_levels");
  if (!has_levels) return fail(has_levels.error());
  if (!*has_levels) return out;

  // Level map table.
  std::unordered_map<std::int64_t, LevelMap> maps;
  {
    auto rows = query_rows<std::pair<std::int64_t, LevelMap>>(
        db,
        "SELECT l.map_id, g.pos_x, g.pos_y, l.level FROM game_map_levels l JOIN game_maps g ON g.map_id = l.map_id "
        "WHERE g.world_map = ?1",
        doors_subject(), BadRow::Fail,
        [](sql::Statement& st) {
          return std::pair{st.get_int64(0), LevelMap{st.get_int64(1), st.get_int64(2), st.get_int64(3)}};
        },
        world_map);
    if (!rows) return fail(rows.error());
    for (auto& [id, m] : *rows) maps[id] = m;  // a map read twice keeps its last row
  }
  if (maps.empty()) return out;

  // Useful maps.
  auto has_harvest = probe(db, "harvest_resources");
  if (!has_harvest) return fail(has_harvest.error());
  auto has_dungeons = probe(db, "combat_dungeons");
  if (!has_dungeons) return fail(has_dungeons.error());
  std::string useful_sql = "SELECT g.map_id FROM game_maps g WHERE g.world_map = ?1 AND g.outdoor = 1";
  if (*has_harvest)
    useful_sql +=
        " UNION SELECT DISTINCT h.map_id FROM harvest_resources h JOIN game_maps g ON g.map_id = h.map_id WHERE "
        "g.world_map = ?1";
  if (*has_dungeons)
    useful_sql +=
        " UNION SELECT d.entrance_map_id FROM combat_dungeons d JOIN game_maps g ON g.map_id = d.entrance_map_id "
        "WHERE g.world_map = ?1";
  auto useful_rows = query_rows<std::int64_t>(
      db, useful_sql, doors_subject(), BadRow::Fail, [](sql::Statement& st) { return st.get_int64(0); }, world_map);
  if (!useful_rows) return fail(useful_rows.error());
  const std::unordered_set<std::int64_t> useful(useful_rows->begin(), useful_rows->end());

  // Listed outdoor maps of non-zero levels, and their fauna.
  auto outdoor = query_rows<std::int64_t>(
      db, "SELECT map_id FROM game_maps WHERE world_map = ?1 AND outdoor = 1", doors_subject(), BadRow::Fail,
      [](sql::Statement& st) { return st.get_int64(0); }, world_map);
  if (!outdoor) return fail(outdoor.error());
  std::vector<std::int64_t> listed;
  for (auto id : *outdoor) {
    auto it = maps.find(id);
    if (it != maps.end() && it->second.level != 0) listed.push_back(id);
  }
  auto monsters = query_map_monster_ids(db, listed);
  if (!monsters) return fail(monsters.error());
  const std::unordered_set<std::int64_t> listed_set(listed.begin(), listed.end());

  // Harvest counts per map.
  std::unordered_map<std::int64_t, std::vector<std::pair<std::string, std::int64_t>>> harvest;
  if (*has_harvest) {
    auto rows = query_rows<std::tuple<std::int64_t, std::string, std::int64_t>>(
        db,
        "SELECT h.map_id, h.resource_type, COUNT(*) FROM harvest_resources h JOIN game_maps g ON g.map_id = h.map_id "
        "WHERE g.world_map = ?1 GROUP BY h.map_id, h.resource_type",
        doors_subject(), BadRow::Fail,
        [](sql::Statement& st) { return std::tuple{st.get_int64(0), st.get_text(1), st.get_int64(2)}; }, world_map);
    if (!rows) return fail(rows.error());
    for (auto& [id, type, count] : *rows) harvest[id].emplace_back(std::move(type), count);
  }

  // Passages between two different maps of the table, in one pass over every edge.
  std::vector<Passage> passages;
  {
    auto st = prepare(db, "SELECT from_map_id, to_map_id, criterion FROM game_edges", doors_subject());
    if (!st) return fail(st.error());
    // Filtered while reading: most edges of the game touch no map of this world's levels.
    auto read = each_row(*st, doors_subject(), BadRow::Fail, [&](sql::Statement& s) {
      const std::int64_t from = s.get_int64(0), to = s.get_int64(1);
      const auto criterion = s.get_optional_text(2);
      if (from != to && maps.contains(from) && maps.contains(to))
        passages.push_back(Passage{from, to, criterion && !criterion->empty()});
    });
    if (!read) return fail(read.error());
  }

  // Groups: maps joined by passages on one level; the root is the smallest map id.
  std::unordered_map<std::int64_t, std::int64_t> parent;
  parent.reserve(maps.size());
  for (const auto& [id, m] : maps) parent[id] = id;
  for (const auto& p : passages) {
    if (maps[p.from].level != maps[p.to].level) continue;
    const auto a = find_group_root(parent, p.from), b = find_group_root(parent, p.to);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }

  std::vector<std::int64_t> ids;
  ids.reserve(maps.size());
  for (const auto& [id, m] : maps) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::map<std::int64_t, GroupAcc> groups;
  std::set<GridCell> peopled;
  std::unordered_set<std::int64_t> useful_roots;
  for (auto id : ids) {
    const auto& m = maps[id];
    const auto root = find_group_root(parent, id);
    auto& g = groups[root];
    g.cells.insert({m.x, m.y});
    ++g.map_count;
    if (listed_set.contains(id)) peopled.insert({m.x, m.y});
    if (useful.contains(id)) useful_roots.insert(root);
    if (auto it = monsters->find(decimal(id)); it != monsters->end()) g.monsters.insert(it->second.begin(), it->second.end());
    if (auto it = harvest.find(id); it != harvest.end())
      for (const auto& [type, count] : it->second) g.resources[type] += count;
  }
  for (auto& [root, g] : groups) {
    LevelGroup r;
    r.id = root;
    r.level = maps[root].level;
    r.cells.assign(g.cells.begin(), g.cells.end());
    r.map_count = g.map_count;
    r.useful = useful_roots.contains(root);
    if (r.level != 0)
      for (const auto& c : r.cells)
        if (!peopled.contains(c)) r.unpeopled_cells.push_back(c);
    r.monster_ids.assign(g.monsters.begin(), g.monsters.end());
    for (const auto& [type, count] : g.resources) r.resources.push_back({type, count});
    out.groups.push_back(std::move(r));
  }

  // Doors: passages between levels, merged per (level, target level, position, source group).
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>, DoorAcc> doors;
  for (const auto& p : passages) {
    const auto& a = maps[p.from];
    const auto& b = maps[p.to];
    if (a.level == b.level) continue;
    const auto ra = find_group_root(parent, p.from), rb = find_group_root(parent, p.to);
    if (b.level != 0 && !useful_roots.contains(rb)) continue;
    auto& d = doors.try_emplace({a.level, b.level, a.x, a.y, ra}, DoorAcc{{}, p.from, true, p.to}).first->second;
    d.targets.insert(rb);
    d.conditioned = d.conditioned && p.conditioned;
    d.min_source = std::min(d.min_source, p.from);
    d.min_target = std::min(d.min_target, p.to);
  }
  for (const auto& [key, d] : doors) {
    const auto& [level, target_level, x, y, from_group] = key;
    const auto& arrival = maps[d.min_target];
    out.doors.push_back(LevelDoor{x, y, d.min_source, level, target_level, d.conditioned, from_group,
                                  std::vector<std::int64_t>(d.targets.begin(), d.targets.end()),
                                  GridCell{arrival.x, arrival.y}});
  }
  return out;
}

}  // namespace pm::world
