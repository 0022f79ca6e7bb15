// The reference tables the upkeep creates, compared with the layouts the application reads, their
// constraints as accepted and refused rows, the column upkeep and the probes.
#include "refdata/schema_upkeep.hpp"

#include <gtest/gtest.h>

#include "refdata/schema_catalog.hpp"
#include "support/fixtures/reference_topology.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::refdata {
namespace {

namespace stdfs = std::filesystem;
using test::fixtures::reference_tables;

// Everything the upkeep creates on an empty database, in the merge's order.
void full_upkeep(sql::Database& db) {
  // A failed ASSERT returns from this helper only; the calling test goes on with whatever was
  // created so far.
  ASSERT_TRUE(ensure_mirror_tables(db, merge_mirror_tables()));
  for (auto batch : {harvest_resources_schema(), resource_mode_schema(), world_transitions_schema(),
                     combat_catalog_schema(), map_grids_schema(), map_cell_zones_schema(), travel_landing_schema(),
                     routing_table_mirrors()})
    ASSERT_TRUE(run_batch(db, batch));
  // The column steps alter tables, so they follow the batches that create them:
  // combat_spell_levels, for one, comes from the catalog batch, and ensure_catalog_columns fails
  // on a missing table.
  ASSERT_TRUE(ensure_catalog_columns(db));
  ASSERT_TRUE(ensure_subarea_area_column(db));
  ASSERT_TRUE(ensure_reference_columns(db));
}

// Columns (name, type, not null, default, key position), keys, foreign keys, indexes and the
// storage kind of one table.
std::string layout_of(sql::Database& db, const std::string& table) {
  std::string out;
  // Rows come in column order, so two tables with the same columns in another order differ. A
  // missing default prints as a dash, and pk is 0 outside the key or the position in it, counted
  // from 1. An example is "col race_id INTEGER nn=0 d=- pk=1".
  auto cols = db.prepare("SELECT name, type, \"notnull\", coalesce(dflt_value, '-'), pk FROM pragma_table_info(?1)");
  cols.bind(1, table);
  while (cols.step())
    out += "col " + cols.get_text(0) + " " + cols.get_text(1) + " nn=" + std::to_string(cols.get_int64(2)) +
           " d=" + cols.get_text(3) + " pk=" + std::to_string(cols.get_int64(4)) + "\n";
  // The "to" column is NULL when a foreign key names only its parent table, so it is replaced by a
  // dash before it is read as text.
  auto fks = db.prepare("SELECT \"table\", \"from\", coalesce(\"to\", '-'), on_delete FROM pragma_foreign_key_list(?1)");
  fks.bind(1, table);
  while (fks.step())
    out += "fk " + fks.get_text(1) + "->" + fks.get_text(0) + "." + fks.get_text(2) + " " + fks.get_text(3) + "\n";
  // The origin is c for a CREATE INDEX, u for a UNIQUE constraint and pk for a primary key.
  // Sorting by origin and then by the column list keeps the order independent of automatic names
  // and of the order of creation.
  auto idx = db.prepare(
      "SELECT il.name, il.\"unique\", il.origin, (SELECT group_concat(name, ',') FROM pragma_index_info(il.name)) "
      "FROM pragma_index_list(?1) il ORDER BY il.origin, 4");
  idx.bind(1, table);
  while (idx.step()) {
    const std::string origin = idx.get_text(2);
    // Automatic index names carry an ordinal; the named indexes keep their names.
    out += "index " + (origin == "c" ? idx.get_text(0) : origin) + " u=" + std::to_string(idx.get_int64(1)) + " (" +
           (idx.is_null(3) ? std::string() : idx.get_text(3)) + ")\n";
  }
  // A WITHOUT ROWID table has no rowid column, so preparing this query already fails on it. The
  // statement is never stepped, which makes the check work on an empty table too.
  bool rowid = true;
  try {
    db.prepare("SELECT rowid FROM " + sql::quote_identifier(table));
  } catch (const sql::Error&) {
    rowid = false;
  }
  out += rowid ? "rowid\n" : "without rowid\n";
  return out;
}

TEST(ReferenceSchema, EveryTableTheUpkeepCreatesHasTheApplicationsLayout) {
  test::TempDir dir;
  auto made = sql::Database::open(dir / "made.db", {sql::OpenMode::ReadWriteCreate});
  full_upkeep(made);
  test::fixtures::reference_topology(dir / "expected.db");
  auto expected = sql::Database::open(dir / "expected.db", {sql::OpenMode::ReadWrite});

  std::set<std::string> made_tables;
  // The name filter leaves out SQLite's internal tables, such as sqlite_sequence, which appears as
  // soon as a table uses AUTOINCREMENT.
  auto st = made.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  while (st.step()) made_tables.insert(st.get_text(0));
  // The names are compared as sets first, so a missing or extra table is reported by name before
  // any layout is compared.
  std::set<std::string> expected_tables;
  for (const auto& t : reference_tables()) expected_tables.insert(t.name);
  EXPECT_EQ(made_tables, expected_tables);
  EXPECT_EQ(made_tables.size(), 69u);  // the 75 reference tables but the six only a snapshot brings

  for (const auto& t : reference_tables()) EXPECT_EQ(layout_of(made, t.name), layout_of(expected, t.name)) << t.name;
  // Two layouts are checked against literals, because the loop above would also pass if layout_of
  // read nothing from either database.
  EXPECT_EQ(layout_of(made, "combat_monster_races"),
            "col race_id INTEGER nn=0 d=- pk=1\ncol super_race_id INTEGER nn=1 d=0 pk=0\ncol name_id INTEGER nn=0 d=- "
            "pk=0\nrowid\n");
  // The match runs over the line end: the composite key's index must be the last one listed, and
  // the table must have no rowid.
  EXPECT_NE(layout_of(made, "kit_sorts").find("index pk u=1 (spell_id,grade)\nwithout rowid"), std::string::npos);
}

TEST(ReferenceSchema, ConstraintsAcceptAndRefuseTheirRows) {
  auto db = sql::Database::memory();
  full_upkeep(db);
  // SQLite enforces foreign keys only on a connection where this is on. The rows with requirement
  // 99 and monster 77, and the cascades at the end, depend on it.
  db.exec("PRAGMA foreign_keys = ON");
  struct Case {
    const char* insert;
    bool accepted;
  };
  // The cases share one database and run in order, so a refusal can rest on a row accepted
  // earlier. Cell 559 with zone 14 is accepted, 560 and 15 are out of range, and (1, 559, 2) is
  // refused because map 1 already has a zone for cell 559. Likewise the second 'a' among the
  // legacy names is refused while 'b' at the same place passes. Moving a case can change its
  // outcome.
  const Case cases[] = {
      {"INSERT INTO worlds (world_map, nature) VALUES (1, 'monde_ouvert')", true},
      {"INSERT INTO worlds (world_map, nature) VALUES (2, 'ailleurs')", false},
      {"INSERT INTO worlds (world_map, nature, coverage) VALUES (3, 'donjon', 'partout')", false},
      {"INSERT INTO world_access_requirements (world_map, tags) VALUES (1, 't')", true},
      {"INSERT INTO world_access_requirements (tags) VALUES ('none')", false},
      {"INSERT INTO world_access_requirements (world_map, area_id, tags) VALUES (1, 2, 'two')", false},
      {"INSERT INTO world_access_requirements (subarea_id, tags, fiabilite) VALUES (4, 't', 'rumeur')", false},
      {"INSERT INTO game_data_version VALUES (1, 'files', 'now')", true},
      {"INSERT INTO game_data_version VALUES (2, 'files', 'now')", false},
      {"INSERT INTO map_cell_zones (map_id, cell_id, zone) VALUES (1, 559, 14)", true},
      {"INSERT INTO map_cell_zones (map_id, cell_id, zone) VALUES (1, 560, 0)", false},
      {"INSERT INTO map_cell_zones (map_id, cell_id, zone) VALUES (1, 3, 15)", false},
      {"INSERT INTO map_cell_zones (map_id, cell_id, zone) VALUES (1, 559, 2)", false},
      {"INSERT INTO game_edges (from_map_id, from_zone, to_map_id, to_zone, kind, cell_id) VALUES (1, 0, 2, 0, 'cell', 5)",
       true},
      {"INSERT INTO game_edges (from_map_id, from_zone, to_map_id, to_zone, kind, cell_id, direction) VALUES (1, 0, 2, 0, "
       "'cell', 5, 3)",
       false},
      {"INSERT INTO game_edges (from_map_id, from_zone, to_map_id, to_zone, kind, cell_id) VALUES (1, 0, 2, 0, 'door', 5)",
       false},
      {"INSERT INTO world_transitions (handler_id, to_world_map, direction, execution_type) VALUES ('h', 2, 'aller', "
       "'bateau')",
       true},
      {"INSERT INTO world_transitions (handler_id, to_world_map, direction, execution_type) VALUES ('h', 2, 'aller', "
       "'flux_scripte')",
       false},
      {"INSERT INTO world_transitions (handler_id, to_world_map, direction, execution_type) VALUES ('h', 2, 'vers', "
       "'bateau')",
       false},
      {"INSERT INTO world_transitions (handler_id, to_world_map, direction, execution_type, requirement_id) VALUES ('k', "
       "2, 'retour', 'bateau', 99)",
       false},
      {"INSERT INTO world_gates (gate_id, statut) VALUES ('g', 'ouvert')", false},
      {"INSERT INTO poi_legacy_names VALUES ('a', 'zaap', 1, 2, NULL, NULL, 'r1')", true},
      {"INSERT INTO poi_legacy_names VALUES ('b', 'zaap', 1, 2, NULL, NULL, 'r2')", true},
      {"INSERT INTO poi_legacy_names VALUES ('a', 'zaap', 1, 2, NULL, NULL, 'r3')", false},
      {"INSERT INTO hunt_map_pois VALUES (1, 2)", true},
      {"INSERT INTO hunt_map_pois VALUES (1, 2)", false},
      {"INSERT INTO item_contents VALUES (1, 2, 3)", true},
      {"INSERT INTO item_contents VALUES (1, 2, 4)", false},
      {"INSERT INTO game_npc_replies VALUES (1, 2, 3)", true},
      {"INSERT INTO game_npc_replies VALUES (1, 2, 4)", false},
      {"INSERT INTO game_companion_spells VALUES (1, 2, NULL)", true},
      {"INSERT INTO game_companion_spells VALUES (1, 2, 'x')", false},
      {"INSERT INTO seasonal_closed_maps VALUES (1, 2)", true},
      {"INSERT INTO seasonal_closed_maps VALUES (1, 2)", false},
      {"INSERT INTO hunt_pois (poi_id, name_id) VALUES (1, NULL)", false},
      {"INSERT INTO hunt_spots (map_id, name_id) VALUES (1, NULL)", false},
      {"INSERT INTO npc_reply_kinds (text_id, kind) VALUES (1, NULL)", false},
      {"INSERT INTO kit_sorts (spell_id, grade) VALUES (NULL, 1)", false},
      {"INSERT INTO combat_halo_shapes VALUES (1, NULL, 1, 1, 1)", false},
      {"INSERT INTO combat_monster_drops VALUES (1, 1, 2, 0.5, 1.0, '')", true},
      {"INSERT INTO combat_monster_drops VALUES (1, 1, 3, 0.5, 1.0, '')", false},
      {"INSERT INTO combat_monster_subareas VALUES (77, 1)", false},  // no such monster
  };
  // Each insert is a single statement, so a refused one leaves no row behind for the cases after
  // it.
  for (const auto& c : cases) {
    bool accepted = true;
    try {
      db.exec(c.insert);
    } catch (const sql::Error&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted) << c.insert;
  }

  // Defaults of rows written without them.
  db.exec("INSERT INTO combat_monsters (monster_id) VALUES (5); INSERT INTO pois (pos_x, pos_y, poi_type) VALUES (0, 0, "
          "'x'); INSERT INTO consumable_heals (item_id, heal_min, heal_max, weight) VALUES (1, 1, 2, 3); INSERT INTO "
          "seasonal_events (event_id, criterion_atom, departure_map) VALUES (1, 'c', 2); INSERT INTO areas (area_id) "
          "VALUES (1)");
  // Seven defaults are joined into one string. In SQL a single NULL makes the whole concatenation
  // NULL, so the comparison also proves that none of them is NULL.
  EXPECT_EQ(test::first_column_of(db, "SELECT race_id || ',' || can_tackle || ',' || summon_cost || ',' || gfx_id || ',' "
                                      "|| is_boss || ',' || is_archmonster || ',' || is_bounty FROM combat_monsters"),
            "-1,1,1,0,0,0,0");
  EXPECT_EQ(test::first_column_of(db, "SELECT world_map FROM pois"), "1");
  EXPECT_EQ(test::first_column_of(db, "SELECT criterion = '' FROM consumable_heals"), "1");
  EXPECT_EQ(test::first_column_of(db, "SELECT enabled FROM seasonal_events"), "0");
  // Only the presence of the time is checked, not its value.
  EXPECT_EQ(test::first_column_of(db, "SELECT fetched_at IS NOT NULL FROM areas"), "1");
  // This reads world 1, inserted by the first case without a coverage. It is the only row, since
  // worlds 2 and 3 were refused.
  EXPECT_EQ(test::first_column_of(db, "SELECT coverage FROM worlds"), "repertorie");

  // Cascades of the catalog's parents.
  db.exec("INSERT INTO combat_monster_subareas VALUES (5, 1); INSERT INTO combat_dungeons (dungeon_id) VALUES (9); "
          "INSERT INTO combat_dungeon_rooms VALUES (9, 1); INSERT INTO combat_dungeon_bosses VALUES (9, 5); DELETE FROM "
          "combat_monsters; DELETE FROM combat_dungeons");
  // Each of the three child tables had one row for monster 5 or dungeon 9, and the parents are now
  // deleted. A single surviving child would make the sum differ from 0.
  EXPECT_EQ(test::first_column_of(db, "SELECT (SELECT COUNT(*) FROM combat_monster_subareas) + (SELECT COUNT(*) FROM "
                                      "combat_dungeon_rooms) + (SELECT COUNT(*) FROM combat_dungeon_bosses)"),
            "0");
}

TEST(ReferenceSchema, ASecondRunOfEveryUpkeepChangesNothing) {
  auto db = sql::Database::memory();
  full_upkeep(db);
  // The rows are there so that a second run which rebuilt a table or touched its content would
  // show in the dump, not just one that changed the schema.
  db.exec("INSERT INTO combat_monsters (monster_id) VALUES (5); INSERT INTO pois (pos_x, pos_y, poi_type) VALUES (1, 2, 'z')");
  const std::string first = test::schema_and_rows(db);
  full_upkeep(db);
  EXPECT_EQ(test::schema_and_rows(db), first);
}

TEST(CatalogColumns, AddTheThirteenSpellLevelColumnsInOrderOnce) {
  auto db = sql::Database::memory();
  // ensure_catalog_columns also extends combat_monsters, so that table has to exist beside those
  // of the catalog batch.
  ASSERT_TRUE(ensure_mirror_tables(db, {"combat_monsters"}));
  ASSERT_TRUE(run_batch(db, combat_catalog_schema()));
  const auto before = *table_columns(db, "main", "combat_spell_levels");
  ASSERT_EQ(before.size(), 18u);
  ASSERT_TRUE(ensure_catalog_columns(db));
  auto after = *table_columns(db, "main", "combat_spell_levels");
  // ALTER TABLE appends new columns, so what follows the first 18 is exactly what was added, in
  // the order it was added: 13 names, 31 columns in all.
  EXPECT_EQ(std::vector<std::string>(after.begin() + 18, after.end()),
            (std::vector<std::string>{"crit_damage_min", "crit_damage_max", "crit_probability", "dynamic_element",
                                      "ignore_ldv", "zone_shape", "zone_param1", "zone_param2", "zone_decrease_pct",
                                      "zone_decrease_max", "damage_differe_min", "damage_differe_max",
                                      "min_player_level"}));
  const std::string once = test::schema_and_rows(db);
  ASSERT_TRUE(ensure_catalog_columns(db));
  EXPECT_EQ(test::schema_and_rows(db), once);

  // Without combat_monster_grades: rows 1 to 12 apply, row 13 fails on the missing table.
  auto bare = sql::Database::memory();
  // Each table starts with one column, which makes the counts further down easy to trace.
  ASSERT_TRUE(run_batch(bare, "CREATE TABLE combat_spell_levels (spell_id INTEGER); CREATE TABLE combat_monsters "
                              "(monster_id INTEGER)"));
  auto r = ensure_catalog_columns(bare);
  ASSERT_FALSE(r);
  // The message names the table and column being added, followed by SQLite's own text.
  EXPECT_EQ(r.error(), "add combat_monster_grades.pa_dodge: no such table: combat_monster_grades");
  // The columns added before the failure stay. The 12 applied rows are 2 here, giving 1 + 2 = 3,
  // and 10 in combat_spell_levels, giving 1 + 10 = 11; its last three are not reached.
  EXPECT_EQ(table_columns(bare, "main", "combat_monsters")->size(), 3u);  // can_tackle, summon_cost added
  EXPECT_EQ(table_columns(bare, "main", "combat_spell_levels")->size(), 11u);
}

TEST(MirrorTableDdl, AnswersTheMirrorsWorldZonesAndRefusesTheRest) {
  for (const auto& m : v2_table_mirrors()) {
    auto ddl = mirror_table_ddl(m.name);
    ASSERT_TRUE(ddl) << m.name;
    EXPECT_TRUE(ddl->create.starts_with("CREATE TABLE IF NOT EXISTS " + std::string(m.name) + " (")) << m.name;
  }
  EXPECT_EQ(mirror_table_ddl("pois")->indexes.size(), 2u);
  EXPECT_EQ(mirror_table_ddl("world_access_requirements")->indexes.size(), 3u);
  auto zones = mirror_table_ddl("world_zones");
  ASSERT_TRUE(zones);
  // The statement is compared character for character, line breaks and indentation included, so
  // reformatting the DDL means changing this literal as well.
  EXPECT_EQ(zones->create,
            "CREATE TABLE IF NOT EXISTS world_zones (\n            world_map INTEGER PRIMARY KEY,\n            "
            "visible_on_map INTEGER NOT NULL DEFAULT 0,\n            name_id INTEGER\n        );");
  EXPECT_TRUE(zones->indexes.empty());
  for (std::string name : {"game_maps", "Areas", ""}) {
    auto r = mirror_table_ddl(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "aucun miroir v2 pour la table " + name);
  }
}

TEST(EnsureColumn, AddsOnlyToAnExistingTableThatLacksTheColumn) {
  auto db = sql::Database::memory();
  // The type of picto_gfx differs on purpose from the one asked for below, and the row makes the
  // table non-empty when columns are added.
  db.exec("CREATE TABLE pois (map_id INTEGER, picto_gfx TEXT); INSERT INTO pois VALUES (1, NULL)");
  // A missing table is a success that does nothing: the call neither fails nor creates the table.
  ASSERT_TRUE(ensure_column(db, "worlds", "mob_level_min", "INTEGER"));
  EXPECT_FALSE(db.table_exists("worlds"));
  ASSERT_TRUE(ensure_column(db, "pois", "picto_gfx", "INTEGER"));  // kept whatever its type
  // SQLite adds a NOT NULL column only with a default that is not NULL. The same request without a
  // default, a few lines down, is the failing case.
  ASSERT_TRUE(ensure_column(db, "pois", "world_map", "INTEGER NOT NULL DEFAULT 1"));
  EXPECT_EQ(*table_columns(db, "main", "pois"), (std::vector<std::string>{"map_id", "picto_gfx", "world_map"}));
  auto r = ensure_column(db, "pois", "bad", "INTEGER NOT NULL");
  ASSERT_FALSE(r);
  // Only the start is compared; the rest of the message is SQLite's wording.
  EXPECT_TRUE(r.error().starts_with("add pois.bad: Cannot add a NOT NULL column")) << r.error();
  // A missing table answers an empty list, while a database that isn't attached is an error.
  // Callers can therefore tell the two apart.
  EXPECT_TRUE(table_columns(db, "main", "missing")->empty());
  auto unknown = table_columns(db, "src", "pois");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "colonnes de src.pois : unknown database src");
}

