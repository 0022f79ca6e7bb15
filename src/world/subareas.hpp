#pragma once
// Maps, world cells and sub-areas: the cells of a world at a level, the map standing for given
// cells, which maps cannot be shown, the sub-area of maps, the paid sub-areas of maps.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "world/levels.hpp"

namespace pm::world {

using CellSubarea = std::array<std::int64_t, 3>;  // [x, y, sub-area]
using Coord = std::pair<std::int32_t, std::int32_t>;

// "x,y" → the map id as text, in the order the cells were first asked.
struct CellMaps {
  std::vector<std::pair<std::string, std::string>> entries;
};

struct PaidSubareaRow {
  std::int64_t subarea_id = 0;
  std::int64_t name_id = 0;
  std::optional<std::int64_t> world_map;
};

void to_json(json::Value& j, const CellMaps& r);
void to_json(json::Value& j, const PaidSubareaRow& r);

Result<std::vector<CellSubarea>> get_subarea_coords(sql::Database& db, std::int64_t world_map, std::int64_t level);
// World 1 when `world_map` is absent.
Result<CellMaps> resolve_outdoor_map_ids_from_coords(sql::Database& db, const std::vector<Coord>& coords,
                                                     std::optional<std::int64_t> world_map, std::int64_t level);
// The ids without a shown position, in order of first appearance.
Result<std::vector<std::int64_t>> validate_outdoor_map_ids(sql::Database& db, const std::vector<std::int64_t>& map_ids);
Result<std::vector<IdPair>> get_subareas_for_maps(sql::Database& db, const std::vector<std::int64_t>& map_ids);
Result<std::vector<PaidSubareaRow>> get_paid_subareas_for_maps(sql::Database& db,
                                                               const std::vector<std::int64_t>& map_ids);

}  // namespace pm::world
