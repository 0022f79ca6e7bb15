// Schema probes and the topology.db user-table migrations on every old layout.
#include "data/migrations.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>

#include <functional>

#include "core/log/log.hpp"
#include "refdata/schema_catalog.hpp"
#include "refdata/schema_fingerprint.hpp"
#include "route_store/start_door.hpp"
#include "support/fixtures/old_layouts.hpp"
#include "support/fixtures/reference_topology.hpp"
#include "support/fixtures/route_tables.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::data {
namespace {

namespace stdfs = std::filesystem;
namespace fx = test::fixtures;

// Directory order is unspecified, so the names are sorted before they are compared. Tests compare
// the complete list of a folder, which reveals an unexpected backup or a file left behind as well
// as a missing one.
std::vector<std::string> files_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Schema and rows as one string: two equal dumps mean that neither the tables nor their content
// changed in between.
std::string dump(const stdfs::path& db) {
  auto c = sql::Database::open(db, {sql::OpenMode::ReadOnly});
  return test::schema_and_rows(c);
}

// The start-up order of the topology.db steps.
void run_all(const stdfs::path& root) {
  const auto db = root / "topology" / "topology.db";
  // migrate_sequences_user_id has to come before migrate_cloud_pending, which marks rows without
  // an owner and so needs the owner column on sequences. Each step takes the path of the file and
  // opens the database itself.
  for (auto* step : {&migrate_circuit_items_fk, &migrate_sequences_user_id, &migrate_cloud_pending,
                     &ensure_game_map_references, &realign_schedule_owners, &ensure_route_indexes}) {
    // In a helper a failed ASSERT returns from the helper only. The calling test goes on, already
    // marked as failed.
    auto r = step(db);
    ASSERT_TRUE(r) << r.error();
  }
  // Unlike the steps above, this one takes the data root and not the database file.
  auto r = drop_obsolete_tables(root);
  ASSERT_TRUE(r) << r.error();
}

// Only the first column comes back, so queries that check several values join them in SQL, as in
// id || ':' || user_id.
std::vector<std::string> column(const stdfs::path& db, const std::string& sql) { return test::first_column(db, sql); }

TEST(SchemaProbes, AnswerByTheirOwnRules) {
  auto db = sql::Database::memory();
  // The mixed-case names and the view separate the probes: some compare names exactly, another
  // leaves the lookup to SQLite.
  db.exec("CREATE TABLE Items (Name TEXT); CREATE VIEW v AS SELECT 1 AS x;");
  EXPECT_TRUE(*probe_table_exists(db, "Items"));
  EXPECT_FALSE(*probe_table_exists(db, "items"));  // case matters
  EXPECT_FALSE(*probe_table_exists(db, "v"));      // views are not tables
  EXPECT_TRUE(*probe_table_has_column(db, "Items", "Name"));
  EXPECT_FALSE(*probe_table_has_column(db, "Items", "name"));
  EXPECT_TRUE(*probe_has_column(db, "Items", "name"));  // SQLite resolves names without case
  // A missing table is an answer, false, and not a failure. The migrations meet databases in which
  // some tables do not exist yet.
  EXPECT_FALSE(*probe_table_has_column(db, "absent", "x"));
  EXPECT_FALSE(*probe_has_column(db, "absent", "x"));
  EXPECT_FALSE(*probe_has_column(db, "Items", "other"));
  EXPECT_FALSE(*circuit_items_references_sequences(db));
  EXPECT_FALSE(*sequences_has_user_id(db));
  db.exec("CREATE TABLE sequences (sequence_id TEXT PRIMARY KEY, user_id TEXT)");
  EXPECT_TRUE(*sequences_has_user_id(db));  // no stale answer after a schema change
  db.exec("CREATE TABLE circuits (circuit_id TEXT PRIMARY KEY)");
  // This table does have a foreign key, but it points to circuits. The probe must therefore look
  // at which table is referenced, not just at whether a key exists.
  db.exec("CREATE TABLE circuit_items (circuit_id TEXT REFERENCES circuits(circuit_id))");
  EXPECT_FALSE(*circuit_items_references_sequences(db));
}

TEST(SchemaProbes, FailOnAFileThatIsNotADatabase) {
  test::TempDir dir;
  dir.write("bad.db", std::string(4096, 'x'));
  // Opening succeeds although the content is garbage, because SQLite reads the header only when a
  // statement needs it. The error therefore surfaces in the probes.
  auto db = sql::Database::open(dir / "bad.db", {sql::OpenMode::ReadWrite});
  auto has = probe_has_column(db, "t", "c");
  ASSERT_FALSE(has);
  EXPECT_EQ(has.error(), "file is not a database");  // no prefix
  auto exists = probe_table_exists(db, "t");
  ASSERT_FALSE(exists);
  // The prefix tells which read failed, and the next one also names the table. probe_has_column
  // alone passes on SQLite's message unchanged.
  EXPECT_EQ(exists.error(), "lecture de sqlite_master: file is not a database");
  EXPECT_EQ(probe_table_has_column(db, "t", "c").error(), "lecture du schéma de t: file is not a database");
  EXPECT_EQ(circuit_items_references_sequences(db).error(), "lecture des règles de circuit_items: file is not a database");
}

TEST(TopologyMigrations, WithoutTopologyDbEverythingSucceedsAndNothingIsCreated) {
  test::TempDir root;
  // The folder exists and only the file is absent, so a step that opened the database in a
  // creating mode would succeed and leave an empty topology.db, which the check below would find.
  stdfs::create_directories(root / "topology");
  run_all(root.path());
  EXPECT_TRUE(files_in(root / "topology").empty());
}

// One old layout: build writes it, backups lists the copies the first run must leave, and check
// looks at the migrated file. An empty backups list means that no copy may appear.
struct LayoutCase {
  std::string name;
  std::function<void(const stdfs::path&)> build;
  std::vector<std::string> backups;  // files beside topology.db after the first run
  std::function<void(const stdfs::path&)> check;
};

class OldLayouts : public testing::TestWithParam<LayoutCase> {};

// Runs the start-up steps twice on one file. The first run has to reach the expected layout with
// exactly the listed backups; the second has to find nothing left to do, because these steps are
// repeated at each start.
TEST_P(OldLayouts, ReachTheCurrentLayoutOnceAndStayThere) {
  test::TempDir root;
  stdfs::create_directories(root / "topology");
  const auto db = root / "topology" / "topology.db";
  GetParam().build(db);
  run_all(root.path());
  GetParam().check(db);
  // topology.db itself is added and the list sorted in the same way as files_in does it, so the
  // two vectors can be compared directly.
  auto expected = GetParam().backups;
  expected.push_back("topology.db");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in(root / "topology"), expected);

