#pragma once
// The game's naming units of geography: every area with its sub-areas, every sub-area.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

struct AreaRow {
  std::int64_t area_id = 0;
  std::optional<std::int64_t> name_id;
  std::vector<std::int64_t> subarea_ids;
};

struct ZoneRow {
  std::int64_t subarea_id = 0;
  std::optional<std::int64_t> name_id;
};

void to_json(json::Value& j, const AreaRow& r);
void to_json(json::Value& j, const ZoneRow& r);  // id and filename: the decimal text of the id

// Ascending by area id; a row whose values do not fit is left out.
Result<std::vector<AreaRow>> list_areas(sql::Database& db);
// Ascending by the numeric sub-area id; a row whose values do not fit is left out.
Result<std::vector<ZoneRow>> list_zones(sql::Database& db);

}  // namespace pm::world
