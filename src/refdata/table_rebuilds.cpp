/*
 * Reshapes existing tables by running SQL batches on the caller's connection, in two ways. One
 * builds a table suffixed _new, copies the shared columns into it, drops the old table and renames
 * the new one into place, so those columns keep their rows. The other drops the table and creates
 * it again empty, and only for tables the attached src schema has too. A failure is returned at
 * once with the earlier statements already run, so a caller that needs all or nothing must hold a
 * transaction around the calls.
 */
#include "refdata/table_rebuilds.hpp"

#include <algorithm>
#include <string>

#include "core/log/log.hpp"
#include "refdata/schema_upkeep.hpp"

namespace pm::refdata {

namespace {

constexpr std::string_view kTarget = "app_lib::refdata::rebuilds";

Result<void> rebuild_from_mirror(sql::Database& db, const std::string& t) {
  auto mirror = mirror_table_ddl(t);
  if (!mirror) return fail(mirror.error());
  const std::string head = "CREATE TABLE IF NOT EXISTS " + t + " (";
  std::string create = mirror->create;
  // The opening must match to the character: for pois, "CREATE TABLE IF NOT EXISTS pois (" becomes
  // "CREATE TABLE pois_new (". Without IF NOT EXISTS, a leftover pois_new makes the batch fail
  // instead of quietly receiving the rows.
  const auto at = create.find(head);
  if (at == std::string::npos) return fail("miroir de " + t + " : tête du CREATE introuvable");
  create.replace(at, head.size(), "CREATE TABLE " + t + "_new (");
  const std::string failure = "recreate " + t + ": ";
  if (auto r = run_batch(db, create); !r) return fail(failure + r.error());
  auto old_columns = table_columns(db, "main", t);
  if (!old_columns) return fail(old_columns.error());
  auto new_columns = table_columns(db, "main", t + "_new");
  if (!new_columns) return fail(new_columns.error());
  std::string list;
  // The same list serves INSERT and SELECT, so a different column order does no harm. A column
  // only the old table has is lost with it; one only the new table has takes its default.
  for (const auto& c : common_quoted_columns(*old_columns, *new_columns)) list += (list.empty() ? "" : ", ") + c;
  const std::string copy = "INSERT INTO " + t + "_new (" + list + ") SELECT " + list + " FROM " + t + ";\nDROP TABLE " +
                           t + ";\nALTER TABLE " + t + "_new RENAME TO " + t + ";";
  if (auto r = run_batch(db, copy); !r) return fail(failure + r.error());
  // Indexes come last because dropping the old table also drops its indexes; until then their
  // names are still taken in the schema.
  for (const auto& index : mirror->indexes)
    if (auto r = run_batch(db, index); !r) return fail(failure + r.error());
  return {};
}

}  // namespace

Result<std::int64_t> map_nodes_keys(sql::Database& db, std::string_view table) {
  try {
    auto st = db.prepare("SELECT COUNT(*) FROM pragma_foreign_key_list('" + std::string(table) +
                         "') WHERE \"table\"='map_nodes'");
    return st.step() ? st.get_int64(0) : 0;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Built once and kept for the whole run, which is why GameNameTables can hold plain pointers to
// its entries.
const std::array<GameNameColumns, 15>& game_name_columns() {
  static const std::array<GameNameColumns, 15> list{{
      {"areas", {"name_fr"}},
      {"subareas", {"name_fr"}},
      {"worlds", {"name_fr"}},
      {"world_zones", {"name_fr", "name_en", "name_es"}},
      {"items", {"name_fr", "name_en", "name_es"}},
      {"item_types", {"name_fr", "name_en", "name_es"}},
      {"combat_monsters", {"name_fr", "name_en", "name_es"}},
      {"combat_monster_races", {"name_fr", "name_en", "name_es"}},
      {"combat_monster_super_races", {"name_fr", "name_en", "name_es"}},
      {"combat_spells", {"name"}},
      {"kit_sorts", {"nom"}},
      {"combat_dungeons", {"name_fr"}},
      {"pois", {"name"}},
      {"world_gates", {"name_fr"}},
      {"world_access_requirements", {"quest_name", "item_name", "description_fr"}},
  }};
  return list;
}

// The copy names five columns, so any further column of the old table is dropped. The key to
// sequences stays, with its cascade.
std::string_view sequence_steps_rebuild() {
  return "CREATE TABLE sequence_steps_new (\n"
         "    map_id INTEGER NOT NULL,\n"
         "    sequence_id INTEGER NOT NULL,\n"
         "    step_order INTEGER NOT NULL,\n"
         "    direction TEXT,\n"
         "    actions TEXT,\n"
         "    PRIMARY KEY (sequence_id, step_order),\n"
         "    FOREIGN KEY (sequence_id) REFERENCES sequences(id) ON DELETE CASCADE\n"
         ");\n"
         "INSERT INTO sequence_steps_new (map_id, sequence_id, step_order, direction, actions)\n"
         "    SELECT map_id, sequence_id, step_order, direction, actions FROM sequence_steps;\n"
         "DROP TABLE sequence_steps;\n"
         "ALTER TABLE sequence_steps_new RENAME TO sequence_steps;\n"
         "CREATE INDEX IF NOT EXISTS idx_sequence_steps_seq ON sequence_steps(sequence_id);";
}

// Counting the keys first makes a repeated call a no-op: a table already rebuilt has 0 left and is
// skipped.
Result<void> decommission_map_nodes_fks(sql::Database& db) {
  for (std::string t : {"sequence_steps", "pois", "subareas"}) {
    auto keys = map_nodes_keys(db, t);
    if (!keys) return fail("check " + t + " fk: " + keys.error());
    if (*keys == 0) continue;
    if (t == "sequence_steps") {
      if (auto r = run_batch(db, sequence_steps_rebuild()); !r) return fail("recreate " + t + ": " + r.error());
      continue;
    }
    if (auto r = rebuild_from_mirror(db, t); !r) return r;
  }
  return {};
}

Result<GameNameTables> find_tables_with_game_names(sql::Database& db) {
  auto main = SchemaColumns::read(db, "main");
  if (!main) return fail(main.error());
  return find_tables_with_game_names(db, *main);
}

// The refresh comes first because the caller's columns may predate its latest schema changes. One
// listed column is enough to select a table: world_zones with only name_en left still qualifies.
Result<GameNameTables> find_tables_with_game_names(sql::Database& db, SchemaColumns& main) {
  if (auto r = main.refresh(db); !r) return fail(r.error());
  GameNameTables out;
  for (const auto& entry : game_name_columns()) {
    const bool carries = std::any_of(entry.columns.begin(), entry.columns.end(),
                                     [&](std::string_view c) { return main.has_column(entry.table, c); });
    if (!carries) continue;
    auto src_columns = table_columns(db, "src", entry.table);
    if (!src_columns) return fail(src_columns.error());
    (src_columns->empty() ? out.leave : out.recreate).push_back(&entry);
  }
  return out;
}

Result<std::vector<std::string>> recreate_tables_without_game_names(sql::Database& db) {
  auto main = SchemaColumns::read(db, "main");
  if (!main) return fail(main.error());
  return recreate_tables_without_game_names(db, *main);
}

// The foreign key setting is read before each drop. SQLite ignores changes to it inside a
// transaction, so the caller has to switch it off before BEGIN.
Result<std::vector<std::string>> recreate_tables_without_game_names(sql::Database& db, SchemaColumns& main) {
  auto found = find_tables_with_game_names(db, main);
  if (!found) return fail(found.error());
  for (const auto* entry : found->leave)
    log::warn(kTarget, "⚠️ {} porte encore des noms mais l'archive ne la livre pas : table laissée telle quelle",
              entry->table);
  std::vector<std::string> recreated;
  for (const auto* entry : found->recreate) {
    const std::string t(entry->table);
    std::int64_t enforced = 0;
    try {
      auto st = db.prepare("PRAGMA foreign_keys");
      enforced = st.step() ? st.get_int64(0) : 0;
    } catch (const std::exception& e) {
      return fail(std::string("read foreign_keys: ") + e.what());
    }
    if (enforced != 0)
      return fail("recréation de " + t +
                  " refusée : les clés étrangères sont actives (la suppression viderait ses tables filles)");
    auto mirror = mirror_table_ddl(t);
    if (!mirror) return fail(mirror.error());
    // The main. prefix keeps the drop off the archive: a bare name missing from main could resolve
    // to the table of the same name in src.
    if (auto r = run_batch(db, "DROP TABLE main." + t + ";"); !r) return fail("suppression de " + t + ": " + r.error());
    if (auto r = run_batch(db, mirror->create); !r) return fail("recréation de " + t + ": " + r.error());
    for (const auto& index : mirror->indexes)
      if (auto r = run_batch(db, index); !r) return fail("index de " + t + ": " + r.error());
    recreated.push_back(t);
  }
  if (!recreated.empty()) {
    std::string names;
    for (const auto& n : recreated) names += (names.empty() ? "" : ", ") + n;
    log::info(kTarget, "🔄 Tables recréées sans nom du jeu : {}", names);
  }
  return recreated;
}

}  // namespace pm::refdata
