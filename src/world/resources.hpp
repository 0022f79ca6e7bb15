#pragma once
// Harvestable resources on the world map: one marker per placed map with the resource types of
// one profession, and the spots of every type over a whole world map.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

// The profession of a gathering category ("bois" → "Bucheron"); none for any other text.
std::optional<std::string_view> profession_of_category(std::string_view category);

// Markers by ascending map id, types most spots first; [] for a category without profession.
Result<json::Value> get_resource_map_markers(sql::Database& db, std::string_view category, std::int64_t world_map,
                                             std::int64_t level);
// {"<lower-cased type>": spots, …} over the maps shown on `world_map`.
Result<json::Value> get_resource_type_totals(sql::Database& db, std::int64_t world_map);

}  // namespace pm::world
