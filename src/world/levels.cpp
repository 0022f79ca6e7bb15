/*
 * Answers where maps belong: the levels and unusual passages of the whole game, a per-level
 * summary of one world, and the world a single map is shown in. An absent level or edge table
 * leaves its part of the answer empty, while a failed probe or read of them ends the call. Maps
 * shown elsewhere are the exception: list_map_levels fetches them first, and their read failures
 * are only logged.
 */
#include "world/levels.hpp"

#include "core/log/log.hpp"
#include "data/probes.hpp"
#include "world/placement.hpp"
#include "world/query.hpp"

namespace pm::world {

void to_json(json::Value& j, const MapLevels& r) {
  j = json::Value::object();
  j["levels"] = r.levels;
  j["passages"] = r.passages;
  j["shownAt"] = r.shown_at;
}

void to_json(json::Value& j, const WorldLevelRow& r) {
  j = json::Value::object();
  j["level"] = r.level;
  j["mapCount"] = r.map_count;
  j["subareaId"] = json_or_null(r.subarea_id);
}

Result<std::vector<IdPair>> query_id_pairs(sql::Database& db, std::string_view sql) {
  return query_rows<IdPair>(db, sql, Subject::single("❌ Lecture niveaux des cartes: "), BadRow::Fail,
                            [](sql::Statement& st) { return IdPair{st.get_int64(0), st.get_int64(1)}; });
}

namespace {

constexpr std::string_view kTarget = "app_lib::world::levels";
constexpr std::string_view kShownElsewhere = "❌ Lecture des cartes montrées ailleurs: ";

// The maps shown at another map's coordinates. What cannot be read (a snapshot without the
// worlds catalogue the view needs, a failing row) is logged and shown as none: the levels and
// passages are still answered.
std::vector<std::array<std::int64_t, 3>> maps_shown_elsewhere(sql::Database& db, bool levels) {
  auto view = shown_position_view(db);
  if (!view) {
    log::warn(kTarget, "{}{}", kShownElsewhere, view.error());
    return {};
  }
  // This condition names game_map_levels, so it is added only when that table exists. It leaves
  // out maps that have a level row and maps shown at a map on a non-zero level.
  const std::string extra =
      levels ? " AND cm.map_id NOT IN (SELECT map_id FROM game_map_levels) AND cm.shown_map_id NOT IN (SELECT "
               "map_id FROM game_map_levels WHERE level <> 0)"
             : "";
  // For a map without a shown position the shown columns are NULL, the <> tests are not true and
  // the row drops out. Map 40 at (3, 4) shown at another map's (10, 4) is listed as 40, 10, 4.
  auto shown = query_rows<std::array<std::int64_t, 3>>(
      db,
      "SELECT cm.map_id, cm.shown_x, cm.shown_y FROM " + *view +
          " cm WHERE cm.shown_map_id <> cm.map_id AND (cm.shown_x <> cm.pos_x OR cm.shown_y <> cm.pos_y)" + extra +
          " ORDER BY cm.map_id",
      Subject::single(kShownElsewhere), BadRow::Fail, [](sql::Statement& st) {
        return std::array<std::int64_t, 3>{st.get_int64(0), st.get_int64(1), st.get_int64(2)};
      });
  if (!shown) {
    log::warn(kTarget, "{}", shown.error());
    return {};
  }
  return std::move(*shown);
}

}  // namespace

Result<MapLevels> list_map_levels(sql::Database& db) {
  MapLevels out;
  auto maps = data::probe_table_exists(db, "game_maps");
  if (!maps) return fail(maps.error());
  auto levels = data::probe_table_exists(db, "game_map_levels");
  if (!levels) return fail(levels.error());
  if (*maps) {
    out.shown_at = maps_shown_elsewhere(db, *levels);
  }
  if (!*levels) return out;
  auto level_rows = query_id_pairs(db, "SELECT map_id, level FROM game_map_levels ORDER BY map_id");
  if (!level_rows) return fail(level_rows.error());
  out.levels = std::move(*level_rows);
  auto edges = data::probe_table_exists(db, "game_edges");
  if (!edges) return fail(edges.error());
  if (*edges) {
    // The distance adds both coordinate differences: (3, 4) to (3, 5) gives 1 and is left out,
    // while (3, 4) to (4, 5) gives 2 and two maps on one cell give 0, so both are kept. DISTINCT
    // folds parallel edges.
    auto passages = query_id_pairs(
        db,
        "SELECT DISTINCT e.from_map_id, e.to_map_id FROM game_edges e JOIN game_map_levels a ON a.map_id = "
        "e.from_map_id JOIN game_map_levels b ON b.map_id = e.to_map_id JOIN game_maps ga ON ga.map_id = "
        "e.from_map_id JOIN game_maps gb ON gb.map_id = e.to_map_id WHERE a.level = b.level AND e.from_map_id <> "
        "e.to_map_id AND abs(ga.pos_x - gb.pos_x) + abs(ga.pos_y - gb.pos_y) <> 1 ORDER BY 1, 2");
    if (!passages) return fail(passages.error());
    out.passages = std::move(*passages);
  }
  return out;
}

Result<std::vector<WorldLevelRow>> list_world_levels(sql::Database& db, std::int64_t world_map) {
  auto levels = data::probe_table_exists(db, "game_map_levels");
  if (!levels) return fail(levels.error());
  if (!*levels) return std::vector<WorldLevelRow>{};
  // Above level 1 the smallest sub-area id stands for the level; below that the CASE has no ELSE
  // and yields NULL. With sub-areas 8 and 5, level 2 answers 5 and level 1 answers NULL.
  return query_rows<WorldLevelRow>(
      db,
      "SELECT l.level, COUNT(*), CASE WHEN l.level > 1 THEN MIN(g.subarea_id) END FROM game_map_levels l JOIN "
      "game_maps g ON g.map_id = l.map_id WHERE g.world_map = ?1 GROUP BY l.level ORDER BY l.level",
      Subject{"❌ Préparation requête niveaux du monde: ", "❌ Requête niveaux du monde: ",
              "❌ Lecture niveaux du monde: "},
      BadRow::Fail,
      [](sql::Statement& st) { return WorldLevelRow{st.get_int64(0), st.get_int64(1), st.get_optional_int64(2)}; },
      world_map);
}

Result<std::optional<std::int64_t>> get_world_for_map(sql::Database& db, std::int64_t map_id) {
  auto view = shown_position_view(db);
  if (!view) return fail(view.error());
  auto rows = query_rows<std::optional<std::int64_t>>(
      db, "SELECT cm.shown_world FROM " + *view + " cm WHERE cm.map_id = ?1", Subject::single(""), BadRow::Fail,
      [](sql::Statement& st) { return st.get_optional_int64(0); }, map_id);
  if (!rows) return fail(rows.error());
  // No row and a row holding NULL both end as none, but the empty list has to be caught first
  // because front() needs an element.
  if (rows->empty()) return std::optional<std::int64_t>{};
  return rows->front();
}

}  // namespace pm::world
