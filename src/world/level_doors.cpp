/*
 * Works out, for one world, which maps on each level hang together and where a map leads to
 * another level. list_level_doors loads the world's maps into a table keyed by map id and reads
 * the passages between them once. Same-level passages merge maps into groups through
 * find_group_root; the others become doors between those groups. Groups have to be final before
 * doors are built, because a door stores group roots and is filtered by the useful ones.
 */
#include "world/level_doors.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>

#include "core/json/read.hpp"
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

// Collects one group while its maps are walked. The sets drop duplicates and keep ascending order,
// whereas map_count counts maps: two maps on one cell give a map_count of 2 and a single cell.
struct GroupAcc {
  std::set<GridCell> cells;
  std::int64_t map_count = 0;
  std::set<std::int64_t> monsters;
  std::map<std::string, std::int64_t> resources;
};

// Merges the passages that share one door key. Keeping the smallest map ids makes the result
// independent of the order in which edges are read.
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

namespace {

void write_cell(json::TextWriter& w, const GridCell& c) { w.begin_array().integer(c[0]).integer(c[1]).end_array(); }

void write_cells(json::TextWriter& w, const std::vector<GridCell>& cells) {
  w.begin_array();
  for (const auto& c : cells) write_cell(w, c);
  w.end_array();
}

}  // namespace

void write_text(json::TextWriter& w, const LevelDoorsResult& r) {
  w.begin_object();
  w.key("doors").begin_array();
  for (const auto& d : r.doors) {
    w.begin_object();
    w.key("x").integer(d.x);
    w.key("y").integer(d.y);
    w.key("mapId").integer(d.map_id);
    w.key("level").integer(d.level);
    w.key("targetLevel").integer(d.target_level);
    w.key("conditioned").boolean(d.conditioned);
    w.key("fromGroup").integer(d.from_group);
    json::write_into(w.key("toGroups"), d.to_groups);
    write_cell(w.key("arrival"), d.arrival);
    w.end_object();
  }
  w.end_array();
  w.key("groups").begin_array();
  for (const auto& g : r.groups) {
    w.begin_object();
    w.key("id").integer(g.id);
    w.key("level").integer(g.level);
    write_cells(w.key("cells"), g.cells);
    w.key("mapCount").integer(g.map_count);
    w.key("useful").boolean(g.useful);
    write_cells(w.key("unpeopledCells"), g.unpeopled_cells);
    json::write_into(w.key("monsterIds"), g.monster_ids);
    w.key("resources").begin_array();
    for (const auto& c : g.resources) {
      w.begin_object();
      w.key("resourceType").string(c.resource_type);
      w.key("count").integer(c.count);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// The first loop climbs to the root; the second points every map passed on the way straight at it,
// which shortens later lookups. With 9 under 5 and 5 under 2, asking for 9 returns 2 and leaves 9
// directly under 2. A map missing from `parent` is its own root and is not inserted, since the
// second loop then does not run.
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
  // ?1 is the same parameter in each branch of the UNION, so one bound value serves whichever
  // branches are added. A branch is added only when its table exists, since naming an absent table
  // would make the whole statement fail to prepare.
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
    // Level 0 maps are left out, so level 0 groups end up without monster ids and their maps do
    // not count towards `peopled`.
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
    // game_edges is not probed first, so a database without it fails here instead of answering
    // groups without passages.
    auto st = prepare(db, "SELECT from_map_id, to_map_id, criterion FROM game_edges", doors_subject());
    if (!st) return fail(st.error());
    // Filtered while reading: most edges of the game touch no map of this world's levels.
    auto read = each_row(*st, doors_subject(), BadRow::Fail, [&](sql::Statement& s) {
      const std::int64_t from = s.get_int64(0), to = s.get_int64(1);
      // Every criterion is read (one that does not read fails the answer), none is copied.
      const bool conditioned = !s.is_null(2) && !s.get_text_view(2).empty();
      // Both ends have to be in the table, which drops edges that leave the world or reach a map
      // without a level. Parallel edges stay separate entries, so an unconditioned one can still
      // clear the flag of a door that another edge conditions.
      if (from != to && maps.contains(from) && maps.contains(to)) passages.push_back(Passage{from, to, conditioned});
    });
    if (!read) return fail(read.error());
  }

  // Groups: maps joined by passages on one level; the root is the smallest map id.
  std::unordered_map<std::int64_t, std::int64_t> parent;
  parent.reserve(maps.size());
  for (const auto& [id, m] : maps) parent[id] = id;
  for (const auto& p : passages) {
    // Direction is ignored when grouping: a one-way passage joins two maps just as a two-way one
    // does.
    if (maps[p.from].level != maps[p.to].level) continue;
    const auto a = find_group_root(parent, p.from), b = find_group_root(parent, p.to);
    // The larger root goes under the smaller, which is what keeps a root the smallest id of its
    // group: joining roots 4 and 9 sets parent[9] to 4.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }

  std::vector<std::int64_t> ids;
  ids.reserve(maps.size());
  for (const auto& [id, m] : maps) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::map<std::int64_t, GroupAcc> groups;
  // Cells holding a listed map, pooled over the non-zero levels: an outdoor map at (3, 4) on level
  // 1 also makes (3, 4) peopled for a level 2 group.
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
    // A passage into a non-zero level counts only if the group it reaches is useful; one into
    // level 0 is kept whatever it reaches.
    if (b.level != 0 && !useful_roots.contains(rb)) continue;
    // The seed values matter only for the first passage of a key; later ones find the existing
    // entry and are merged below. If maps 5 and 6 share a cell and a group, 5 to 20 with a
    // criterion and 6 to 21 without one, both to the same level, give one door: map 5,
    // unconditioned, arriving at map 20's cell.
    auto& d = doors.try_emplace({a.level, b.level, a.x, a.y, ra}, DoorAcc{{}, p.from, true, p.to}).first->second;
    d.targets.insert(rb);
    d.conditioned = d.conditioned && p.conditioned;
    d.min_source = std::min(d.min_source, p.from);
    d.min_target = std::min(d.min_target, p.to);
  }
  for (const auto& [key, d] : doors) {
    const auto& [level, target_level, x, y, from_group] = key;
    // The smallest target map need not lie in the first listed group: targets 10 in group 1 and 7
    // in group 7 list groups 1 and 7, but the arrival is map 7's cell.
    const auto& arrival = maps[d.min_target];
    out.doors.push_back(LevelDoor{x, y, d.min_source, level, target_level, d.conditioned, from_group,
                                  std::vector<std::int64_t>(d.targets.begin(), d.targets.end()),
                                  GridCell{arrival.x, arrival.y}});
  }
  return out;
}

}  // namespace pm::world
