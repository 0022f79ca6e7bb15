#pragma once
// The maps closed out of season, one record per seasonal event.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

struct SeasonalClosureRow {
  std::int64_t event_id = 0;
  std::optional<std::int64_t> name_id;
  std::vector<std::int64_t> map_ids, subarea_ids, area_ids;
  std::optional<std::int64_t> world_map;
  bool unreleased = false;
};

void to_json(json::Value& j, const SeasonalClosureRow& r);

// Column 0 of every row of `sql` run with `event_id` on ?1, as INTEGER; any failure is
// "❌ Erreur lecture des territoires saisonniers: …".
Result<std::vector<std::int64_t>> seasonal_id_list(sql::Database& db, std::string_view sql, std::int64_t event_id);

Result<std::vector<SeasonalClosureRow>> get_seasonal_closures(sql::Database& db);

}  // namespace pm::world