TEST(SchemaColumns, OneReadAnswersWhatEachTablesColumnsAnswer) {
  test::TempDir dir;
  auto db = sql::Database::memory();
  full_upkeep(db);
  // The name has a space and a capital, and the second column has no type, so the reads are also
  // tried on names that need quoting.
  db.exec("CREATE TABLE \"Odd name\" (\"a b\" INTEGER, c)");
  auto main = SchemaColumns::read(db, "main");
  ASSERT_TRUE(main) << main.error();
  auto names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
  std::size_t tables = 0;
  while (names.step()) {
    const std::string t = names.get_text(0);
    ++tables;
    EXPECT_TRUE(main->has_table(t)) << t;
    // table_columns is handed the quoted identifier and columns the stored name. The single read
    // of the whole schema must agree with one read per table.
    EXPECT_EQ(main->columns(t), *table_columns(db, "main", sql::quote_identifier(t))) << t;
  }
  // Without this the loop would pass on an empty list of tables.
  EXPECT_GT(tables, 50u);
  // Columns are found whatever the table name's case, as SQLite finds them; has_table asks for
  // the stored name; the column's name is compared exactly.
  EXPECT_EQ(main->columns("POIS"), main->columns("pois"));
  EXPECT_FALSE(main->has_table("POIS"));
  EXPECT_TRUE(main->has_column("Odd name", "a b"));
  EXPECT_FALSE(main->has_column("Odd name", "A B"));
  EXPECT_TRUE(main->columns("missing").empty());
  // This changes the copy in memory only; no ALTER TABLE runs. The next line finds the column
  // under another case of the table name.
  main->add_column("Odd name", "d");
  EXPECT_EQ(main->columns("odd NAME"), (std::vector<std::string>{"a b", "c", "d"}));
  // A refresh reads again once the schema moved: after an added column, or any other change.
  ASSERT_TRUE(main->refresh(db));
  // The database never had column d, so reading it again drops the column from the copy.
  EXPECT_EQ(main->columns("Odd name"), (std::vector<std::string>{"a b", "c"}));
  db.exec("ALTER TABLE pois ADD COLUMN later INTEGER; DROP TABLE \"Odd name\"");
  // Until refresh is called the copy keeps answering from its last read, even for a table that has
  // been dropped since. Whoever changes the schema has to refresh before asking again.
  EXPECT_TRUE(main->has_table("Odd name"));
  ASSERT_TRUE(main->refresh(db));
  EXPECT_TRUE(main->has_column("pois", "later"));
  EXPECT_FALSE(main->has_table("Odd name"));

  auto unknown = SchemaColumns::read(db, "src");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "colonnes de src : unknown database src");
  // The attached database has its own pois with two columns. The read of src must answer those and
  // not main's, and must not find areas, which exists in main only.
  test::build_database(dir / "src.db", {"CREATE TABLE pois (x, y)"});
  db.prepare("ATTACH DATABASE ?1 AS src").bind(1, (dir / "src.db").string()).run();
  auto src = SchemaColumns::read(db, "src");
  ASSERT_TRUE(src) << src.error();
  EXPECT_EQ(src->columns("pois"), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(src->has_table("areas"));
}

