// The merge of a reference snapshot into a topology.db that holds reference data and the user's
// circuits and sequences: what is replaced, what survives, the refusals that change nothing and
// the backups.
#include "refdata/snapshot_merge.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/log/log.hpp"
#include "support/fixtures/reference_snapshot.hpp"
#include "support/fixtures/route_tables.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::refdata {
namespace {

namespace stdfs = std::filesystem;
using namespace test::fixtures;

// The user's side: a circuit on the default "def-a", a user sequence, a user sequence that holds
// the default id "def-b", and a local default the snapshot no longer ships.
std::vector<std::string> user_rows() {
  // Steps point at a sequence by its integer sequences.id, while circuit items use the text id.
  // That is why 'c1' can still find 'def-a' after its row is replaced. Each sequence has one step
  // on its own map (5 to 8), so a step that ends up under the wrong sequence shows in the results.
  return {"INSERT INTO circuits (circuit_id, name) VALUES ('c1', 'Tour')",
          "INSERT INTO circuit_items (circuit_id, sequence_id, item_order) VALUES ('c1', 'def-a', 1), ('c1', 'mine', 2)",
          "INSERT INTO sequences (id, sequence_id, name, is_default) VALUES (1, 'mine', 'Mine', 0), (2, 'def-a', "
          "'Ancien A', 1), (3, 'def-b', 'Moi B', 0), (4, 'old-def', 'Ancien', 1)",
          "INSERT INTO sequence_steps (sequence_id, map_id, step_order) VALUES (1, 5, 0), (2, 6, 0), (3, 7, 0), (4, 8, 0)",
          "INSERT INTO circuit_schedules (id, circuit_id) VALUES ('s1', 'c1')"};
}

// topology.db with reference data (older rows) and the user tables.
void local_topology(const stdfs::path& path, const ReferenceLayout& layout = {.snapshot_tables = true},
                    std::vector<std::string> extra = {}) {
  // Map 1 and halo 9 mark the local reference rows: after a merge, seeing them again means the
  // table was left alone, and not seeing them means it was replaced.
  reference_topology(path, {map_row(1, 0, 0, 1, "NULL"), "INSERT INTO map_nodes VALUES (1, 0, 0, 1)",
                            "INSERT INTO combat_halo_shapes VALUES (9, 9, 9, 9, 9)"},
                     layout);
  // The route tables come first in the list because the user rows are inserted into them. Both are
  // added to the file that reference_topology has just filled.
  auto statements = route_tables_sql();
  for (auto& r : user_rows()) statements.push_back(r);
  statements.insert(statements.end(), extra.begin(), extra.end());
  test::build_database(path, statements);
}

// Read-write even for the dumps, because dump_without_sequence_ids rewrites ids before it reads
// and the last test changes the schema through this handle.
sql::Database open(const stdfs::path& p) { return sql::Database::open(p, {sql::OpenMode::ReadWrite}); }

std::string dump(const stdfs::path& p) {
  auto db = open(p);
  return test::schema_and_rows(db);
}

// The sequences as their text ids see them (the local ids change with every merge).
std::vector<std::string> sequences_by_text_id(const stdfs::path& p) {
  // One line per sequence, such as "def-a|Défaut A|1|100:0,101:1": text id, name, is_default, then
  // map:order pairs. The inner SELECT sorts the steps before group_concat joins them. Without
  // coalesce, a sequence with no steps would turn its whole line into NULL, since || with NULL
  // gives NULL.
  return test::first_column(p,
                            "SELECT s.sequence_id || '|' || s.name || '|' || s.is_default || '|' || coalesce((SELECT "
                            "group_concat(map_id || ':' || step_order, ',') FROM (SELECT * FROM sequence_steps st WHERE "
                            "st.sequence_id = s.id ORDER BY step_order)), '') FROM sequences s ORDER BY s.sequence_id");
}

// Everything but the sequences' local ids.
std::string dump_without_sequence_ids(const stdfs::path& p) {
  auto db = open(p);
  db.exec("PRAGMA foreign_keys = OFF");
  // Never committed, so its destructor undoes the rewrite. It is declared after db and therefore
  // ends while the connection is still open.
  sql::Transaction tx(db);
  // The order matters: steps take their sequence's text id while the old integer ids still
  // resolve, and only then are the ids renumbered. New ids are negative ranks, so they can't
  // collide with positive ids not yet updated. With def-a, def-b, mine and old-def the sequences
  // become -1 to -4; if def-a has two steps they become -1 and -2, and def-b's step -3.
  // sqlite_sequence is emptied because its AUTOINCREMENT counters also move with each merge.
  db.exec("UPDATE sequence_steps SET sequence_id = (SELECT sequence_id FROM sequences WHERE id = sequence_steps.sequence_id); "
          "UPDATE sequences SET id = -(SELECT COUNT(*) FROM sequences s2 WHERE s2.sequence_id <= sequences.sequence_id); "
          "UPDATE sequence_steps SET id = -(SELECT COUNT(*) FROM sequence_steps s2 WHERE s2.sequence_id < "
          "sequence_steps.sequence_id OR (s2.sequence_id = sequence_steps.sequence_id AND s2.step_order <= "
          "sequence_steps.step_order)); DELETE FROM sqlite_sequence");
  // Read inside the transaction, the only place where the renumbered ids exist.
  std::string out = test::schema_and_rows(db);
  return out;  // rolled back
}

// dir is declared first because both paths are built from it, and it is destroyed last. The struct
// only names the two databases; each test creates the files it needs.
struct Fixture {
  test::TempDir dir;
  stdfs::path topology = dir / "topology.db";
  stdfs::path snapshot = dir / "snapshot.db";
};

TEST(MergeReferenceSnapshot, ReplacesTheReferenceTablesAndTheDefaultsAndKeepsEveryUserRow) {
  Fixture f;
  local_topology(f.topology);
  // pois lacks actions here, so the local table has one column more than the snapshot: the
  // accepted direction of a schema difference. MergeIsOneTransaction covers the opposite one.
  snapshot_database(f.snapshot, {.layout = {.without_columns = {"pois.actions"}, .snapshot_tables = true}});
  log::Capture logs;
  ASSERT_TRUE(merge_reference_snapshot(f.snapshot, f.topology));

  EXPECT_EQ(test::first_column(f.topology, "SELECT map_id FROM game_maps ORDER BY map_id"),
            (std::vector<std::string>{"100", "101"}));
  EXPECT_EQ(test::first_column(f.topology, "SELECT map_id FROM map_nodes ORDER BY map_id"),
            (std::vector<std::string>{"100", "101"}));
  // A column only the local table has takes its default in every refreshed row.
  EXPECT_EQ(test::first_column(f.topology, "SELECT coalesce(actions, 'NULL') || ',' || name_id FROM pois"),
            (std::vector<std::string>{"NULL,503"}));
  // The four sequences cover four cases. def-a is a default on both sides and takes the snapshot's
  // name and steps, losing 'Ancien A' and 6:0. def-b has is_default 0 locally, so the user's row
  // wins. mine is unknown to the snapshot. old-def is a default the snapshot doesn't ship, and it
  // stays.
  EXPECT_EQ(sequences_by_text_id(f.topology),
            (std::vector<std::string>{"def-a|Défaut A|1|100:0,101:1", "def-b|Moi B|0|7:0", "mine|Mine|0|5:0",
                                      "old-def|Ancien|1|8:0"}));
  // The circuit still finds its default sequence, now under a new local id.
  EXPECT_EQ(test::first_column(f.topology, "SELECT COUNT(*) FROM circuit_items ci JOIN sequences s ON s.sequence_id = "
                                           "ci.sequence_id"),
            (std::vector<std::string>{"2"}));
  EXPECT_EQ(test::first_column(f.topology, "SELECT circuit_id FROM circuit_schedules"), (std::vector<std::string>{"c1"}));
  // Only def-a is counted, with its two steps; def-b is skipped and gets the warning checked next.
  EXPECT_TRUE(logs.contains("   ↪ sequences (référentiel) : 1 rows, sequence_steps : 2 rows"));
  EXPECT_TRUE(logs.contains("⚠️ Séquence par défaut def-b ignorée : une séquence utilisateur porte le même identifiant"));
  EXPECT_TRUE(logs.contains("   ↪ game_maps : 2 rows merged"));
  EXPECT_TRUE(logs.contains("   ↪ combat_halo_shapes : 1 rows merged"));
  EXPECT_EQ(test::first_column(f.topology, "PRAGMA foreign_key_list('sequence_steps')").size(), 0u);

  // A second merge of the same snapshot: the same content and counts, no backup.
  const std::string first = dump_without_sequence_ids(f.topology);
  // Without this, the messages of the first merge would satisfy the checks on the second.
  logs.clear();
  ASSERT_TRUE(merge_reference_snapshot(f.snapshot, f.topology));
  EXPECT_EQ(dump_without_sequence_ids(f.topology), first);
  EXPECT_TRUE(logs.contains("   ↪ sequences (référentiel) : 1 rows, sequence_steps : 2 rows"));
  EXPECT_TRUE(logs.contains("   ↪ game_maps : 2 rows merged"));
  // This topology already has the current shape, so neither rebuild has anything to back up. The
  // last test starts from older shapes and expects both files.
  EXPECT_FALSE(stdfs::exists(f.dir / "topology.db.pre-fk-decommission.bak"));
  EXPECT_FALSE(stdfs::exists(f.dir / "topology.db.pre-langue-v2.bak"));
}

// A newer archive stops the merge at its table: every table refreshed before it rolls back.
TEST(MergeInvariants, MergeIsOneTransaction) {
  Fixture f;
  local_topology(f.topology);
  snapshot_database(f.snapshot, {.layout = {.extra_columns = {"pois.new_col INTEGER"}, .snapshot_tables = true}});
  const std::string before = dump(f.topology);
  auto r = merge_reference_snapshot(f.snapshot, f.topology);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "archive plus récente que l'application : pois porte des colonnes inconnues [\"new_col\"]");
  // The raw dump, local sequence ids included: a refused merge must not even renumber the
  // sequences.
  EXPECT_EQ(dump(f.topology), before);
}

