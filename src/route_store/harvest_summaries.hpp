#pragma once
// What the harvest rows of a sequence's maps give the route lists, from one read of the rows:
// the miner resource types with their number of cells (most first), every harvestable type
// (ascending, lower case) and the harvest categories of the professions met.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::route_store {

struct HarvestSummary {
  bool ore = false;  // a miner's cell of any type
  std::vector<std::pair<std::string, std::int64_t>> miners;
  std::vector<std::string> types;
  // In the order the steps were stored and, within a map, as its rows come.
  std::vector<std::string> categories;
};

struct HarvestFailureTexts {
  std::string_view prepare, read;
};

// Row id → the summary of its maps (`maps_of(row id)`: in the order its steps were stored, a map
// counted once for types and miners). Every id of `row_ids` is a key. A row that does not read
// is left out; a failed read is `texts` + reason.
using MapsOf = std::unordered_map<std::int64_t, std::vector<std::int64_t>>;
Result<std::unordered_map<std::int64_t, HarvestSummary>> harvest_by_sequence(sql::Database& db,
                                                                             const std::vector<std::int64_t>& row_ids,
                                                                             const MapsOf& maps_of,
                                                                             HarvestFailureTexts texts);

// A list where adding a name already present does nothing.
void add_once(std::vector<std::string>& names, std::string_view name);

}  // namespace pm::route_store
