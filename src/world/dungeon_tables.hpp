#pragma once
// Per-map and per-monster reference data of the dungeon screens: the combat grids of maps (as
// Base64 of their bit sets) and the unconditional drops of monsters with their rates.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

inline constexpr std::size_t kDungeonBatch = 500;

// [{"mapId", "mov", "los", "floors", "zone", "red", "blue"}, …], sorted within each batch of ids.
Result<json::Value> get_map_grids(sql::Database& db, const std::vector<std::int64_t>& map_ids);

// [{"monster_id", "item_id", "rate_min", "rate_max"}, …] by monster, then drop id.
Result<json::Value> list_monster_drops(sql::Database& db, const std::vector<std::int64_t>& monster_ids);

}  // namespace pm::world
