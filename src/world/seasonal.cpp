/*
 * Turns the rows of seasonal_closed_maps into one record per distinct event, in ascending event
 * id. The event list is read first, then a handful of small queries run for each event, with the
 * event id bound on ?1. Table probes come before the loop, so a database without the closure table
 * answers an empty list and one without seasonal_events still gets records, just without names.
 * The first failure ends the call and drops the records built so far.
 */
#include "world/seasonal.hpp"

#include "data/probes.hpp"
#include "world/placement.hpp"
#include "world/query.hpp"

namespace pm::world {
namespace {

const Subject& seasonal_subject() {
  static const Subject s = Subject::single("❌ Erreur lecture des territoires saisonniers: ");
  return s;
}

// The first row's column 0 (NULL or INTEGER), none without a row.
Result<std::optional<std::int64_t>> first_optional_id(sql::Database& db, std::string_view sql, std::int64_t event_id) {
  // The row type is itself optional, so a NULL column is a valid row here. A NULL value and a
  // missing row both come out as an empty optional, and the caller cannot tell them apart.
  auto rows = query_rows<std::optional<std::int64_t>>(
      db, sql, seasonal_subject(), BadRow::Fail, [](sql::Statement& st) { return st.get_optional_int64(0); }, event_id);
  if (!rows) return fail(rows.error());
  if (rows->empty()) return std::optional<std::int64_t>{};
  return rows->front();
}

}  // namespace

void to_json(json::Value& j, const SeasonalClosureRow& r) {
  j = json::Value::object();
  j["eventId"] = r.event_id;
  j["nameId"] = json_or_null(r.name_id);
  j["mapIds"] = r.map_ids;
  j["subareaIds"] = r.subarea_ids;
  j["areaIds"] = r.area_ids;
  j["worldMap"] = json_or_null(r.world_map);
  j["unreleased"] = r.unreleased;
}

Result<std::vector<std::int64_t>> seasonal_id_list(sql::Database& db, std::string_view sql, std::int64_t event_id) {
  return query_rows<std::int64_t>(
      db, sql, seasonal_subject(), BadRow::Fail, [](sql::Statement& st) { return st.get_int64(0); }, event_id);
}

Result<std::vector<SeasonalClosureRow>> get_seasonal_closures(sql::Database& db) {
  std::vector<SeasonalClosureRow> out;
  auto closed = data::probe_table_exists(db, "seasonal_closed_maps");
  if (!closed) return fail(closed.error());
  if (!*closed) return out;
  auto events = query_rows<std::int64_t>(db, "SELECT DISTINCT event_id FROM seasonal_closed_maps ORDER BY event_id",
                                         seasonal_subject(), BadRow::Fail,
                                         [](sql::Statement& st) { return st.get_int64(0); });
  if (!events) return fail(events.error());
  auto named = data::probe_table_exists(db, "seasonal_events");
  if (!named) return fail(named.error());
  auto view = shown_position_view(db);
  if (!view) return fail(view.error());
  // Picks the world where most of the event's maps are shown, the lowest id winning a tie: maps in
  // worlds 2, 2 and 1 give 2, while one map each in 1 and 2 gives 1. Maps without a shown world
  // have no vote.
  const std::string world_sql = "SELECT cm.shown_world FROM seasonal_closed_maps c JOIN " + *view +
                                " cm ON cm.map_id = c.map_id WHERE c.event_id = ?1 AND cm.shown_world IS NOT NULL "
                                "GROUP BY cm.shown_world ORDER BY COUNT(*) DESC, cm.shown_world ASC LIMIT 1";
  for (auto e : *events) {
    SeasonalClosureRow r;
    r.event_id = e;
    if (*named) {
      auto name = first_optional_id(db, "SELECT name_id FROM seasonal_events WHERE event_id = ?1", e);
      if (!name) return fail(name.error());
      r.name_id = *name;
    }
    auto world = query_rows<std::int64_t>(
        db, world_sql, seasonal_subject(), BadRow::Fail, [](sql::Statement& st) { return st.get_int64(0); }, e);
    if (!world) return fail(world.error());
    // No row means none of the event's maps has a shown world, so the field stays empty and is
    // written as null.
    if (!world->empty()) r.world_map = world->front();
    auto maps = seasonal_id_list(db, "SELECT map_id FROM seasonal_closed_maps WHERE event_id = ?1 ORDER BY map_id", e);
    if (!maps) return fail(maps.error());
    // The inner join skips closed maps that game_maps does not hold, yet those ids remain in the
    // map list. DISTINCT folds the many maps of one sub-area into a single id.
    auto subareas = seasonal_id_list(db,
                                     "SELECT DISTINCT g.subarea_id FROM seasonal_closed_maps c JOIN game_maps g ON "
                                     "g.map_id = c.map_id WHERE c.event_id = ?1 AND g.subarea_id IS NOT NULL ORDER BY 1",
                                     e);
    if (!subareas) return fail(subareas.error());
    auto areas = seasonal_id_list(db,
                                  "SELECT DISTINCT sa.area_id FROM seasonal_closed_maps c JOIN game_maps g ON g.map_id "
                                  "= c.map_id JOIN subareas sa ON sa.subarea_id = g.subarea_id WHERE c.event_id = ?1 "
                                  "AND sa.area_id IS NOT NULL ORDER BY 1",
                                  e);
    if (!areas) return fail(areas.error());
    r.map_ids = std::move(*maps);
    r.subarea_ids = std::move(*subareas);
    r.area_ids = std::move(*areas);
    // The sign of the event id carries this flag: -3 gives true, 0 and 7 give false.
    r.unreleased = e < 0;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace pm::world
