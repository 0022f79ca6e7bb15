/*
 * Builds pieces of SQL text and itself runs nothing but table probes. The smaller expressions feed
 * the larger ones: shown_position_view embeds the reference lookup, and world_cells_sql embeds the
 * landing source and the position test. Several texts rely on aliases such as `ss` or `stp`, which
 * the enclosing statement has to define.
 */
#include "world/placement.hpp"

#include "data/probes.hpp"

namespace pm::world {
namespace {

// `present` when `table` exists, `absent` when it does not, the probe's text when it fails.
Result<std::string> when_table(sql::Database& db, std::string_view table, std::string present, std::string_view absent) {
  auto exists = data::probe_table_exists(db, table);
  if (!exists) return fail(exists.error());
  return *exists ? std::move(present) : std::string(absent);
}

constexpr std::string_view kEmptyLanding =
    "(SELECT NULL AS world_map, NULL AS pos_x, NULL AS pos_y, NULL AS map_id WHERE 0)";

}  // namespace

Result<std::string> reference_map_expr(sql::Database& db, SqlColumn column) {
  return when_table(db, "game_map_references",
                    "(SELECT gmr.reference_map_id FROM game_map_references gmr WHERE gmr.map_id = " +
                        std::string(column.text()) + ")",
                    "NULL");
}

Result<std::string> map_level_expr(sql::Database& db) {
  return when_table(db, "game_map_levels", "(SELECT gml.level FROM game_map_levels gml WHERE gml.map_id = ss.map_id)",
                    "NULL");
}

Result<std::string> has_reference_map_expr(sql::Database& db) {
  return when_table(db, "game_map_references",
                    "EXISTS (SELECT 1 FROM game_map_references gmr WHERE gmr.map_id = ss.map_id)", "0");
}

// One non-zero coordinate is enough, and COALESCE counts an undecided test as real. A map at (0,
// 0) needs a border edge to a map one step from the origin: a neighbour at (0, 1) proves it, one
// at (5, 3) does not. The outer parentheses keep the OR contained when the text follows an AND.
Result<std::string> real_position_expr(sql::Database& db, SqlColumn column) {
  return when_table(db, "game_edges",
                    "(COALESCE(stp.pos_x <> 0 OR stp.pos_y <> 0, 1) OR EXISTS (SELECT 1 FROM game_edges oce JOIN "
                    "game_maps ocn ON ocn.map_id = oce.to_map_id WHERE oce.from_map_id = " +
                        std::string(column.text()) +
                        " AND oce.kind IN ('border', 'scripted_border') AND abs(ocn.pos_x) + abs(ocn.pos_y) = 1))",
                    "1");
}

// The CASE picks the map whose position is shown: none for a map that is its own reference, the
// map itself when its world is in `worlds`, otherwise its reference. Map 7 in an unlisted world
// with reference 3 takes map 3's position, provided map 3's world is listed. The LEFT JOIN keeps
// the other maps, with NULL shown columns.
Result<std::string> shown_position_view(sql::Database& db) {
  auto r = reference_map_expr(db, "g.map_id");
  if (!r) return r;
  return "(SELECT g.map_id, g.pos_x, g.pos_y, g.subarea_id, sm.world_map AS shown_world, sm.pos_x AS shown_x, "
         "sm.pos_y AS shown_y, sm.map_id AS shown_map_id, sm.subarea_id AS shown_subarea_id FROM game_maps g LEFT "
         "JOIN game_maps sm ON sm.map_id = CASE WHEN " +
         *r + " = g.map_id THEN NULL WHEN g.world_map IN (SELECT world_map FROM worlds) THEN g.map_id ELSE " + *r +
         " END AND sm.world_map IN (SELECT world_map FROM worlds))";
}

Result<std::string> landing_source(sql::Database& db) { return when_table(db, "travel_landing", "travel_landing", kEmptyLanding); }

Result<std::string> world_cells_sql(sql::Database& db, std::int64_t level) {
  auto landing = landing_source(db);
  if (!landing) return landing;
  auto real = real_position_expr(db, "stp.map_id");
  if (!real) return real;
  auto levels = data::probe_table_exists(db, "game_map_levels");
  if (!levels) return fail(levels.error());
  const std::string& l = *landing;
  const std::string lvl = decimal(level);  // an integer, never text of the call
  const std::string filter =
      "stp.subarea_id IS NOT NULL AND EXISTS (SELECT 1 FROM worlds w WHERE w.world_map = ?1) AND stp.subarea_id NOT "
      "IN (SELECT subarea_id FROM subareas WHERE area_id IN (66, 99, 100)) AND " +
      *real;
  // For level 2 the condition reads 2 = 0 and this branch yields nothing: landing rows serve level
  // 0 only.
  const std::string landed = "SELECT t.pos_x, t.pos_y, t.map_id, stp.subarea_id, 1 AS landed FROM " + l +
                             " t JOIN game_maps stp ON stp.map_id = t.map_id WHERE t.world_map = ?1 AND " + lvl +
                             " = 0 AND " + filter;
  if (!*levels) return "SELECT pos_x, pos_y, map_id, subarea_id FROM (" + landed + ")";
  // Each cell keeps one map, a landed one first, then the smallest id: between map 12 not landed
  // and map 30 landed, 30 wins. Landing maps with a level row are cut from the first branch
  // because the second brings them in at their own level.
  return "SELECT pos_x, pos_y, map_id, subarea_id FROM (SELECT pos_x, pos_y, map_id, subarea_id, ROW_NUMBER() OVER "
         "(PARTITION BY pos_x, pos_y ORDER BY landed DESC, map_id) AS cell_rank FROM (" +
         landed +
         " AND NOT EXISTS (SELECT 1 FROM game_map_levels cl WHERE cl.map_id = t.map_id) UNION ALL SELECT stp.pos_x, "
         "stp.pos_y, stp.map_id, stp.subarea_id, EXISTS (SELECT 1 FROM " +
         l +
         " lt WHERE lt.world_map = stp.world_map AND lt.pos_x = stp.pos_x AND lt.pos_y = stp.pos_y AND lt.map_id = "
         "stp.map_id) AS landed FROM game_map_levels l JOIN game_maps stp ON stp.map_id = l.map_id WHERE stp.world_map "
         "= ?1 AND l.level = " +
         lvl + " AND " + filter + ")) WHERE cell_rank = 1";
}

}  // namespace pm::world