  // Taken after check, so that the second run is measured against the migrated state and not
  // against the old layout.
  const auto after_first = dump(db);
  run_all(root.path());
  EXPECT_EQ(dump(db), after_first);
  EXPECT_EQ(files_in(root / "topology"), expected);  // no new backup
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, OldLayouts,
    testing::Values(
        LayoutCase{"circuit_items_fk", [](const stdfs::path& p) { fx::topology_with_sequences_fk(p); },
                   {"topology.db.pre-circuit-items-fk.bak"},
                   [](const stdfs::path& db) {
                     auto c = sql::Database::open(db);
                     EXPECT_FALSE(*circuit_items_references_sequences(c));
                     // The ids 7 and 9 have a gap on purpose: a rebuild that let SQLite number the
                     // rows again would give 1 and 2.
                     EXPECT_EQ(column(db, "SELECT id || ':' || sequence_id FROM circuit_items ORDER BY id"),
                               (std::vector<std::string>{"7:s1", "9:s2"}));
                     // SQLite drops a table's indexes together with the table, so the rebuild has
                     // to create this one again.
                     EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type='index' AND "
                                          "name='idx_circuit_items_circuit'"),
                               (std::vector<std::string>{"idx_circuit_items_circuit"}));
                     // The backup holds the file as it was.
                     auto bak = sql::Database::open(db.parent_path() / "topology.db.pre-circuit-items-fk.bak");
                     EXPECT_TRUE(*circuit_items_references_sequences(bak));
                   }},
        LayoutCase{"sequences_user_id", fx::topology_without_sequences_user_id,
                   {"topology.db.pre-sequences-userid.bak", "topology.db.pre-cloud-pending.bak"},
                   [](const stdfs::path& db) {
                     // Added as NULL, then cloud_pending 1 for every unowned row.
                     EXPECT_EQ(column(db, "SELECT coalesce(user_id, 'NULL') || ':' || cloud_pending FROM sequences "
                                          "ORDER BY sequence_id"),
                               (std::vector<std::string>{"NULL:1", "NULL:1"}));
                   }},
        LayoutCase{"cloud_pending", fx::topology_without_cloud_pending,
                   {"topology.db.pre-sequences-userid.bak", "topology.db.pre-cloud-pending.bak"},
                   [](const stdfs::path& db) {
                     // The two circuits end with different values, so the step decides row by row;
                     // one default for the whole new column would not pass.
                     EXPECT_EQ(column(db, "SELECT circuit_id || ':' || cloud_pending FROM circuits ORDER BY circuit_id"),
                               (std::vector<std::string>{"c1:0", "c2:1"}));
                     EXPECT_EQ(column(db, "SELECT cloud_pending FROM sequences"), (std::vector<std::string>{"1"}));
                   }},
        LayoutCase{"schedule_owners", fx::topology_with_mismatched_schedule_owners,
                   {"topology.db.pre-schedule-owner-realign.bak"},
                   [](const stdfs::path& db) {
                     // In SQLite, joining NULL with || gives NULL for the whole text. coalesce
                     // keeps a row without an owner visible as "p1:NULL".
                     EXPECT_EQ(column(db, "SELECT id || ':' || coalesce(user_id, 'NULL') FROM circuit_schedules ORDER "
                                          "BY id"),
                               (std::vector<std::string>{"p1:A", "p2:A", "p3:B", "p4:A", "p5:B", "p6:A"}));
                   }},
        LayoutCase{"game_map_references", fx::topology_without_game_map_references, {},
                   [](const stdfs::path& db) {
                     auto c = sql::Database::open(db);
                     for (auto t : {"game_edges", "game_zaaps", "world_zones", "game_data_version",
                                    "game_map_references", "game_map_levels", "game_hints", "game_skills",
                                    "basic_account_subareas"})
                       EXPECT_TRUE(*probe_table_exists(c, t)) << t;
                     // The existing row survives: the missing tables are added around game_maps,
                     // which is not built anew.
                     EXPECT_EQ(column(db, "SELECT count(*) FROM game_maps"), (std::vector<std::string>{"1"}));
                     EXPECT_FALSE(*probe_table_exists(c, "planners"));  // obsolete tables dropped
                     EXPECT_FALSE(*probe_table_exists(c, "liaisons"));
                   }},
        LayoutCase{"partial_game_map_tables", fx::topology_with_partial_game_map_tables, {},
                   [](const stdfs::path& db) {
                     auto c = sql::Database::open(db);
                     for (auto t : {"game_map_levels", "game_hints", "game_skills", "basic_account_subareas"})
                       EXPECT_TRUE(*probe_table_exists(c, t)) << t;
                     // This table was already there with a row in it, so adding its missing
                     // neighbours must leave it as it is.
                     EXPECT_EQ(column(db, "SELECT reference_map_id FROM game_map_references"),
                               (std::vector<std::string>{"1"}));
                   }},
        LayoutCase{"current", [](const stdfs::path& p) { fx::topology_current(p); }, {},
                   [](const stdfs::path& db) {
                     // The route lists' join index (this layout has no step table) and the statistics.
                     EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE name IN ('idx_sequences_sequence_id', "
                                          "'idx_sequence_steps_seq', 'sqlite_stat1') ORDER BY name"),
                               (std::vector<std::string>{"idx_sequences_sequence_id", "sqlite_stat1"}));
                   }}),
    [](const auto& info) { return info.param.name; });

