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
  bool unreadable = false;  // a value other than the id did not read (null in the answer)
};

struct ZoneRow {
  std::int64_t subarea_id = 0;
  std::optional<std::int64_t> name_id;
  bool unreadable = false;  // its name did not read (null in the answer)
};

void to_json(json::Value& j, const AreaRow& r);
void to_json(json::Value& j, const ZoneRow& r);  // id and filename: the decimal text of the id

// Ascending by area id; a row whose id does not read is left out, one whose other values do
// not read is listed with what does read and marked `"unreadable": true`.
Result<std::vector<AreaRow>> list_areas(sql::Database& db);
// Ascending by the numeric sub-area id; a row whose id does not read is left out, one whose
// name does not read is listed and marked.
Result<std::vector<ZoneRow>> list_zones(sql::Database& db);

}  // namespace pm::world
