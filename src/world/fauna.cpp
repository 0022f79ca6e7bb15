/*
 * Builds the SQL condition that separates ordinary fauna from bosses, bounties and other special
 * monsters. It first checks that the race table and the flag columns exist; if not, it warns once
 * and returns a condition that is true for every row. Otherwise it puts an optional seasonal
 * sub-area exclusion in front of a NOT EXISTS test on the monster.
 */
#include "world/fauna.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "core/log/log.hpp"
#include "data/probes.hpp"

namespace pm::world {
namespace {

constexpr std::string_view kTarget = "app_lib::world::fauna";

// COUNT(DISTINCT c.map_id) ignores the NULLs of the left join, so it counts closed maps only. A
// sub-area with 4 maps is returned when all 4 are closed, not when 3 are.
constexpr std::string_view kFullySeasonalSubareas =
    "SELECT g.subarea_id FROM game_maps g LEFT JOIN seasonal_closed_maps c ON c.map_id = g.map_id WHERE g.subarea_id "
    "IN (SELECT g2.subarea_id FROM seasonal_closed_maps c2 JOIN game_maps g2 ON g2.map_id = c2.map_id) GROUP BY "
    "g.subarea_id HAVING COUNT(DISTINCT c.map_id) = COUNT(DISTINCT g.map_id) ORDER BY g.subarea_id";

void warn_once(FaunaWarningLatch& latch, bool races, bool columns) {
  // exchange sets the flag and returns its old value in one atomic step, so of two threads
  // arriving together only one writes the warning.
  if (latch.written.exchange(true)) return;
  std::string_view missing;
  if (races && !columns) missing = "des colonnes de `combat_monsters` (is_bounty / is_boss / is_archmonster)";
  else if (!races && columns) missing = "la table `combat_monster_races`";
  else missing = "la table `combat_monster_races` ET des colonnes de `combat_monsters`";
  log::warn(kTarget,
            "⚠️ Faune NON TRIÉE : {} manque au référentiel. Boss, archimonstres, recherchés, créatures de quête et "
            "Poutchs sont donc affichés comme de la faune ordinaire, et les niveaux annoncés montent bien au-delà du "
            "contenu jouable. Réinstaller le composant `topology-refdata` rétablit le tri.",
            missing);
}

// "cms.subarea_id NOT IN (5, 12) AND ", or empty. The ids are read strictly as INTEGER, so no
// stored text reaches the condition.
Result<std::string> seasonal_prefix(sql::Database& db) {
  auto closed = data::probe_table_exists(db, "seasonal_closed_maps");
  if (!closed || !*closed) return std::string();
  auto maps = data::probe_table_exists(db, "game_maps");
  if (!maps || !*maps) return std::string();
  std::vector<std::int64_t> ids;
  try {
    auto st = db.prepare(kFullySeasonalSubareas);
    while (st.step()) ids.push_back(st.get_int64(0));
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur lecture des sous-zones hors saison: ") + e.what());
  }
  // With no sub-area to exclude the prefix is left out altogether, as a NOT IN over an empty list
  // would restrict nothing.
  if (ids.empty()) return std::string();
  return fmt::format("cms.subarea_id NOT IN ({}) AND ", fmt::join(ids, ", "));
}

}  // namespace

FaunaWarningLatch& fauna_warning_latch() {
  static FaunaWarningLatch latch;
  return latch;
}

Result<std::string> fauna_filter_sql(sql::Database& db, bool keep_archmonsters, bool keep_bounties,
                                     FaunaWarningLatch& latch) {
  auto races = data::probe_table_exists(db, "combat_monster_races");
  if (!races) return fail(races.error());
  std::int64_t columns = 0;
  try {
    auto st = db.prepare(
        "SELECT COUNT(*) FROM pragma_table_info('combat_monsters') WHERE name IN ('is_bounty', 'is_boss', "
        "'is_archmonster')");
    if (!st.step()) throw sql::Error(SQLITE_ERROR, "no row");
    columns = st.get_int64(0);
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur lecture des colonnes du bestiaire: ") + e.what());
  }
  if (columns < 3 || !*races) {
    warn_once(latch, *races, columns >= 3);
    return std::string(kFaunaFallback);
  }
  auto prefix = seasonal_prefix(db);
  if (!prefix) return prefix;
  // Each line is a reason to exclude a monster, and one match is enough. The two flags below add
  // reasons, so keeping a kind means leaving its line out.
  std::string clauses =
      "(r.super_race_id = 27 AND m.is_bounty = 0)\n"
      "    OR m.monster_id IN (2793)\n"
      "    OR m.monster_id IN (4362, 4363, 4364, 2819)\n"
      "    OR m.race_id = 250\n"
      "    OR m.is_boss = 1";
  if (!keep_archmonsters) clauses += "\n    OR m.is_archmonster = 1";
  if (!keep_bounties) clauses += "\n    OR m.is_bounty = 1";
  // A monster without a row in combat_monsters finds no match and so passes. The race is
  // left-joined so that a monster of unknown race is still tested by its id and flags. The outer
  // parentheses let a caller add further AND terms.
  return "(" + *prefix +
         "NOT EXISTS (SELECT 1 FROM combat_monsters m\n"
         "  LEFT JOIN combat_monster_races r ON r.race_id = m.race_id\n"
         "  WHERE m.monster_id = cms.monster_id\n"
         "  AND (" +
         clauses + ")))";
}

}  // namespace pm::world
