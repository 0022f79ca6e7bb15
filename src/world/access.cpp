/*
 * Finds the access requirements whose scope covers the given maps and turns them into JSON. One
 * query joins the maps, as placed by the shown position view, to requirements set on their
 * sub-area, area or shown world. Rows become AccessRequirementRow values first; to_json is a
 * separate step that writes missing values as null.
 */
#include "world/access.hpp"

#include "world/placement.hpp"
#include "world/query.hpp"

namespace pm::world {

void to_json(json::Value& j, const AccessRequirementRow& r) {
  j = json::Value::object();
  j["id"] = r.id;
  j["worldMap"] = json_or_null(r.world_map);
  j["scopeKey"] = r.scope_key;
  j["scopeNameId"] = json_or_null(r.scope_name_id);
  j["tags"] = r.tags;
  j["minLevel"] = json_or_null(r.min_level);
  j["questId"] = json_or_null(r.quest_id);
  j["achievementId"] = json_or_null(r.achievement_id);
  j["costKamas"] = json_or_null(r.cost_kamas);
  j["fiabilite"] = r.fiabilite;
  mark_unreadable(j, r.unreadable);
}

Result<std::vector<AccessRequirementRow>> get_access_requirements_for_maps(sql::Database& db,
                                                                           const std::vector<std::int64_t>& map_ids) {
  if (map_ids.empty()) return std::vector<AccessRequirementRow>{};
  // The returned text is put into the FROM clause as cm, so it must offer map_id, subarea_id and
  // shown_world.
  auto view = shown_position_view(db);
  if (!view) return fail(view.error());
  const Subject subject = Subject::standard("conditions d'accès");
  // DISTINCT merges the repeats that arise when several maps, or several scopes of one map, meet
  // the same requirement: two maps in sub-area 7 give its requirement once. The scope key prefers
  // world, then area, then sub-area. The sa join is a LEFT JOIN so that a map whose sub-area has
  // no row can still match by world.
  auto st = prepare_with_ids(
      db,
      "SELECT DISTINCT war.id, war.tags, war.min_level, war.quest_id, war.achievement_id, war.cost_kamas, "
      "war.fiabilite, CASE WHEN war.world_map IS NOT NULL THEN 'monde:' || war.world_map WHEN war.area_id IS NOT NULL "
      "THEN 'zone:' || war.area_id ELSE 'sous-zone:' || war.subarea_id END AS scope_key, COALESCE(w.name_id, "
      "a.name_id, s.name_id) AS scope_name_id, war.world_map FROM " +
          *view +
          " cm LEFT JOIN subareas sa ON sa.subarea_id = cm.subarea_id JOIN world_access_requirements war ON "
          "war.subarea_id = cm.subarea_id OR war.area_id = sa.area_id OR war.world_map = cm.shown_world LEFT JOIN "
          "worlds w ON w.world_map = war.world_map LEFT JOIN areas a ON a.area_id = war.area_id LEFT JOIN subareas s "
          "ON s.subarea_id = war.subarea_id WHERE cm.map_id IN (" +
          question_marks(map_ids.size()) + ") ORDER BY war.id",
      subject, map_ids);
  if (!st) return fail(st.error());
  return read_rows<AccessRequirementRow>(*st, subject, BadRow::LeaveOut, [](sql::Statement& s) {
    AccessRequirementRow r;
    // Column numbers follow the SELECT list, not the struct: world_map is last, at 9. The flag is
    // taken after the other fields so that it covers them all.
    MarkedRow field(s);
    r.id = s.get_int64(0);
    r.tags = field.text(1);
    r.min_level = field.optional_int(2);
    r.quest_id = field.optional_int(3);
    r.achievement_id = field.optional_int(4);
    r.cost_kamas = field.optional_int(5);
    r.fiabilite = field.text(6);
    r.scope_key = field.text(7);
    r.scope_name_id = field.optional_int(8);
    r.world_map = field.optional_int(9);
    r.unreadable = field.unreadable();
    return r;
  });
}

}  // namespace pm::world
