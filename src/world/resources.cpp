/*
 * Harvest spots are counted by SQL grouping and reshaped into JSON, over the same lower-cased
 * source in both queries. For markers, the category picks a profession, a sub-select from
 * world_cells_sql supplies the placed maps, and sorted rows are folded into one marker per map.
 * Totals join the spots to the view from shown_position_view instead and cover all professions.
 * Failures come back as the error of the Result.
 */
#include "world/resources.hpp"

#include <sqlite3.h>

#include <array>
#include <utility>

#include "world/placement.hpp"
#include "world/query.hpp"

namespace pm::world {

namespace {

// Lower-casing happens inside the sub-select, so spellings that differ in ASCII case fall into one
// group in both queries. The text is placed after FROM and needs an alias, here v.
constexpr std::string_view kHarvestSource =
    "(SELECT map_id, cell_id, LOWER(resource_type) AS resource_type, profession FROM harvest_resources)";

}  // namespace

std::optional<std::string_view> profession_of_category(std::string_view category) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kProfessions{{
      {"bois", "Bucheron"},
      {"herbes", "Alchimiste"},
      {"minerais", "Mineur"},
      {"cereales", "Paysan"},
      {"poissons", "Pecheur"},
  }};
  // The match is exact, so "Bois" finds nothing. The returned view points to a string literal and
  // stays valid after the call.
  for (const auto& [name, profession] : kProfessions)
    if (name == category) return profession;
  return std::nullopt;
}

Result<json::Value> get_resource_map_markers(sql::Database& db, std::string_view category, std::int64_t world_map,
                                             std::int64_t level) {
  const auto profession = profession_of_category(category);
  // An unknown category ends here with an empty array, before the database is touched.
  if (!profession) return json::Value::array();
  auto cells = world_cells_sql(db, level);
  if (!cells) return fail(cells.error());
  // ?1 is left to the cells sub-select and ?2 is the profession, matching the order of bind_all
  // below. COUNT counts joined rows, so the sub-select must give a map once or its counts
  // multiply. Sorting by map id first is what the folding of rows relies on.
  const std::string sql = "SELECT v.map_id, t.pos_x, t.pos_y, v.resource_type, COUNT(*) AS count FROM " +
                          std::string(kHarvestSource) + " v JOIN (" + *cells +
                          ") t ON t.map_id = v.map_id WHERE v.profession = ?2 GROUP BY v.map_id, v.resource_type "
                          "ORDER BY v.map_id, count DESC, v.resource_type";
  const Subject subject = Subject::standard("marqueurs ressources");
  auto st = prepare(db, sql, subject);
  if (!st) return fail(st.error());
  // SQLite returns the largest parameter number here. A sub-select that also used ?3 would give 3
  // and stop, rather than run with ?3 unbound and read as NULL.
  if (sqlite3_bind_parameter_count(st->handle()) != 2) return fail(subject.start + "nombre de paramètres inattendu");
  try {
    st->bind_all(world_map, std::string(*profession));
  } catch (const std::exception& e) {
    return fail(subject.start + e.what());
  }
  json::Value markers = json::Value::array();
  auto done = each_row(*st, subject, BadRow::LeaveOut, [&](sql::Statement& s) {
    const std::int64_t map_id = s.get_int64(0), x = s.get_int64(1), y = s.get_int64(2);
    std::string type = s.get_text(3);
    const std::int64_t count = s.get_int64(4);
    json::Value pair = json::Value::object();
    pair["resource_type"] = std::move(type);
    pair["count"] = count;
    // Rows of one map are adjacent, so comparing with the last marker is enough. Rows (5, a, 4),
    // (5, b, 2), (7, a, 1) give two markers, the first with two types.
    if (!markers.empty() && markers.back()["map_id"].get<std::int64_t>() == map_id) {
      markers.back()["types"].push_back(std::move(pair));
      return;
    }
    json::Value marker = json::Value::object();
    marker["map_id"] = map_id;
    marker["pos_x"] = x;
    marker["pos_y"] = y;
    marker["types"] = json::Value::array({std::move(pair)});
    markers.push_back(std::move(marker));
  });
  if (!done) return fail(done.error());
  return markers;
}

Result<json::Value> get_resource_type_totals(sql::Database& db, std::int64_t world_map) {
  auto view = shown_position_view(db);
  if (!view) return fail(view.error());
  // The inner join drops spots whose map is not shown on this world, so a type without spots there
  // has no key at all. Grouping gives one row per type, so no total is overwritten below.
  const std::string sql = "SELECT v.resource_type, COUNT(*) FROM " + std::string(kHarvestSource) + " v JOIN " + *view +
                          " cm ON cm.map_id = v.map_id WHERE cm.shown_world = ?1 GROUP BY v.resource_type";
  auto rows = query_rows<std::pair<std::string, std::int64_t>>(
      db, sql, Subject::standard("totaux ressources"), BadRow::LeaveOut,
      [](sql::Statement& st) { return std::pair{st.get_text(0), st.get_int64(1)}; }, world_map);
  if (!rows) return fail(rows.error());
  json::Value totals = json::Value::object();
  for (auto& [type, count] : *rows) totals[type] = count;
  return totals;
}

}  // namespace pm::world