TEST(TopologyMigrations, RouteTablesGetTheirJoinIndexesAndStatisticsOnce) {
  test::TempDir root;
  stdfs::create_directories(root / "topology");
  const auto db = root / "topology" / "topology.db";
  // The rows matter: ANALYZE records no index statistics for an empty table, and the check on
  // sqlite_stat1 below would find nothing.
  fx::route_tables(db, fx::account_rows());
  ASSERT_TRUE(ensure_route_indexes(db));
  EXPECT_EQ(column(db, "SELECT tbl_name || ':' || name FROM sqlite_master WHERE type = 'index' AND name IN "
                       "('idx_sequences_sequence_id', 'idx_sequence_steps_seq') ORDER BY name"),
            (std::vector<std::string>{"sequence_steps:idx_sequence_steps_seq", "sequences:idx_sequences_sequence_id"}));
  // A row here shows that ANALYZE ran after the index was created; sqlite_master alone would show
  // only that the index exists.
  EXPECT_EQ(column(db, "SELECT idx FROM sqlite_stat1 WHERE tbl IN ('sequences', 'sequence_steps') AND idx LIKE "
                       "'idx_seq%' ORDER BY idx"),
            (std::vector<std::string>{"idx_sequence_steps_seq", "idx_sequences_sequence_id"}));
  const auto first = dump(db);
  ASSERT_TRUE(ensure_route_indexes(db));
  // A second call changes nothing, the statistics table included, so it can run at each start.
  EXPECT_EQ(dump(db), first);
  for (const auto& f : files_in(root / "topology"))
    EXPECT_EQ(f.find(".bak"), std::string::npos) << "no backup: no row changes";
}

