/*
 * Answers questions about maps and sub-areas from SQL sources supplied by shared helpers:
 * world_cells_sql for the cells of a level, shown_position_view for where a map is shown. The
 * per-item lookups prepare one statement, then reset, bind and step it for each distinct input,
 * keeping the order of first appearance. The paid sub-area query instead binds all its ids at once
 * and filters the rows in C++. Failures come back as a Result carrying a French prefix, including
 * exceptions thrown inside the lookup loops.
 */
#include "world/subareas.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "world/placement.hpp"
#include "world/query.hpp"

namespace pm::world {

void to_json(json::Value& j, const CellMaps& r) {
  j = json::Value::object();
  for (const auto& [cell, map] : r.entries) j[cell] = map;
}

void to_json(json::Value& j, const PaidSubareaRow& r) {
  j = json::Value::object();
  j["subareaId"] = r.subarea_id;
  j["nameId"] = r.name_id;
  j["worldMap"] = json_or_null(r.world_map);
}

Result<std::vector<CellSubarea>> get_subarea_coords(sql::Database& db, std::int64_t world_map, std::int64_t level) {
  // The level shapes the SQL text itself, while the world is left as parameter ?1 inside it.
  // Statements wrapped around this text must therefore number their own parameters from ?2.
  auto cells = world_cells_sql(db, level);
  if (!cells) return fail(cells.error());
  return query_rows<CellSubarea>(
      db, "SELECT pos_x, pos_y, subarea_id FROM (" + *cells + ") ORDER BY pos_x, pos_y",
      Subject{"❌ Préparation requête cases des sous-zones: ", "❌ Requête cases des sous-zones: ",
              "❌ Lecture cases des sous-zones: "},
      BadRow::Fail, [](sql::Statement& st) { return CellSubarea{st.get_int64(0), st.get_int64(1), st.get_int64(2)}; },
      world_map);
}

Result<CellMaps> resolve_outdoor_map_ids_from_coords(sql::Database& db, const std::vector<Coord>& coords,
                                                     std::optional<std::int64_t> world_map, std::int64_t level) {
  CellMaps out;
  if (coords.empty()) return out;
  auto cells = world_cells_sql(db, level);
  if (!cells) return fail(cells.error());
  const Subject subject{"❌ Erreur préparation resolve_outdoor_map_ids: ", "❌ Erreur lecture resolve_outdoor_map_ids: ",
                        "❌ Erreur lecture resolve_outdoor_map_ids: "};
  auto st = prepare(db, "SELECT pos_x, pos_y, map_id FROM (" + *cells + ") WHERE pos_x = ?2 AND pos_y = ?3", subject);
  if (!st) return fail(st.error());
  const std::int64_t world = world_map.value_or(1);
  std::unordered_set<std::string> seen;
  for (const auto& [x, y] : coords) {
    std::string key = fmt::format("{},{}", x, y);
    // A repeated coordinate is skipped before it reaches the database: (3,-5) asked twice builds
    // the key "3,-5" twice but queries once. The set keeps its own copy, so the key can be moved
    // into the result later.
    if (!seen.insert(key).second) continue;
    try {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset has to come first on each pass. Only the first row is read, and a cell without one
      // is simply absent from the result.
      st->reset();
      st->bind_all(world, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
      // A map id that is not an INTEGER gives no key; a failing bind or step is the answer.
      if (st->step() && st->column_type(2) == sql::ColumnType::Integer)
        out.entries.emplace_back(std::move(key), decimal(st->get_int64(2)));
    } catch (const std::exception& e) {
      return fail(subject.read + e.what());
    }
  }
  return out;
}

Result<std::vector<std::int64_t>> validate_outdoor_map_ids(sql::Database& db, const std::vector<std::int64_t>& map_ids) {
  std::vector<std::int64_t> rejected;
  if (map_ids.empty()) return rejected;
  auto view = shown_position_view(db);
  if (!view) return fail(view.error());
  const Subject subject{"❌ Erreur préparation validate_outdoor_map_ids: ",
                        "❌ Erreur lecture validate_outdoor_map_ids: ", "❌ Erreur lecture validate_outdoor_map_ids: "};
  auto st = prepare(db, "SELECT 1 FROM " + *view + " cm WHERE cm.map_id = ?1 AND cm.shown_world IS NOT NULL", subject);
  if (!st) return fail(st.error());
  std::unordered_set<std::int64_t> seen;
  for (auto id : map_ids) {
    if (!seen.insert(id).second) continue;
    try {
      st->reset();
      st->bind(1, id);
      // No row covers two cases alike: a map the view does not hold, and one it holds with a NULL
      // shown world.
      if (!st->step()) rejected.push_back(id);
    } catch (const std::exception& e) {
      return fail(subject.read + e.what());
    }
  }
  return rejected;
}

Result<std::vector<IdPair>> get_subareas_for_maps(sql::Database& db, const std::vector<std::int64_t>& map_ids) {
  std::vector<IdPair> out;
  // There is no early return for an empty list here, so a statement that does not prepare is an
  // error even when no ids are given.
  auto st = prepare(db, "SELECT subarea_id FROM game_maps WHERE map_id = ?1 AND subarea_id IS NOT NULL",
                    Subject::single("❌ Préparation requête sous-zones des cartes: "));
  if (!st) return fail(st.error());
  std::unordered_set<std::int64_t> seen;
  for (auto id : map_ids) {
    if (!seen.insert(id).second) continue;
    try {
      st->reset();
      st->bind(1, id);
      // Maps without a sub-area are left out, so the result can be shorter than the input; pairing
      // the id with its sub-area lets callers match them up.
      if (st->step()) out.push_back({id, st->get_int64(0)});
    } catch (const std::exception& e) {
      return fail(fmt::format("❌ Lecture sous-zone de la carte {}: {}", id, e.what()));
    }
  }
  return out;
}

Result<std::vector<PaidSubareaRow>> get_paid_subareas_for_maps(sql::Database& db,
                                                               const std::vector<std::int64_t>& map_ids) {
  using Row = std::array<std::optional<std::int64_t>, 4>;
  std::vector<PaidSubareaRow> out;
  if (map_ids.empty()) return out;
  auto view = shown_position_view(db);
  if (!view) return fail(view.error());
  const Subject subject = Subject::standard("sous-zones payantes");
  // The number of question marks must equal the number of ids bound. DISTINCT covers the world
  // too, so a sub-area shown in two worlds gives two rows.
  auto st = prepare_with_ids(db,
                    "SELECT DISTINCT cm.subarea_id, sa.name_id, sa.area_id, cm.shown_world AS monde FROM " + *view +
                        " cm LEFT JOIN subareas sa ON sa.subarea_id = cm.subarea_id WHERE cm.map_id IN (" +
                        question_marks(map_ids.size()) + ") ORDER BY cm.subarea_id, monde",
                    subject, map_ids);
  if (!st) return fail(st.error());
  auto rows = read_rows<Row>(*st, subject, BadRow::LeaveOut, [](sql::Statement& s) {
    return Row{s.get_optional_int64(0), s.get_optional_int64(1), s.get_optional_int64(2), s.get_optional_int64(3)};
  });
  if (!rows) return fail(rows.error());
  for (const auto& [subarea, name, area, world] : *rows) {
    // The LEFT JOIN yields a NULL name when subareas has no matching row, and such rows are
    // dropped here.
    if (!subarea || !name) continue;
    // An empty optional never equals a number, so a row without an area passes both area tests,
    // and one without a world passes the world test and keeps its null. In area 18 only two
    // sub-areas survive: 99 is kept, 98 is dropped.
    if (area == 45) continue;
    if (area == 18 && *subarea != 99 && *subarea != 100) continue;
    if (world == 2) continue;
    out.push_back({*subarea, *name, world});
  }
  return out;
}

}  // namespace pm::world
