// The rebuilds of reference tables: foreign keys to map_nodes dropped with the rows kept, and
// tables with the game's names as text recreated empty when the archive delivers them again.
#include "refdata/table_rebuilds.hpp"

#include <gtest/gtest.h>

#include "core/log/log.hpp"
#include "refdata/schema_upkeep.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::refdata {
namespace {

// The old tables are rebuilt once and checked piece by piece, then the call is repeated to show
// that a second run changes nothing, and last it runs on a database with no tables.
TEST(DecommissionMapNodesFks, RebuildsTheThreeTablesKeepingTheirRows) {
  auto db = sql::Database::memory();
  // Enforcement is off because the rows point at map 5 and sequence 1 while map_nodes and
  // sequences stay empty. The column whose name holds a double quote is outside the mirror's
  // columns and checks that such a name does not break the rebuild's own SQL.
  db.exec("PRAGMA foreign_keys = OFF;"
          "CREATE TABLE map_nodes (map_id INTEGER PRIMARY KEY);"
          "CREATE TABLE sequences (id INTEGER PRIMARY KEY, sequence_id TEXT);"
          "CREATE TABLE sequence_steps (sequence_id INTEGER, map_id INTEGER REFERENCES map_nodes(map_id), step_order "
          "INTEGER, direction TEXT, actions TEXT, note TEXT);"
          "CREATE TABLE pois (map_id INTEGER REFERENCES map_nodes(map_id), pos_x INTEGER, pos_y INTEGER, poi_type TEXT, "
          "\"we\"\"ird\" TEXT, name TEXT);"
          "CREATE TABLE subareas (subarea_id INTEGER PRIMARY KEY, zaap_map_id INTEGER REFERENCES map_nodes(map_id));"
          "INSERT INTO sequence_steps VALUES (1, 5, 0, 'top', '[]', 'dropped');"
          "INSERT INTO pois VALUES (5, 1, 2, 'zaap', 'x', 'Zaap');"
          "INSERT INTO subareas VALUES (10, 5)");
  ASSERT_TRUE(decommission_map_nodes_fks(db));
  // The old table had a single key, to map_nodes. The rebuilt one answers sequences alone, so the
  // rebuild both drops that key and adds one.
  EXPECT_EQ(test::first_column_of(db, "SELECT group_concat(\"table\") FROM pragma_foreign_key_list('sequence_steps')"),
            "sequences");
  EXPECT_EQ(test::first_column_of(db, "SELECT COUNT(*) FROM pragma_foreign_key_list('pois')"), "0");
  EXPECT_EQ(test::first_column_of(db, "SELECT COUNT(*) FROM pragma_foreign_key_list('subareas')"), "0");
  // The three values are joined without separators: map 5, direction top and actions [] read as
  // 5top[].
  EXPECT_EQ(test::first_column_of(db, "SELECT map_id || direction || actions FROM sequence_steps"), "5top[]");
  EXPECT_EQ(test::first_column_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_sequence_steps_seq'"), "1");
  // The mirror's columns; the old world_map-less row takes the mirror's default.
  EXPECT_EQ(*table_columns(db, "main", "pois"),
            (std::vector<std::string>{"map_id", "pos_x", "pos_y", "poi_type", "poi_subtype", "access", "actions",
                                      "destinations", "world_map", "picto_gfx", "hint_id", "name_id"}));
  EXPECT_EQ(test::first_column_of(db, "SELECT map_id || ',' || world_map FROM pois"), "5,1");
  EXPECT_EQ(test::first_column_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_pois_type', "
                                      "'idx_pois_coords', 'idx_subareas_zaap')"),
            "3");
  EXPECT_EQ(test::first_column_of(db, "SELECT zaap_map_id FROM subareas"), "5");
  // This snapshot of the rebuilt database is what the second run must reproduce exactly, schema
  // and rows alike.
  const std::string once = test::schema_and_rows(db);
  ASSERT_TRUE(decommission_map_nodes_fks(db));
  EXPECT_EQ(test::schema_and_rows(db), once);

  // With none of the three tables present the call succeeds and creates nothing.
  auto empty = sql::Database::memory();
  ASSERT_TRUE(decommission_map_nodes_fks(empty));
  EXPECT_EQ(test::schema_and_rows(empty), "");
}

// Of four tables, areas has names and is in the archive, items and world_access_requirements have
// names but are not in it, and worlds has just a name_id, so it belongs to neither list.
TEST(GameNameTables, RecreatedWhenTheArchiveHasThemLeftWithAWarningOtherwise) {
  test::TempDir dir;
  test::build_database(dir / "src.db", {"CREATE TABLE areas (area_id INTEGER PRIMARY KEY, name_id INTEGER)"});
  auto db = sql::Database::memory();
  db.exec("CREATE TABLE areas (area_id INTEGER PRIMARY KEY, name_fr TEXT); INSERT INTO areas VALUES (1, 'Amakna');"
          "CREATE TABLE items (item_id INTEGER PRIMARY KEY, name_en TEXT); INSERT INTO items VALUES (7, 'Sword');"
          "CREATE TABLE world_access_requirements (id INTEGER PRIMARY KEY, item_name TEXT);"
          "CREATE TABLE worlds (world_map INTEGER PRIMARY KEY, name_id INTEGER)");
  // ATTACH takes its file name as an expression, so the path can be bound and needs no quoting.
  db.prepare("ATTACH DATABASE ?1 AS src").bind(1, (dir / "src.db").string()).run();
  auto found = find_tables_with_game_names(db);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->recreate.size(), 1u);
  EXPECT_EQ(found->recreate[0]->table, "areas");
  ASSERT_EQ(found->leave.size(), 2u);
  EXPECT_EQ(found->leave[0]->table, "items");
  EXPECT_EQ(found->leave[1]->table, "world_access_requirements");