TEST(TopologyMigrations, TheStartDoorSearchReadsTheLinksThroughAnIndexAndTheIndexIntoAMapIsAdded) {
  test::TempDir root;
  const auto db = root / "topology.db";
  std::vector<std::string> rows;
  // Each map m from 1 to 200 gets a level row with m % 3 and one link between m and m + 1. Map 7,
  // for example, gets level 1.
  for (int m = 1; m <= 200; ++m) {
    rows.push_back(fx::level_row(m, std::to_string(m % 3)));
    rows.push_back(fx::edge_row(m, m + 1));
  }
  fx::reference_topology(db, rows);
  // Returns SQLite's plan for a statement without running it; column 3 holds the readable detail.
  // A new connection on each call makes the plan reflect the current schema and statistics, so
  // plans from before and after the step can be compared.
  const auto plan = [&](std::string_view statement) {
    auto conn = sql::Database::open(db, {sql::OpenMode::ReadOnly});
    auto st = conn.prepare("EXPLAIN QUERY PLAN " + std::string(statement));
    std::string out;
    while (st.step()) out += st.get_text(3) + "\n";
    return out;
  };
  // The links into one map, as a search from a map asks them.
  constexpr std::string_view kInto = "SELECT from_map_id FROM game_edges WHERE to_map_id = 7";
  // An index can be searched only from its leading column. A key that begins with from_map_id does
  // not help a condition on to_map_id alone, so the whole set of links is walked.
  EXPECT_NE(plan(kInto).find("SCAN game_edges"), std::string::npos) << "the snapshot's own key starts with from_map_id";
  ASSERT_TRUE(ensure_route_indexes(db));
  EXPECT_NE(plan(kInto).find("idx_game_edges_to_map"), std::string::npos) << plan(kInto);
  // The search's one read of the links walks the levels and finds each map's links by the key.
  const auto links = plan(route_store::kStartDoorLinks);
  // SCAN marks a full walk and SEARCH a lookup by key. These two tables must be reached by key;
  // the one that drives the join may still be walked in full.
  EXPECT_EQ(links.find("SCAN e"), std::string::npos) << links;
  EXPECT_EQ(links.find("SCAN lt"), std::string::npos) << links;
}

