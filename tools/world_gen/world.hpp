#pragma once
// The demo world: an invented game world described once in memory (maps, places, points of
// interest, dungeons, monsters, harvest spots, texts, routes) from a seed, then written as the
// reference snapshot and as the answers of the public game database.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/json/value.hpp"

namespace pm::worldgen {

struct GenOptions {
  std::uint64_t seed = 1;
  bool small = false;  // a world 1 of 7 × 7 cells instead of 17 × 17 (tests)
};

struct GameMap {
  std::int64_t id = 0;
  int x = 0, y = 0;
  int world = 1;
  std::int64_t subarea = 0;
  bool outdoor = true;
  int level = 0;  // 0: outside; −1 below ground, 1 rooms (game_map_levels)
};

struct Harvest {
  std::int64_t map_id = 0;
  int cell = 0;
  std::string type;        // resource key ("fer")
  std::string profession;  // "Mineur"
  std::int64_t item_id = 0;
};

struct World {
  GenOptions options;
  std::vector<std::string> sql;   // every row of the snapshot, in order
  std::vector<GameMap> maps;
  std::vector<Harvest> harvest;
  // text id → five names (fr, en, es, de, pt)
  std::map<std::int64_t, std::vector<std::string>> texts;
  std::map<std::int64_t, std::int64_t> subarea_names;  // subarea id → name text id
  std::map<std::int64_t, std::int64_t> subarea_areas;  // subarea id → area id
  std::vector<int> world_ids;                         // worlds with a picture
  std::vector<std::int64_t> monster_gfx;              // gfx ids of monster icons
  std::vector<std::int64_t> icon_items;               // item ids that have an icon
  json::Value facts = json::Value::object();
};

// The world of this seed; the same options always give the same world.
World make_world(const GenOptions& options);

// CREATE statements of the snapshot: the reference layout (routing tables from the application's
// own batch), the six snapshot-only tables and the route tables in their current layout.
std::vector<std::string> snapshot_schema();

}  // namespace pm::worldgen
