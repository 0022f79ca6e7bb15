/*
 * Reads combat grids for maps and drops for monsters from SQLite and returns them as JSON arrays.
 * Both readers take the same path: an empty id list or an absent main table gives an empty array,
 * otherwise the ids are queried in batches and each row becomes one object. A failed probe,
 * statement or row ends the call with its error, and the rows gathered so far are dropped. Grids
 * go straight to the output, so batch order shows in it, while drops are collected first and
 * sorted over all batches.
 */
#include "world/dungeon_tables.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text/base64.hpp"
#include "data/probes.hpp"
#include "world/query.hpp"

namespace pm::world {

namespace {

// `ids` in batches of at most kDungeonBatch, each handed to `run(batch)`.
template <class F>
Result<void> in_batches(const std::vector<std::int64_t>& ids, F&& run) {
  // The first failing batch ends the loop, so later batches are not queried.
  for (const auto& batch : id_batches(ids, kDungeonBatch))
    if (auto r = run(batch); !r) return r;
  return {};
}

// Throws on any column that is not a Blob, NULL included, so a required grid that is NULL is
// reported with its type and index instead of being encoded as something else.
std::string blob_base64(const sql::Statement& st, int index) {
  if (st.column_type(index) != sql::ColumnType::Blob)
    throw sql::ColumnError("Invalid column type " + std::string(sql::column_type_name(st.column_type(index))) +
                           " at index: " + std::to_string(index) + ", expected Blob");
  const sql::Blob b = st.get_blob(index);
  return text::base64_encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// NULL has to be tested first, because blob_base64 throws on it.
json::Value optional_blob_base64(const sql::Statement& st, int index) {
  if (st.is_null(index)) return nullptr;
  return blob_base64(st, index);
}

// JSON has no NaN or infinity, so such a rate is written as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

}  // namespace

Result<json::Value> get_map_grids(sql::Database& db, const std::vector<std::int64_t>& map_ids) {
  json::Value out = json::Value::array();
  if (map_ids.empty()) return out;
  auto grids = data::probe_table_exists(db, "map_grids");
  if (!grids) return fail(grids.error());
  if (!*grids) return out;
  auto placements = data::probe_table_exists(db, "combat_fight_map_placements");
  if (!placements) return fail(placements.error());
  // Without the placements table two literal NULLs take the place of the columns, so indexes 5 and
  // 6 still exist and red and blue come out as null.
  const std::string cols = *placements ? "p.red, p.blue" : "NULL, NULL";
  const std::string join =
      *placements ? "LEFT JOIN combat_fight_map_placements p ON p.fight_map_id = g.map_id" : "";
  const Subject subject = Subject::standard("grilles");
  auto done = in_batches(map_ids, [&](const std::vector<std::int64_t>& batch) -> Result<void> {
    auto st = prepare_with_ids(db,
                               "SELECT g.map_id, g.mov, g.los, g.floors, g.combat_zone, " + cols +
                                   " FROM map_grids g\n  " + join + " WHERE g.map_id IN (" +
                                   question_marks(batch.size()) + ") ORDER BY g.map_id",
                               subject, batch);
    if (!st) return fail(st.error());
    return each_row(*st, subject, BadRow::Fail, [&](sql::Statement& s) {
      json::Value g = json::Value::object();
      g["mapId"] = s.get_int64(0);
      g["mov"] = blob_base64(s, 1);
      g["los"] = blob_base64(s, 2);
      g["floors"] = blob_base64(s, 3);
      g["zone"] = blob_base64(s, 4);
      g["red"] = optional_blob_base64(s, 5);
      g["blue"] = optional_blob_base64(s, 6);
      out.push_back(std::move(g));
    });
  });
  if (!done) return fail(done.error());
  return out;
}

Result<json::Value> list_monster_drops(sql::Database& db, const std::vector<std::int64_t>& monster_ids) {
  if (monster_ids.empty()) return json::Value::array();
  auto table = data::probe_table_exists(db, "combat_monster_drops");
  if (!table) return fail(table.error());
  if (!*table) return json::Value::array();
  // The monster id is kept beside the finished record so that the sort need not read it back out
  // of the JSON.
  struct Drop {
    std::int64_t monster;
    json::Value record;
  };
  std::vector<Drop> drops;
  const Subject subject = Subject::standard("butin des monstres");
  auto done = in_batches(monster_ids, [&](const std::vector<std::int64_t>& batch) -> Result<void> {
    auto st = prepare_with_ids(db,
                               "SELECT monster_id, item_id, rate_min, rate_max FROM combat_monster_drops\n  WHERE "
                               "criteria = '' AND monster_id IN (" +
                                   question_marks(batch.size()) + ") ORDER BY monster_id, drop_id",
                               subject, batch);
    if (!st) return fail(st.error());
    return each_row(*st, subject, BadRow::Fail, [&](sql::Statement& s) {
      json::Value d = json::Value::object();
      const std::int64_t monster = s.get_int64(0);
      d["monster_id"] = monster;
      d["item_id"] = s.get_int64(1);
      d["rate_min"] = finite_or_null(s.get_double(2));
      d["rate_max"] = finite_or_null(s.get_double(3));
      drops.push_back({monster, std::move(d)});
    });
  });
  if (!done) return fail(done.error());
  // SQL orders the rows of one batch only. If one batch gives monsters 7 and 9 and the next 3 and
  // 8, the result runs 3, 7, 8, 9. The sort must be stable: drop_id is not stored in Drop, so the
  // order in which rows arrived is all that keeps a monster's drops in drop_id order.
  std::stable_sort(drops.begin(), drops.end(), [](const Drop& a, const Drop& b) { return a.monster < b.monster; });
  json::Value out = json::Value::array();
  for (auto& d : drops) out.push_back(std::move(d.record));
  return out;
}

}  // namespace pm::world
