/*
 * Builds the JSON catalogues of monsters, challenges and fighters from the reference tables.
 * Optional tables are probed before they are queried, so a missing one gives an empty list while a
 * failed probe or query comes back as an error. Rows are read with BadRow::Fail, so that a bad row
 * fails the call instead of silently shortening a list. The bestiary and fighter lists combine
 * several reads and return the first error in place of a partial object.
 */
#include "world/bestiary.hpp"

#include <string>

#include "data/probes.hpp"
#include "world/fauna.hpp"
#include "world/readers.hpp"

namespace pm::world {

Result<json::Value> list_subarea_monsters(sql::Database& db) {
  json::Value out = json::Value::array();
  auto cms = data::probe_table_exists(db, "combat_monster_subareas");
  if (!cms) return fail(cms.error());
  if (!*cms) return out;
  // The filter is text placed right after WHERE, so it must be a complete condition that works
  // with the alias cms.
  auto fauna = fauna_filter_sql(db, true, false);
  if (!fauna) return fail(fauna.error());
  const Subject subject = Subject::standard("faune par sous-zone");
  auto st = prepare(db,
                    "SELECT cms.subarea_id, cms.monster_id FROM combat_monster_subareas cms WHERE " + *fauna +
                        "\nORDER BY cms.subarea_id, cms.monster_id",
                    subject);
  if (!st) return fail(st.error());
  // Subject "start" and "read" are the same lecture text here.
  auto done = each_row(*st, subject, BadRow::Fail, [&](sql::Statement& s) {
    const std::int64_t subarea = s.get_int64(0), monster = s.get_int64(1);
    // Only the last entry is compared, which is enough because the query sorts by sub-area first.
    // Rows (7, 1), (7, 4), (9, 1) give sub-area 7 with [1, 4] and sub-area 9 with [1]; without
    // that order a sub-area could appear twice.
    if (!out.empty() && out.back()["subarea_id"].get<std::int64_t>() == subarea) {
      out.back()["monster_ids"].push_back(monster);
      return;
    }
    json::Value row = json::Value::object();
    row["subarea_id"] = subarea;
    row["monster_ids"] = json::Value::array({monster});
    out.push_back(std::move(row));
  });
  if (!done) return fail(done.error());
  return out;
}

namespace {

// The rows of an optional table of the bestiary, or [] when the table is absent.
template <class F>
Result<json::Value> optional_bestiary_list(sql::Database& db, std::string_view table, std::string_view sql,
                                           std::string_view label, F&& read) {
  // Probing first keeps two cases apart: an absent table is a normal empty answer, a failed probe
  // is an error. The label only serves to name the list in the message of a failed query.
  auto exists = data::probe_table_exists(db, table);
  if (!exists) return fail(exists.error());
  if (!*exists) return json::Value::array();
  auto rows = query_rows<json::Value>(db, sql, Subject::single("❌ Erreur lecture bestiaire (" + std::string(label) + "): "),
                                      BadRow::Fail, std::forward<F>(read));
  if (!rows) return fail(rows.error());
  return json::Value(std::move(*rows));
}

}  // namespace

Result<json::Value> list_bestiary(sql::Database& db) {
  auto super_races = optional_bestiary_list(
      db, "combat_monster_super_races",
      "SELECT super_race_id, name_id FROM combat_monster_super_races ORDER BY super_race_id", "grandes familles",
      [](sql::Statement& st) {
        json::Value e = json::Value::object();
        e["id"] = st.get_int64(0);
        e["nameId"] = json_or_null(st.get_optional_int64(1));
        return e;
      });
  if (!super_races) return fail(super_races.error());
  auto races = optional_bestiary_list(
      db, "combat_monster_races", "SELECT race_id, super_race_id, name_id FROM combat_monster_races ORDER BY race_id",
      "familles", [](sql::Statement& st) {
        json::Value e = json::Value::object();
        e["id"] = st.get_int64(0);
        e["superRaceId"] = st.get_int64(1);
        e["nameId"] = json_or_null(st.get_optional_int64(2));
        return e;
      });
  if (!races) return fail(races.error());
  // This table is not probed, so its absence is an error, unlike that of the two family tables.
  // The LEFT JOIN keeps monsters without grades, whose minimum and maximum level then become 0.
  // Grades 1 at level 10 and 2 at level 12 give levels 10 and 12 and the text "1:10,2:12"; the
  // inner subquery sorts by grade before the texts are joined.
  auto monsters = query_rows<json::Value>(
      db,
      "SELECT m.monster_id, m.gfx_id, m.race_id, COALESCE(MIN(g.level), 0), COALESCE(MAX(g.level), 0), m.is_boss, "
      "m.name_id, m.is_archmonster, m.is_bounty, (SELECT GROUP_CONCAT(grade || ':' || level, ',') FROM (SELECT grade, "
      "level FROM combat_monster_grades WHERE monster_id = m.monster_id ORDER BY grade)) FROM combat_monsters m LEFT "
      "JOIN combat_monster_grades g ON g.monster_id = m.monster_id GROUP BY m.monster_id ORDER BY m.monster_id",
      Subject::single("❌ Erreur lecture bestiaire (monstres): "), BadRow::Fail, [](sql::Statement& st) {
        json::Value e = json::Value::object();
        e["id"] = st.get_int64(0);
        e["gfxId"] = st.get_int64(1);
        e["raceId"] = st.get_int64(2);
        e["lvlMin"] = st.get_int64(3);
        e["lvlMax"] = st.get_int64(4);
        e["isBoss"] = st.get_int64(5) != 0;
        e["nameId"] = json_or_null(st.get_optional_int64(6));
        e["isArchmonster"] = st.get_int64(7) != 0;
        e["isBounty"] = st.get_int64(8) != 0;
        json::Value grades = json::Value::array();
        // A monster without grades has NULL here and keeps an empty gradeLevels array.
        if (auto text = st.get_optional_text(9))
          for (const auto& [grade, level] : split_comma_list(*text)) grades.push_back(json::Value::array({grade, level}));
        e["gradeLevels"] = std::move(grades);
        return e;
      });
  if (!monsters) return fail(monsters.error());
  // The object is built only once the three lists have been read, so their contents can be moved
  // into it.
  json::Value out = json::Value::object();
  out["superRaces"] = std::move(*super_races);
  out["races"] = std::move(*races);
  out["monsters"] = json::Value(std::move(*monsters));
  return out;
}

Result<json::Value> list_challenges_refdata(sql::Database& db) {
  auto exists = data::probe_table_exists(db, "game_challenges");
  if (!exists) return fail(exists.error());
  if (!*exists) return json::Value::array();
  // Stays 0 when the table has no description_id column. The probe is prepared directly on the
  // database, so its exceptions are turned into a failed Result here.
  std::int64_t described = 0;
  try {
    auto probe = db.prepare("SELECT COUNT(*) FROM pragma_table_info('game_challenges') WHERE name = 'description_id'");
    if (probe.step()) described = probe.get_int64(0);
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur schéma challenges: ") + e.what());
  }
  // NULL stands in for the absent column, since naming it would make the query fail. The result
  // keeps four columns either way, so the reader below can use index 3 and gives a null
  // descriptionId.
  const std::string sql = std::string("SELECT id, name_id, icon_id, ") + (described > 0 ? "description_id" : "NULL") +
                          " FROM game_challenges ORDER BY id";
  auto rows = query_rows<json::Value>(db, sql, Subject::standard("challenges"), BadRow::Fail, [](sql::Statement& st) {
    json::Value e = json::Value::object();
    e["challengeId"] = st.get_int64(0);
    e["nameId"] = json_or_null(st.get_optional_int64(1));
    e["iconId"] = json_or_null(st.get_optional_int64(2));
    e["descriptionId"] = json_or_null(st.get_optional_int64(3));
    return e;
  });
  if (!rows) return fail(rows.error());
  return json::Value(std::move(*rows));
}

Result<IdNamePairs> read_id_name_table(sql::Database& db, SqlColumn table, SqlColumn id_column,
                                       SqlColumn name_column) {
  auto exists = data::probe_table_exists(db, table.text());
  if (!exists) return fail(exists.error());
  if (!*exists) return IdNamePairs{};
  // SQL parameters can stand for values but not for table or column names, so these are joined
  // into the text. Callers must pass real identifiers, as list_fighter_refdata does with fixed
  // names.
  const std::string sql = "SELECT " + std::string(id_column.text()) + ", " + std::string(name_column.text()) +
                          " FROM " + std::string(table.text()) + " ORDER BY " + std::string(id_column.text());
  // A NULL name is kept as an empty optional, so the id is still listed.
  return query_rows<std::pair<std::int64_t, std::optional<std::int64_t>>>(
      db, sql, Subject::standard(table.text()), BadRow::Fail,
      [](sql::Statement& st) { return std::pair{st.get_int64(0), st.get_optional_int64(1)}; });
}

Result<json::Value> list_fighter_refdata(sql::Database& db) {
  // Both tables are read before any output is built. A missing table yields no pairs, so its key
  // is still present in the answer with an empty array.
  auto companions = read_id_name_table(db, "game_companions", "companion_id", "name_id");
  if (!companions) return fail(companions.error());
  auto breeds = read_id_name_table(db, "game_breeds", "breed_id", "short_name_id");
  if (!breeds) return fail(breeds.error());
  json::Value out = json::Value::object();
  out["companions"] = json::Value::array();
  for (const auto& [id, name] : *companions)
    out["companions"].push_back(json::Value::object({{"companionId", id}, {"nameId", json_or_null(name)}}));
  out["breeds"] = json::Value::array();
  for (const auto& [id, name] : *breeds)
    out["breeds"].push_back(json::Value::object({{"breedId", id}, {"shortNameId", json_or_null(name)}}));
  return out;
}

}  // namespace pm::world
