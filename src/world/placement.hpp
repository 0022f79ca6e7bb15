#pragma once
// SQL text that places maps on the world map: the reference map, the level, whether a
// position is real, the shown position and the map standing for each cell of a world. Each
// builder probes the optional table it reads and puts a neutral constant in place of its
// subquery when the table is absent, so the caller's statement still runs. A probe that fails
// is an error ("lecture de sqlite_master: …"), never taken for an absent table.
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "world/query.hpp"

namespace pm::world {

// The reference map of the map in `column`, or NULL.
Result<std::string> reference_map_expr(sql::Database& db, SqlColumn column);
// The level of the step map `ss.map_id`, or NULL.
Result<std::string> map_level_expr(sql::Database& db);
// 1 when the step map `ss.map_id` has a reference row, else 0.
Result<std::string> has_reference_map_expr(sql::Database& db);
// The coordinates of the caller's `game_maps` row `stp` are real (not the (0, 0) placeholder).
Result<std::string> real_position_expr(sql::Database& db, SqlColumn column);
// A parenthesised derived table: map_id, pos_x, pos_y, subarea_id, shown_world, shown_x,
// shown_y, shown_map_id, shown_subarea_id, one row per map of game_maps.
Result<std::string> shown_position_view(sql::Database& db);
// "travel_landing", or an empty derived table of the same columns when it is absent.
Result<std::string> landing_source(sql::Database& db);
// A SELECT of pos_x, pos_y, map_id, subarea_id: the map standing for each cell of world ?1 at
// `level` (written into the text as a decimal integer).
Result<std::string> world_cells_sql(sql::Database& db, std::int64_t level);

}  // namespace pm::world