TEST(TopologyMigrations, AFailedRebuildKeepsTheOldTableAndIsRetriedWithoutANewBackup) {
  test::TempDir root;
  stdfs::create_directories(root / "topology");
  const auto db = root / "topology" / "topology.db";
  // The clashing rows are accepted by the old table but break a UNIQUE constraint of the new one,
  // so the rebuild fails while it is copying.
  fx::topology_with_sequences_fk(db, /*clashing_order=*/true);
  const auto before = dump(db);
  auto r = migrate_circuit_items_fk(db);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("❌ Échec migration circuit_items: UNIQUE constraint failed")) << r.error();
  // The failed attempt has to be undone as a whole: old table, old rows and no half-filled
  // replacement.
  EXPECT_EQ(dump(db), before);
  const auto bak = root / "topology" / "topology.db.pre-circuit-items-fk.bak";
  // last_write_time throws for a missing file, so this line also requires that the first attempt
  // made its backup before it failed.
  const auto stamp = stdfs::last_write_time(bak);

  log::Capture logs;
  EXPECT_FALSE(migrate_circuit_items_fk(db));
  // An unchanged time shows that the retry did not write the backup again; the loop below checks
  // that it did not announce one either.
  EXPECT_EQ(stdfs::last_write_time(bak), stamp);
  for (const auto& m : logs.messages(log::Level::Info)) EXPECT_EQ(m.find("🔄 Backup"), std::string::npos) << m;
}

TEST(TopologyMigrations, TheRebuildRestoresTheForeignKeySetting) {
  test::TempDir dir;
  fx::topology_with_sequences_fk(dir / "t.db");
  ASSERT_TRUE(migrate_circuit_items_fk(dir / "t.db"));
  auto db = sql::Database::open(dir / "t.db");
  auto st = db.prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_int64(0), 1);
}

TEST(TopologyMigrations, BackupKeepsCommittedPagesStillInTheWal) {
  test::TempDir dir;
  const auto path = dir / "topology.db";
  fx::topology_without_sequences_user_id(path);
  // A connection that keeps its committed rows in the WAL (no checkpoint while it is open).
  auto writer = sql::Database::open(path);
  writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
  // The row is committed but lies in the -wal file. Copying topology.db alone as a file would miss
  // it.
  writer.exec("INSERT INTO sequences VALUES ('in-wal', 'Only in the WAL', 0)");

  // writer stays open during the migration. Closing the last connection would checkpoint the WAL
  // into the main file, and the test would no longer cover its case.
  ASSERT_TRUE(migrate_sequences_user_id(path));
  auto bak = sql::Database::open(dir / "topology.db.pre-sequences-userid.bak", {sql::OpenMode::ReadOnly});
  auto st = bak.prepare("SELECT count(*) FROM sequences WHERE sequence_id = 'in-wal'");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_int64(0), 1);
  EXPECT_FALSE(*sequences_has_user_id(bak));  // taken before the change
}

TEST(TopologyMigrations, NoMigrationWithoutItsBackup) {
  test::TempDir dir;
  // A name so long that no backup can be written beside it.
  const auto path = dir / (std::string(240, 'n') + ".db");
  // The name has 240 + 3 = 243 characters and is itself allowed. The suffix
  // ".pre-sequences-userid.bak" adds 25, and 268 is over the usual limit of 255, so only the
  // backup fails.
  fx::topology_without_sequences_user_id(path);
  log::Capture logs;
  auto r = migrate_sequences_user_id(path);
  ASSERT_FALSE(r);
  // The column is still absent, so the backup is attempted before the table is altered and its
  // failure stops the step.
  auto c = sql::Database::open(path);
  EXPECT_FALSE(*sequences_has_user_id(c));
  const auto warnings = logs.messages(log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("⚠️ Backup pré-migration user_id séquences échoué (")) << warnings[0];
}

TEST(TopologyMigrations, AnExistingBackupIsNeverReplaced) {
  test::TempDir dir;
  const auto path = dir / "topology.db";
  fx::topology_without_sequences_user_id(path);
  // Plain text, not even a database: the step goes by the existence of the file, leaves its
  // content alone and still migrates.
  dir.write("topology.db.pre-sequences-userid.bak", "an older copy");
  ASSERT_TRUE(migrate_sequences_user_id(path));
  EXPECT_EQ(dir.read("topology.db.pre-sequences-userid.bak"), "an older copy");
}

