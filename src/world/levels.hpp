#pragma once
// Map levels for the whole game, the levels of one world, and the world a map is shown in.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

using IdPair = std::array<std::int64_t, 2>;

struct MapLevels {
  std::vector<IdPair> levels;                      // [map id, level], by map id
  std::vector<IdPair> passages;                    // [from, to], same level, not grid neighbours
  std::vector<std::array<std::int64_t, 3>> shown_at;  // [map id, shown x, shown y]
};

struct WorldLevelRow {
  std::int64_t level = 0;
  std::int64_t map_count = 0;
  std::optional<std::int64_t> subarea_id;  // levels above 1 only
};

void to_json(json::Value& j, const MapLevels& r);
void to_json(json::Value& j, const WorldLevelRow& r);

// Every row of `sql` as two INTEGER columns; any failure is "❌ Lecture niveaux des cartes: …".
Result<std::vector<IdPair>> query_id_pairs(sql::Database& db, std::string_view sql);

Result<MapLevels> list_map_levels(sql::Database& db);
Result<std::vector<WorldLevelRow>> list_world_levels(sql::Database& db, std::int64_t world_map);
// The shown world of the map, or none (no such map, or no shown position).
Result<std::optional<std::int64_t>> get_world_for_map(sql::Database& db, std::int64_t map_id);

}  // namespace pm::world
