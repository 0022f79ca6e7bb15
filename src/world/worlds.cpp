#include "world/worlds.hpp"

#include "data/probes.hpp"
#include "world/fauna.hpp"
#include "world/placement.hpp"
#include "world/query.hpp"
#include "world/readers.hpp"

namespace pm::world {
namespace {

constexpr std::string_view kMainTemplate = R"(
SELECT w.world_map, w.name_id, w.nature, w.coverage,
  w.bounds_min_x, w.bounds_max_x, w.bounds_min_y, w.bounds_max_y,
  {harvest} AS harvestable,
  {resources} AS resource_types,
  (SELECT war.tags FROM world_access_requirements war
    WHERE war.world_map = w.world_map LIMIT 1) AS access_tags,
  (SELECT war.min_level FROM world_access_requirements war
    WHERE war.world_map = w.world_map LIMIT 1) AS access_min_level,
  w.mob_level_min, w.mob_level_max,
  {monstres} AS monster_ids
FROM worlds w
ORDER BY w.world_map)";

// The harvest columns, reading the shown-position view for each world.
constexpr std::string_view kHarvestPerWorld = R"(EXISTS (
    SELECT 1 FROM harvest_resources hr JOIN {client_maps} cm ON cm.map_id = hr.map_id
    WHERE cm.shown_world = w.world_map
  ))";
constexpr std::string_view kResourcesPerWorld = R"((SELECT GROUP_CONCAT(DISTINCT hr.resource_type) FROM harvest_resources hr
    JOIN {client_maps} cm ON cm.map_id = hr.map_id
    WHERE cm.shown_world = w.world_map
  ))";

// The same columns over positions and harvest rows worked out once for all worlds: each world's
// distinct resource types already joined in the order the per-world statement gives them
// (ascending: SQLite feeds a DISTINCT aggregate from its sorted temporary tree), and the
// sub-areas shown on each world, once each.
constexpr std::string_view kSharedRows = R"(WITH shown AS MATERIALIZED (
    SELECT map_id, subarea_id, shown_world FROM {view} WHERE shown_world IS NOT NULL),
  shown_subareas AS MATERIALIZED (
    SELECT DISTINCT shown_world, subarea_id FROM shown),
  harvest AS MATERIALIZED (
    SELECT world_map, GROUP_CONCAT(resource_type, ',' ORDER BY resource_type) AS resource_types FROM (
      SELECT DISTINCT cm.shown_world AS world_map, hr.resource_type
      FROM harvest_resources hr JOIN shown cm ON cm.map_id = hr.map_id)
    GROUP BY world_map)
)";
constexpr std::string_view kHarvestShared = "EXISTS (SELECT 1 FROM harvest h WHERE h.world_map = w.world_map)";
constexpr std::string_view kResourcesShared = "(SELECT h.resource_types FROM harvest h WHERE h.world_map = w.world_map)";

constexpr std::string_view kMonsterTemplate = R"((SELECT GROUP_CONCAT(DISTINCT cms.monster_id)
    FROM combat_monster_subareas cms
    WHERE cms.subarea_id IN
      (SELECT lg.subarea_id FROM {landing} t JOIN game_maps lg ON lg.map_id = t.map_id
        WHERE t.world_map = w.world_map
       UNION
       SELECT cm.subarea_id FROM {shown_subareas} cm
        WHERE cm.shown_world = w.world_map
        AND cm.subarea_id NOT IN (SELECT lg.subarea_id FROM {landing} t JOIN game_maps lg
          ON lg.map_id = t.map_id WHERE lg.subarea_id IS NOT NULL
          AND t.world_map IN (SELECT world_map FROM worlds)))
    AND {faune}))";

}  // namespace

void to_json(json::Value& j, const WorldRefRow& r) {
  j = json::Value::object();
  j["worldMap"] = r.world_map;
  j["nameId"] = json_or_null(r.name_id);
  j["nature"] = r.nature;
  j["coverage"] = r.coverage;
  j["boundsMinX"] = json_or_null(r.bounds_min_x);
  j["boundsMaxX"] = json_or_null(r.bounds_max_x);
  j["boundsMinY"] = json_or_null(r.bounds_min_y);
  j["boundsMaxY"] = json_or_null(r.bounds_max_y);
  j["harvestable"] = r.harvestable;
  j["resourceTypes"] = r.resource_types;
  j["monsterIds"] = r.monster_ids;
  j["accessTags"] = r.access_tags;
  j["accessMinLevel"] = json_or_null(r.access_min_level);
  j["mobLevelMin"] = json_or_null(r.mob_level_min);
  j["mobLevelMax"] = json_or_null(r.mob_level_max);
  mark_unreadable(j, r.unreadable);
}

Result<std::string> worlds_refdata_sql(sql::Database& db, WorldsPass pass) {
  auto cms = data::probe_table_exists(db, "combat_monster_subareas");
  if (!cms) return fail(cms.error());
  std::string monsters = "NULL";
  if (*cms) {
    auto fauna = fauna_filter_sql(db, true, false);
    if (!fauna) return fail(fauna.error());
    monsters = replace_all(std::string(kMonsterTemplate), "{faune}", *fauna);
  }
  auto view = shown_position_view(db);
  if (!view) return fail(view.error());
  auto landing = landing_source(db);
  if (!landing) return fail(landing.error());
  const bool shared = pass == WorldsPass::Shared;
  std::string text = replace_all(std::string(kMainTemplate), "{monstres}", monsters);
  text = replace_all(std::move(text), "{harvest}", shared ? kHarvestShared : kHarvestPerWorld);
  text = replace_all(std::move(text), "{resources}", shared ? kResourcesShared : kResourcesPerWorld);
  if (shared) text = replace_all(std::string(kSharedRows), "{view}", *view) + text;
  text = replace_all(std::move(text), "{shown_subareas}", shared ? std::string_view("shown_subareas") : std::string_view(*view));
  text = replace_all(std::move(text), "{client_maps}", shared ? std::string_view("shown") : std::string_view(*view));
  return replace_all(std::move(text), "{landing}", *landing);
}

Result<std::vector<WorldRefRow>> list_worlds_refdata(sql::Database& db) {
  auto text = worlds_refdata_sql(db);
  if (!text) return fail(text.error());
  // A world without its number, nature or coverage is left out; any other value that does not
  // read keeps its world in the list, marked.
  return query_rows<WorldRefRow>(db, *text, Subject::standard("worlds"), BadRow::LeaveOut, [](sql::Statement& st) {
    WorldRefRow r;
    MarkedRow field(st);
    r.world_map = st.get_int64(0);
    r.name_id = field.optional_int(1);
    if (st.is_null(2) || st.is_null(3)) throw sql::ColumnError("NULL nature or coverage");
    r.nature = field.text(2);
    r.coverage = field.text(3);
    r.bounds_min_x = field.optional_int(4);
    r.bounds_max_x = field.optional_int(5);
    r.bounds_min_y = field.optional_int(6);
    r.bounds_max_y = field.optional_int(7);
    r.harvestable = st.get_int64(8) != 0;
    r.resource_types = split_text_list(field.optional_text(9));
    r.access_tags = split_text_list(field.optional_text(10));
    r.access_min_level = field.optional_int(11);
    r.mob_level_min = field.optional_int(12);
    r.mob_level_max = field.optional_int(13);
    r.monster_ids = split_optional_comma_list(field.optional_text(14));
    r.unreadable = field.unreadable();
    return r;
  });
}

}  // namespace pm::world
