#pragma once
// The catalogue of the listed worlds: names, bounds, harvesting, ordinary fauna, access
// requirement and monster levels.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

struct WorldRefRow {
  std::int64_t world_map = 0;
  std::optional<std::int64_t> name_id;
  std::string nature;
  std::string coverage;
  std::optional<std::int64_t> bounds_min_x, bounds_max_x, bounds_min_y, bounds_max_y;
  bool harvestable = false;
  std::vector<std::string> resource_types;
  std::vector<std::int64_t> monster_ids;
  std::vector<std::string> access_tags;
  std::optional<std::int64_t> access_min_level;
  std::optional<std::int64_t> mob_level_min, mob_level_max;
  // A value of the row did not read (null, or empty text, in the answer); shown as "unreadable".
  bool unreadable = false;
};

void to_json(json::Value& j, const WorldRefRow& r);

// How the statement reads the shown positions: once for all worlds (the catalogue's own way), or
// the shown-position view once per sub-query and world (the plain form, the yardstick of the
// shared one).
enum class WorldsPass { Shared, PerWorld };

// The statement, with the fauna condition and the placement texts filled in.
Result<std::string> worlds_refdata_sql(sql::Database& db, WorldsPass pass = WorldsPass::Shared);
Result<std::vector<WorldRefRow>> list_worlds_refdata(sql::Database& db);

}  // namespace pm::world
