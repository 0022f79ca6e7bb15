#pragma once
// The levels of one world as connected groups of maps, and the doors leading from a group on
// one level to groups on another.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json/text_writer.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

using GridCell = std::array<std::int64_t, 2>;

struct LevelDoor {
  std::int64_t x = 0, y = 0, map_id = 0, level = 0, target_level = 0;
  bool conditioned = true;
  std::int64_t from_group = 0;
  std::vector<std::int64_t> to_groups;
  GridCell arrival{};
};

struct GroupResourceCount {
  std::string resource_type;
  std::int64_t count = 0;
};

struct LevelGroup {
  std::int64_t id = 0, level = 0;
  std::vector<GridCell> cells;
  std::int64_t map_count = 0;
  bool useful = false;
  std::vector<GridCell> unpeopled_cells;
  std::vector<std::int64_t> monster_ids;
  std::vector<GroupResourceCount> resources;
};

struct LevelDoorsResult {
  std::vector<LevelDoor> doors;
  std::vector<LevelGroup> groups;
};

// {"doors": [{"x", "y", "mapId", "level", "targetLevel", "conditioned", "fromGroup", "toGroups",
// "arrival"}], "groups": [{"id", "level", "cells", "mapCount", "useful", "unpeopledCells",
// "monsterIds", "resources": [{"resourceType", "count"}]}]}, written as text (the answer).
void write_text(json::TextWriter& w, const LevelDoorsResult& r);

// Union-find: the root of `map`, every map on the way re-parented to it.
std::int64_t find_group_root(std::unordered_map<std::int64_t, std::int64_t>& parent, std::int64_t map);

Result<LevelDoorsResult> list_level_doors(sql::Database& db, std::int64_t world_map);

}  // namespace pm::world
