#pragma once
// The access requirements (level, quest, achievement, fee) that apply to given maps through
// their sub-area, their area or the world they are shown in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

struct AccessRequirementRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> world_map;
  std::string scope_key;  // "monde:1", "zone:12", "sous-zone:7"
  std::optional<std::int64_t> scope_name_id;
  std::string tags;
  std::optional<std::int64_t> min_level, quest_id, achievement_id, cost_kamas;
  std::string fiabilite;
  bool unreadable = false;  // a value other than the id did not read (null or "" in the answer)
};

void to_json(json::Value& j, const AccessRequirementRow& r);

// Each requirement once, ascending by id; all maps asked in one statement. A requirement whose
// id does not read is left out; one whose other values do not read is listed and marked.
Result<std::vector<AccessRequirementRow>> get_access_requirements_for_maps(sql::Database& db,
                                                                           const std::vector<std::int64_t>& map_ids);

}  // namespace pm::world