TEST(MergeReferenceSnapshot, MissingTablesAndSequencesAreSkippedWithTheirWarnings) {
  struct Case {
    SnapshotSequences sequences;
    const char* warning;
  };
  // The second warning reports what was found as 1 or 0: both snapshot tables are there, but the
  // is_default column is not, so defaults can't be told from user sequences.
  const Case cases[] = {
      {SnapshotSequences::None, "⚠️ Table 'sequences' absente du snapshot, skip"},
      {SnapshotSequences::WithoutIsDefault,
       "⚠️ Schéma sequences/sequence_steps incomplet (src sequences=1, steps=1, is_default col=0, dest steps=1), skip "
       "merge référentiel"},
  };
  for (const auto& c : cases) {
    Fixture f;
    local_topology(f.topology);
    snapshot_database(f.snapshot, {.layout = {.without_tables = {"combat_halo_shapes"}, .snapshot_tables = true},
                                   .sequences = c.sequences});
    const auto sequences = sequences_by_text_id(f.topology);
    log::Capture logs;
    ASSERT_TRUE(merge_reference_snapshot(f.snapshot, f.topology));
    EXPECT_EQ(sequences_by_text_id(f.topology), sequences);
    // The whole list is compared, so order counts: sequences are handled before the reference
    // tables. The def-b warning is absent because the sequence step was skipped entirely.
    EXPECT_EQ(logs.messages(log::Level::Warn),
              (std::vector<std::string>{c.warning, "⚠️ Table REFERENCE 'combat_halo_shapes' absente du snapshot, skip"}));
    // A table missing from the snapshot keeps its local rows instead of being emptied.
    EXPECT_EQ(test::first_column(f.topology, "SELECT halo_id FROM combat_halo_shapes"), (std::vector<std::string>{"9"}));
  }
}

