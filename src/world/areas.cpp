/*
 * Lists the areas with their sub-area ids, and the sub-areas as zones, each by a single query
 * whose rows are converted to JSON separately. Ids are read straight from the statement, since a
 * row is useless without one, while the other values go through MarkedRow, which records a failed
 * read.
 */
#include "world/areas.hpp"

#include "world/query.hpp"
#include "world/readers.hpp"

namespace pm::world {

void to_json(json::Value& j, const AreaRow& r) {
  j = json::Value::object();
  j["areaId"] = r.area_id;
  j["nameId"] = json_or_null(r.name_id);
  j["subareaIds"] = r.subarea_ids;
  mark_unreadable(j, r.unreadable);
}

void to_json(json::Value& j, const ZoneRow& r) {
  j = json::Value::object();
  j["id"] = decimal(r.subarea_id);
  j["nameId"] = json_or_null(r.name_id);
  j["filename"] = decimal(r.subarea_id);
  mark_unreadable(j, r.unreadable);
}

Result<std::vector<AreaRow>> list_areas(sql::Database& db) {
  // The subquery gives one text per area, such as "7,12", which is split into 7 and 12. It is NULL
  // for an area without sub-areas, and its order is not fixed by the query.
  return query_rows<AreaRow>(
      db,
      "SELECT a.area_id, a.name_id, (SELECT group_concat(s.subarea_id) FROM subareas s WHERE s.area_id = a.area_id) "
      "FROM areas a ORDER BY a.area_id",
      Subject::standard("régions"), BadRow::LeaveOut, [](sql::Statement& st) {
        MarkedRow field(st);
        AreaRow r{st.get_int64(0), field.optional_int(1), split_optional_comma_list(field.optional_text(2))};
        // Read only after the fields above, so that their failures are counted.
        r.unreadable = field.unreadable();
        return r;
      });
}

Result<std::vector<ZoneRow>> list_zones(sql::Database& db) {
  return query_rows<ZoneRow>(db, "SELECT subarea_id, name_id FROM subareas ORDER BY subarea_id",
                             Subject::standard("zones"), BadRow::LeaveOut, [](sql::Statement& st) {
                               MarkedRow field(st);
                               ZoneRow r{st.get_int64(0), field.optional_int(1)};
                               r.unreadable = field.unreadable();
                               return r;
                             });
}

}  // namespace pm::world
