#pragma once
// The fauna and fighter catalogues of the web UI: the ordinary fauna of every sub-area, the
// whole bestiary (super-races, races, monsters with their grades), challenges, companions and
// breeds. Names travel as name ids.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "world/query.hpp"

namespace pm::world {

// [{"subarea_id", "monster_ids"}, …] ascending, ordinary fauna only.
Result<json::Value> list_subarea_monsters(sql::Database& db);

// {"superRaces", "races", "monsters"}; nothing is filtered out.
Result<json::Value> list_bestiary(sql::Database& db);

// [{"challengeId", "nameId", "iconId", "descriptionId"}, …] ascending; [] without the table.
Result<json::Value> list_challenges_refdata(sql::Database& db);

using IdNamePairs = std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>;
// (id, name id) of a two-column reference table by ascending id; none without the table.
Result<IdNamePairs> read_id_name_table(sql::Database& db, SqlColumn table, SqlColumn id_column,
                                       SqlColumn name_column);

// {"companions": [{"companionId", "nameId"}], "breeds": [{"breedId", "shortNameId"}]}.
Result<json::Value> list_fighter_refdata(sql::Database& db);

}  // namespace pm::world