TEST(MergeReferenceSnapshot, HostileSnapshotsChangeNothingOrLoseTheirTriggersAndViews) {
  // Refused before anything is read from them, whatever step finds the fault: the open, the
  // schema read, quick_check or the table list.
  struct Refusal {
    const char* name;
    // A plain function pointer, so the lambdas below can't capture anything; the path is their
    // only input.
    void (*make)(const stdfs::path&);
    // Only the start is compared, as the cause that follows the prefix differs from case to case.
    std::string error_start;
  };
  // The empty file has its own message because SQLite opens a zero-byte file as a valid database
  // without tables, so it is the missing tables that get it refused.
  const Refusal refusals[] = {
      {"corrupt page", [](const stdfs::path& p) { snapshot_database(p); corrupt_second_page(p); }, "snapshot illisible : "},
      {"unreadable schema",
       [](const stdfs::path& p) {
         snapshot_database(p);
         // sqlite_master's page (page 1 past the 100-byte header) overwritten.
         std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
         // Starting after the header leaves the SQLite signature intact, so the file still looks
         // like a database until its schema is read. Opening with both in and out keeps the rest
         // of the file, where out alone would truncate it.
         file.seekp(100);
         const std::string garbage(3000, '\x7f');
         file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
       },
       "snapshot illisible : "},
      {"not a database", [](const stdfs::path& p) { std::ofstream(p) << std::string(4096, 'x'); }, "snapshot illisible : "},
      {"empty file", [](const stdfs::path& p) { std::ofstream{p}; }, "snapshot vide : aucune table du référentiel"},
      {"link",
       [](const stdfs::path& p) {
         // The link's target is a good snapshot, so the link itself is the only reason to refuse.
         snapshot_database(p.string() + ".real");
         stdfs::create_symlink(p.string() + ".real", p);
       },
       "snapshot illisible : topology.db n'est pas un fichier ordinaire"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    Fixture f;
    local_topology(f.topology);
    c.make(f.snapshot);
    const std::string before = dump(f.topology);
    auto r = merge_reference_snapshot(f.snapshot, f.topology);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    EXPECT_EQ(dump(f.topology), before);
  }
  {
    Fixture f;
    local_topology(f.topology);
    const std::string before = dump(f.topology);
    auto r = merge_reference_snapshot(f.dir / "absent.db", f.topology);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "source snapshot introuvable : " + (f.dir / "absent.db").string());
    EXPECT_EQ(dump(f.topology), before);
  }
  {
    Fixture f;
    local_topology(f.topology);
    // This snapshot is accepted. The view takes the name of the table left out, and the trigger
    // would empty game_maps on a delete from pois.
    snapshot_database(f.snapshot,
                      {.layout = {.without_tables = {"combat_states"}, .snapshot_tables = true},
                       .extra = {"CREATE TRIGGER wipe AFTER DELETE ON pois BEGIN DELETE FROM game_maps; END",
                                 "CREATE VIEW combat_states AS SELECT 1 AS state_id"}});
    ASSERT_TRUE(merge_reference_snapshot(f.snapshot, f.topology));
    EXPECT_EQ(test::first_column(f.topology, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"),
              (std::vector<std::string>{"0"}));
    EXPECT_EQ(test::first_column(f.topology, "SELECT circuit_id FROM circuits"), (std::vector<std::string>{"c1"}));
    // Had the view been read as the table, its single row would be here.
    EXPECT_EQ(test::first_column(f.topology, "SELECT COUNT(*) FROM combat_states"), (std::vector<std::string>{"0"}));
  }
}

// Both backups are VACUUM INTO copies: a row still in the WAL, not yet checkpointed, is in them.
TEST(MergeReferenceSnapshot, OlderShapesAreBackedUpOnceWithTheirWalRowsThenRebuilt) {
  Fixture f;
  // The extra name_fr column is the older shape of areas that leads to the pre-langue-v2 backup
  // and the rebuild.
  local_topology(f.topology, {.extra_columns = {"areas.name_fr TEXT"}, .snapshot_tables = true});
  {
    auto db = open(f.topology);
    // The reference to map_nodes is the older shape behind the pre-fk-decommission backup. The new
    // table holds one step, for 'mine' (local id 1) on map 1. The block then closes this
    // connection before the merge.
    db.exec("PRAGMA foreign_keys = OFF; DROP TABLE sequence_steps; CREATE TABLE sequence_steps (id INTEGER PRIMARY KEY "
            "AUTOINCREMENT, sequence_id INTEGER NOT NULL, map_id INTEGER NOT NULL REFERENCES map_nodes(map_id), "
            "step_order INTEGER NOT NULL, direction TEXT, actions TEXT); INSERT INTO sequence_steps (sequence_id, map_id, "
            "step_order) VALUES (1, 1, 0)");
  }
  snapshot_database(f.snapshot);
  // This connection stays open during the merge, since closing the last one would checkpoint the
  // WAL. With automatic checkpoints off too, the 'in-wal' row stays out of the main file, and a
  // plain copy of topology.db would miss it.
  auto writer = open(f.topology);
  writer.exec("PRAGMA wal_autocheckpoint = 0; INSERT INTO circuits (circuit_id, name) VALUES ('in-wal', 'W')");
  log::Capture logs;
  ASSERT_TRUE(merge_reference_snapshot(f.snapshot, f.topology));
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{"⚠️ Séquence par défaut def-b ignorée : une séquence utilisateur porte le même "
                                      "identifiant"}));
  for (std::string suffix : {".pre-fk-decommission.bak", ".pre-langue-v2.bak"}) {
    const stdfs::path backup = f.topology.string() + suffix;
    ASSERT_TRUE(stdfs::exists(backup)) << suffix;
    EXPECT_EQ(test::first_column(backup, "SELECT name FROM circuits WHERE circuit_id = 'in-wal'"),
              (std::vector<std::string>{"W"}))
        << suffix;
  }
  EXPECT_TRUE(logs.contains("🔄 Backup pré-migration FK : " + f.topology.string() + ".pre-fk-decommission.bak"));
  EXPECT_TRUE(logs.contains("🔄 Tables recréées sans nom du jeu : areas"));
  EXPECT_EQ(test::first_column(f.topology, "SELECT name FROM pragma_table_info('areas')"),
            (std::vector<std::string>{"area_id", "fetched_at", "name_id"}));
  EXPECT_EQ(test::first_column(f.topology, "SELECT area_id || ',' || name_id FROM areas"), (std::vector<std::string>{"3,501"}));
  // The rebuilt table keeps its link to sequences and drops the one to map_nodes, so replacing the
  // maps no longer constrains the user's steps.
  EXPECT_EQ(test::first_column(f.topology, "SELECT \"table\" FROM pragma_foreign_key_list('sequence_steps')"),
            (std::vector<std::string>{"sequences"}));
  // The step on map 1 came through the rebuild, still under local id 1.
  EXPECT_EQ(test::first_column(f.topology, "SELECT map_id FROM sequence_steps WHERE sequence_id = 1"),
            (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace pm::refdata
