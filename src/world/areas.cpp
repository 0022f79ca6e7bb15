#include "world/areas.hpp"

#include "world/query.hpp"
#include "world/readers.hpp"

namespace pm::world {

void to_json(json::Value& j, const AreaRow& r) {
  j = json::Value::object();
  j["areaId"] = r.area_id;
  j["nameId"] = json_or_null(r.name_id);
  j["subareaIds"] = r.subarea_ids;
}

void to_json(json::Value& j, const ZoneRow& r) {
  j = json::Value::object();
  j["id"] = decimal(r.subarea_id);
  j["nameId"] = json_or_null(r.name_id);
  j["filename"] = decimal(r.subarea_id);
}

Result<std::vector<AreaRow>> list_areas(sql::Database& db) {
  return query_rows<AreaRow>(
      db,
      "SELECT a.area_id, a.name_id, (SELECT group_concat(s.subarea_id) FROM subareas s WHERE s.area_id = a.area_id) "
      "FROM areas a ORDER BY a.area_id",
      Subject::standard("régions"), BadRow::LeaveOut, [](sql::Statement& st) {
        return AreaRow{st.get_int64(0), st.get_optional_int64(1), split_optional_comma_list(st.get_optional_text(2))};
      });
}

Result<std::vector<ZoneRow>> list_zones(sql::Database& db) {
  return query_rows<ZoneRow>(db, "SELECT subarea_id, name_id FROM subareas ORDER BY subarea_id",
                             Subject::standard("zones"), BadRow::LeaveOut, [](sql::Statement& st) {
                               return ZoneRow{st.get_int64(0), st.get_optional_int64(1)};
                             });
}

}  // namespace pm::world