TEST(ReferenceColumns, SkipMissingTablesAndStillCreateTheTextTables) {
  auto db = sql::Database::memory();
  // Only two of the tables exist, and without the columns to be added, so the run meets both
  // present and missing tables.
  db.exec("CREATE TABLE pois (map_id INTEGER, pos_x INTEGER, pos_y INTEGER, poi_type TEXT); CREATE TABLE worlds "
          "(world_map INTEGER PRIMARY KEY, name_fr TEXT)");
  ASSERT_TRUE(ensure_reference_columns(db));
  // The four original columns keep their places and the new ones follow in the order they are
  // added.
  EXPECT_EQ(*table_columns(db, "main", "pois"), (std::vector<std::string>{"map_id", "pos_x", "pos_y", "poi_type",
                                                                          "world_map", "picto_gfx", "hint_id",
                                                                          "name_id"}));
  EXPECT_EQ(*table_columns(db, "main", "worlds"),
            (std::vector<std::string>{"world_map", "name_fr", "mob_level_min", "mob_level_max", "name_id"}));
  // A column step skips its missing table and does not create it. The text tables and the two
  // below are created by the same call regardless.
  EXPECT_FALSE(db.table_exists("world_transitions"));
  // The error_name of a text batch is also the name of the table it creates, which is what lets
  // this loop check every batch.
  for (const auto& b : text_schema_batches()) EXPECT_TRUE(db.table_exists(std::string(b.error_name))) << b.error_name;
  EXPECT_TRUE(db.table_exists("seasonal_closed_maps"));
  EXPECT_TRUE(db.table_exists("game_companion_spells"));
}