  // With foreign keys enforced nothing is dropped.
  db.exec("PRAGMA foreign_keys = ON");
  auto refused = recreate_tables_without_game_names(db);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "recréation de areas refusée : les clés étrangères sont actives (la suppression viderait "
                             "ses tables filles)");
  EXPECT_EQ(test::first_column_of(db, "SELECT name_fr FROM areas"), "Amakna");

  db.exec("PRAGMA foreign_keys = OFF");
  // The capture starts after the refused call, so the warnings compared below come from the
  // successful run.
  log::Capture logs;
  auto recreated = recreate_tables_without_game_names(db);
  ASSERT_TRUE(recreated);
  EXPECT_EQ(*recreated, (std::vector<std::string>{"areas"}));
  // fetched_at is neither in the old table nor in the archive's, so the new shape is not copied
  // from either of them.
  EXPECT_EQ(*table_columns(db, "main", "areas"), (std::vector<std::string>{"area_id", "fetched_at", "name_id"}));
  // The Amakna row is not carried over, unlike the rows of the foreign key rebuild above.
  EXPECT_EQ(test::first_column_of(db, "SELECT COUNT(*) FROM areas"), "0");
  EXPECT_EQ(test::first_column_of(db, "SELECT name_en FROM items"), "Sword");
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{
                "⚠️ items porte encore des noms mais l'archive ne la livre pas : table laissée telle quelle",
                "⚠️ world_access_requirements porte encore des noms mais l'archive ne la livre pas : table laissée "
                "telle quelle"}));
  EXPECT_TRUE(logs.contains("🔄 Tables recréées sans nom du jeu : areas"));

  // Only name ids left: nothing to do, nothing logged.
  logs.clear();
  // What remains is the recreated areas and worlds, both without names.
  db.exec("DROP TABLE items; DROP TABLE world_access_requirements");
  EXPECT_TRUE(recreate_tables_without_game_names(db)->empty());
  EXPECT_TRUE(logs.records().empty());
}

}  // namespace
}  // namespace pm::refdata
