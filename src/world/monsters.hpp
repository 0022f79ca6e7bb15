#pragma once
// The ordinary fauna of maps: for each map id, the monsters of its sub-area that pass the
// fauna condition. Used by the level doors, the map-monsters command and the circuit lists.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

// Key: the map id in decimal. Value: ascending distinct monster ids, never empty; a map
// without ordinary fauna has no key.
using MapMonsters = std::unordered_map<std::string, std::vector<std::int64_t>>;

// On the caller's connection, which stays open. An empty list reads nothing.
Result<MapMonsters> query_map_monster_ids(sql::Database& db, const std::vector<std::int64_t>& map_ids);

}  // namespace pm::world