TEST(MergeProbes, CountTheirObjectsAndFailWithoutTheSnapshot) {
  test::TempDir dir;
  auto db = sql::Database::memory();
  // No database is attached as src yet, so these probes fail. That is different from a count of 0,
  // which the probes of main give for a missing table.
  EXPECT_FALSE(src_table_probe(db, "pois"));
  EXPECT_FALSE(src_sequences_probe(db));
  EXPECT_EQ(src_table_probe(db, "pois").error(), "no such table: src.sqlite_master");
  EXPECT_EQ(*main_subareas_probe(db), 0);
  db.exec("CREATE TABLE subareas (subarea_id INTEGER, area_id INTEGER); CREATE TABLE combat_states (state_id INTEGER)");
  EXPECT_EQ(*main_subareas_probe(db), 1);
  // This probe counts a column and not a table. For combat_states the two answers differ below:
  // the table counts 1 and its name_id column 0.
  EXPECT_EQ(*subareas_area_id_probe(db), 1);
  EXPECT_EQ(*main_combat_states_probe(db), 1);
  EXPECT_EQ(*combat_states_name_id_probe(db), 0);
  EXPECT_EQ(*main_sequence_steps_probe(db), 0);
  // The attached file has sequences with is_default but no sequence_steps and no areas, so each
  // src probe has a case for 1 or for 0.
  test::build_database(dir / "src.db", {"CREATE TABLE sequences (id INTEGER, is_default INTEGER)", "CREATE TABLE pois (x)"});
  db.prepare("ATTACH DATABASE ?1 AS src").bind(1, (dir / "src.db").string()).run();
  EXPECT_EQ(*src_table_probe(db, "pois"), 1);
  EXPECT_EQ(*src_table_probe(db, "areas"), 0);
  EXPECT_EQ(*src_sequences_probe(db), 1);
  EXPECT_EQ(*src_sequence_steps_probe(db), 0);
  EXPECT_EQ(*src_sequences_is_default_probe(db), 1);
}

TEST(CommonQuotedColumns, KeepTheOldOrderAndQuoteEveryName) {
  // The order is that of the first list. "gone" is left out because the second list lacks it, and
  // "new" because the first does. A quote inside a name is doubled, so we"ird becomes "we""ird".
  EXPECT_EQ(common_quoted_columns({"b", "we\"ird", "gone", "a"}, {"a", "b", "we\"ird", "new"}),
            (std::vector<std::string>{"\"b\"", "\"we\"\"ird\"", "\"a\""}));
  EXPECT_EQ(quoted_column_list({"x", "y z"}), "\"x\", \"y z\"");
}

}  // namespace
}  // namespace pm::refdata