TEST(TopologyMigrations, SequencesTableMissingAnswersTheAlterError) {
  test::TempDir dir;
  const auto path = dir / "topology.db";
  // Only circuits exists. The probe answers false for a missing table, just as it does for a
  // missing column, so the step goes on to ALTER TABLE and reports the error that SQLite gives
  // there.
  test::build_database(path, {fx::kCircuits});
  auto r = migrate_sequences_user_id(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "❌ Échec migration sequences.user_id: no such table: sequences");
}

TEST(TopologyMigrations, RealignChangesNothingWhenOwnersMatch) {
  test::TempDir dir;
  const auto path = dir / "topology.db";
  // Schedule p1 and its circuit c1 both belong to A, so there is no row to realign.
  fx::topology_current(path, {"INSERT INTO circuits VALUES ('c1', 'x', 'A', 0)",
                              "INSERT INTO circuit_schedules VALUES ('p1', 'c1', 'circuit', 'A')"});
  log::Capture logs;
  ASSERT_TRUE(realign_schedule_owners(path));
  EXPECT_TRUE(logs.messages(log::Level::Info).empty());
  // The mismatch is looked for before the backup is made, so a start with nothing to change leaves
  // no copy behind.
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"topology.db"}));
}

// The reference installation hashes the list of reference tables (each name and a line feed)
// followed by this batch text into its schema fingerprint; one byte off anywhere in the text
// changes every marker, so the text is checked byte for byte through that digest.
TEST(GameMapTables, BatchTextHashesToTheReferenceSchemaFingerprint) {
  const std::string_view text = refdata::routing_table_mirrors();
  // Length and line count are checked before the digest, because a wrong digest alone gives no
  // hint of what differs.
  EXPECT_EQ(text.size(), 2503u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 76);
  std::string input;
  // The last name gets its line feed too; there is no other separator between the list and the
  // batch text.
  for (std::string_view name : refdata::kReferenceTables) (input += name) += '\n';
  // 1193 bytes of names plus one line feed for each of the 75 tables make 1268. With the 2503
  // bytes of the batch text, 3771 bytes are hashed.
  ASSERT_EQ(input.size(), 1193u + 75u);
  input += text;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ASSERT_EQ(EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr), 1);
  std::string hex;
  // Two digits for each byte with a leading zero, so 11 becomes "0b" and not "b". The 32 bytes of
  // SHA-256 give 64 digits.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  EXPECT_EQ(hex, "2c122d34b2c29fc0bbb6cb447dc11830e4b1f6a7bb4209b2b252b537c9f565f3");
}

TEST(GameMapTables, BatchTextKeepsItsLayout) {
  const std::string text(refdata::routing_table_mirrors());
  // The indentation and the blank lines between statements belong to the hashed text, so
  // reformatting the SQL would change the fingerprint even though the tables stayed the same.
  EXPECT_TRUE(text.starts_with("CREATE TABLE IF NOT EXISTS game_maps (\n            map_id INTEGER PRIMARY KEY,\n"));
  EXPECT_NE(text.find("            travel_allowed INTEGER NOT NULL\n        );\n\n        CREATE TABLE IF NOT EXISTS "
                      "game_edges (\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("            allowed INTEGER NOT NULL\n        );"));
  std::size_t count = 0;
  // Each search resumes one character after the last hit, so no statement is counted twice and the
  // loop ends after the final one.
  for (std::size_t p = text.find("CREATE TABLE IF NOT EXISTS"); p != std::string::npos;
       p = text.find("CREATE TABLE IF NOT EXISTS", p + 1))
    ++count;
  EXPECT_EQ(count, 10u);
  // The layout checks do not show that the text is valid SQL, so it is also run as one batch on an
  // empty database.
  auto db = sql::Database::memory();
  db.exec(text);
  EXPECT_TRUE(db.table_exists("basic_account_subareas"));
}

}  // namespace
}  // namespace pm::data
