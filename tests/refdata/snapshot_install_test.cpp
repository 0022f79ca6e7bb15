// The reference snapshot install against a loopback HTTPS server with built archives: the fresh
// install with and without a topology.db, the merge, the hostile archives and snapshots, the
// marker and the clean target folder, the development skip and the console end to end.
#include "refdata/snapshot_install.hpp"

#include <gtest/gtest.h>

#include "app/support_binaries.hpp"
#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "install_harness.hpp"
#include "refdata/digest.hpp"
#include "refdata/schema_fingerprint.hpp"
#include "refdata/snapshot_merge.hpp"
#include "core/json/write.hpp"
#include "support/fixtures/old_layouts.hpp"
#include "support/fixtures/reference_snapshot.hpp"
#include "support/fixtures/route_tables.hpp"
#include "support/https_server.hpp"
#include "support/scoped_env.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::refdata {
namespace {

namespace stdfs = std::filesystem;
using namespace test::fixtures;

// The second half of an install marker, after the archive's digest and a colon. As a literal it
// makes a change of the fingerprint fail the tests that read .installed.
constexpr std::string_view kFingerprint = "2c122d34b2c29fc0bbb6cb447dc11830e4b1f6a7bb4209b2b252b537c9f565f3";

// A folder that doesn't exist gives an empty list through the error code instead of an exception.
// Directory order is unspecified, so the names are sorted before they are compared.
std::vector<std::string> names_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives the schema and rows as text, so a test can compare a database before and after an install.
std::string dump(const stdfs::path& p) {
  auto db = sql::Database::open(p, {sql::OpenMode::ReadWrite});
  return test::schema_and_rows(db);
}

struct Fixture : testing::InstallHarness {
  // Keeps a PM_DATA_ROOT from the developer's shell out of the tests. When it names the data root,
  // an install over existing reference data is skipped, as the development test below shows.
  test::ScopedEnv no_dev{"PM_DATA_ROOT", nullptr};

  // Only the topology folder is prepared; the component folder is left for the install to create.
  Fixture() { stdfs::create_directories(root() / "topology"); }
  stdfs::path root() const { return dir / "root"; }
  stdfs::path topology() const { return root() / "topology" / "topology.db"; }
  // The two last folders are the key and platform of the entries built in serve_bytes, so they
  // have to change together.
  stdfs::path target() const { return root() / "components" / "topology-refdata-v2" / "universal"; }
  // Serves the archive of a snapshot built with `options`.
  ComponentEntry serve(const SnapshotOptions& options = {}, SnapshotEntry entry = SnapshotEntry::Root,
                       const std::function<void(const stdfs::path&)>& spoil = {}) {
    // The counter is shared with serve_bytes, so one call uses two numbers: the first gives
    // built-0.db and /refdata-1.tar.gz. Several archives can thus be served in one test without
    // overwriting each other.
    const stdfs::path db = dir / ("built-" + std::to_string(served++) + ".db");
    snapshot_database(db, options);
    // The database is spoiled before it is archived, so the entry's digest and size fit the
    // spoiled content. The download then passes, and a refusal comes from the checks on the
    // archive or the snapshot.
    if (spoil) spoil(db);
    return serve_bytes(snapshot_archive(db, entry));
  }
  ComponentEntry serve_bytes(const std::string& archive) {
    const std::string path = "/refdata-" + std::to_string(served++) + ".tar.gz";
    server.body(path, archive);
    // The address carries the first allowed host name, because the install refuses other hosts.
    // Digest and size are taken from the very bytes served, so the entry is valid unless a test
    // alters it.
    return ComponentEntry{"topology-refdata-v2", "universal",
                          server.url(std::string(kAllowedComponentHosts[0]), path), sha256_hex(archive),
                          archive.size(), "2026.1"};
  }
  // A file that holds only the user tables and rows (what signing in leaves).
  void user_only_topology() {
    auto statements = route_tables_sql();
    statements.erase(statements.begin() + 5);  // no routing tables either
    // The sequence def-b is the user's own but has the identifier of one of the snapshot's default
    // sequences, which sets up the clash tested below. Its numeric id is 3, and its step points to
    // that id.
    for (const char* r : {"INSERT INTO circuits (circuit_id, name) VALUES ('c1', 'Tour')",
                          "INSERT INTO circuit_items (circuit_id, sequence_id, item_order) VALUES ('c1', 'def-a', 1)",
                          "INSERT INTO sequences (id, sequence_id, name, is_default) VALUES (1, 'mine', 'Mine', 0), (3, "
                          "'def-b', 'Moi B', 0)",
                          "INSERT INTO sequence_steps (sequence_id, map_id, step_order) VALUES (1, 5, 0), (3, 7, 0)"})
      statements.push_back(r);
    test::build_database(topology(), statements);
  }
  int served = 0;
};

TEST(InstallTopologyRefdata, WithoutATopologyDbThePreparedSnapshotIsRenamedIn) {
  // Two ways of storing the database in the archive must install alike, each into a new fixture.
  for (auto entry : {SnapshotEntry::Root, SnapshotEntry::DotSlash}) {
    Fixture f;
    const auto e = f.serve({}, entry);
    ASSERT_TRUE(install_topology_refdata(f.env, f.root(), e));
    EXPECT_EQ(test::first_column(f.topology(), "SELECT map_id FROM map_nodes ORDER BY 1"),
              (std::vector<std::string>{"100", "101"}));
    EXPECT_EQ(test::first_column(f.topology(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'hunt_pois'"),
              (std::vector<std::string>{"1"}));
    // The component folder ends with nothing but the marker, as the database itself lives in the
    // topology folder.
    EXPECT_EQ(names_in(f.target()), (std::vector<std::string>{".installed"}));
    EXPECT_EQ(fs::read_file(f.target() / ".installed"), e.sha256 + ":" + std::string(kFingerprint));
    // The probe must agree with the marker just written for this entry.
    auto statuses = probe_components({e}, f.root());
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0].installed);
    // No side file of the snapshot came along (the user-table migrations leave their backups).
    for (const auto& name : names_in(f.root() / "topology"))
      EXPECT_TRUE(name == "topology.db" || name.ends_with(".bak")) << name;
    // Extracting and installing, both at the total; a fast download has no downloading event.
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[0].stage, "extracting");
    EXPECT_EQ(f.events[1].stage, "installing");
    EXPECT_EQ(f.events[1].downloadedBytes, e.size);
    EXPECT_EQ(f.events[1].totalBytes, e.size);
  }
}

// A topology.db holding only user tables is never deleted: backed up once, the reference tables
// are created from the snapshot's statements and filled in one transaction beside the user rows,
// and a row still in the WAL of another connection is in the backup and stays.
TEST(InstallTopologyRefdata, OverAFileWithOnlyUserRowsEveryRowSurvives) {
  Fixture f;
  f.user_only_topology();
  // The writer stays open during the install. With automatic checkpoints off, its row remains in
  // the WAL, and closing the last connection would have moved it into the main file. A backup that
  // copied only the main file would miss 'in-wal'.
  auto writer = sql::Database::open(f.topology(), {sql::OpenMode::ReadWrite});
  writer.exec("PRAGMA wal_autocheckpoint = 0; INSERT INTO circuits (circuit_id, name) VALUES ('in-wal', 'W')");
  const auto e = f.serve();
  log::Capture logs;
  ASSERT_TRUE(install_topology_refdata(f.env, f.root(), e));
  const stdfs::path backup = f.topology().string() + ".pre-refdata-fresh.bak";
  EXPECT_EQ(test::first_column(backup, "SELECT circuit_id FROM circuits ORDER BY 1"),
            (std::vector<std::string>{"c1", "in-wal"}));
  EXPECT_EQ(test::first_column(f.topology(), "SELECT circuit_id FROM circuits ORDER BY 1"),
            (std::vector<std::string>{"c1", "in-wal"}));
  // Each sequence is listed with its default flag and the maps of its steps. Steps hang on the
  // numeric id, so a mix-up of ids would show as a foreign map. def-a comes from the snapshot with
  // 100 and 101, while def-b and mine keep the user's 7 and 5.
  EXPECT_EQ(test::first_column(f.topology(),
                               "SELECT s.sequence_id || ':' || s.is_default || ':' || (SELECT group_concat(map_id) FROM "
                               "sequence_steps st WHERE st.sequence_id = s.id) FROM sequences s ORDER BY 1"),
            (std::vector<std::string>{"def-a:1:100,101", "def-b:0:7", "mine:0:5"}));
  EXPECT_EQ(test::first_column(f.topology(), "SELECT map_id FROM game_maps ORDER BY 1"),
            (std::vector<std::string>{"100", "101"}));
  // The indexes have to come along with the tables; this one stands for them.
  EXPECT_EQ(test::first_column(f.topology(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_pois_type'"),
            (std::vector<std::string>{"1"}));
  // On a clash of identifiers the user's sequence wins, and the skipped default is reported.
  EXPECT_TRUE(logs.contains("⚠️ Séquence par défaut def-b ignorée : une séquence utilisateur porte le même identifiant"));
  EXPECT_EQ(names_in(f.target()), (std::vector<std::string>{".installed"}));
}

TEST(InstallTopologyRefdata, AMergeKeepsUserRowsAndAFailedOneKeepsTheOldMarkerAndRunsTheMigrations) {
  Fixture f;
  // Reference data from an earlier install, user tables of an older layout (sequences without
  // user_id) and the previous marker.
  reference_topology(f.topology(), {"INSERT INTO map_nodes VALUES (1, 0, 0, 1)"}, {.snapshot_tables = true});
  auto statements = route_tables_sql();
  // The sequences statement is replaced by its position in route_tables_sql, so this index has to
  // follow any change of that list's order.
  statements[3] = "CREATE TABLE sequences (id INTEGER PRIMARY KEY AUTOINCREMENT, sequence_id TEXT NOT NULL, name TEXT, "
                  "description TEXT, is_default INTEGER NOT NULL DEFAULT 0, created_at TEXT, updated_at TEXT)";
  statements.push_back("INSERT INTO circuits (circuit_id, name) VALUES ('c1', 'Tour')");
  test::build_database(f.topology(), statements);
  stdfs::create_directories(f.target());
  // This text fits no archive, so both keeping and replacing the marker can be seen later.
  ASSERT_TRUE(write_installed_marker(f.target(), "old:marker"));

  // An extra column in pois is enough to have the snapshot refused as newer than the application.
  const auto newer = f.serve({.layout = {.extra_columns = {"pois.new_col INTEGER"}, .snapshot_tables = true}});
  const std::string before = dump(f.topology());
  auto r = install_topology_refdata(f.env, f.root(), newer);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "archive plus récente que l'application : pois porte des colonnes inconnues [\"new_col\"]");
  // The old marker must survive a failed merge, since it still describes the reference data in
  // place.
  EXPECT_EQ(fs::read_file(f.target() / ".installed"), "old:marker");
  EXPECT_FALSE(stdfs::exists(f.target() / ".tmp"));
  // The migrations ran after the failure: the only change is sequences.user_id and cloud_pending.
  EXPECT_EQ(test::first_column(f.topology(), "SELECT name FROM pragma_table_info('sequences') WHERE name IN ('user_id', "
                                             "'cloud_pending') ORDER BY 1"),
            (std::vector<std::string>{"cloud_pending", "user_id"}));

  // The second install runs over what the failed one left behind, which proves that the failure
  // blocks nothing.
  const auto good = f.serve();
  ASSERT_TRUE(install_topology_refdata(f.env, f.root(), good));
  // Map 1 from the earlier data is gone: reference rows are replaced by the snapshot's and not
  // added to. The user's circuit stays, as the next check shows.
  EXPECT_EQ(test::first_column(f.topology(), "SELECT map_id FROM map_nodes ORDER BY 1"),
            (std::vector<std::string>{"100", "101"}));
  EXPECT_EQ(test::first_column(f.topology(), "SELECT circuit_id FROM circuits"), (std::vector<std::string>{"c1"}));
  EXPECT_EQ(fs::read_file(f.target() / ".installed"), good.sha256 + ":" + std::string(kFingerprint));
  EXPECT_EQ(names_in(f.target()), (std::vector<std::string>{".installed"}));
  EXPECT_NE(before, dump(f.topology()));
}

TEST(InstallTopologyRefdata, HostileArchivesAndSnapshotsAreRefusedOrDefused) {
  struct Case {
    const char* name;
    SnapshotEntry entry;
    std::function<void(const stdfs::path&)> spoil;
    std::vector<std::string> extra;
    std::string error_start;  // empty: installed
  };
  // The expected texts are beginnings, because a damaged file's message ends in words that come
  // from SQLite. In the last case the trigger wipe would empty circuits on each insert, and wipe2
  // would empty game_maps on any delete from pois.
  const std::vector<Case> cases{
      {"link", SnapshotEntry::Link, {}, {}, "snapshot illisible : topology.db n'est pas un fichier ordinaire"},
      {"parent", SnapshotEntry::Parent, {}, {}, "archive ne contient pas topology.db"},
      {"missing", SnapshotEntry::Missing, {}, {}, "archive ne contient pas topology.db"},
      {"corrupt", SnapshotEntry::Root, corrupt_second_page, {}, "snapshot illisible : "},
      {"trigger and view",
       SnapshotEntry::Root,
       {},
       {"CREATE TABLE circuits (circuit_id TEXT PRIMARY KEY, name TEXT NOT NULL)",
        "CREATE TRIGGER wipe AFTER INSERT ON circuits BEGIN DELETE FROM circuits; END",
        "CREATE VIEW pois_view AS SELECT * FROM pois", "CREATE TRIGGER wipe2 AFTER DELETE ON pois BEGIN DELETE FROM "
                                                        "game_maps; END"},
       ""},
  };
  for (const auto& c : cases) {
    // Every case runs on both paths, the fresh file and the one beside user rows, since each path
    // takes in the snapshot in its own way.
    for (bool with_user_file : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (with_user_file ? " over user rows" : " without topology.db"));
      Fixture f;
      if (with_user_file) f.user_only_topology();
      const std::string before = with_user_file ? dump(f.topology()) : "";
      SnapshotOptions options;
      options.extra = c.extra;
      const auto e = f.serve(options, c.entry, c.spoil);
      auto r = install_topology_refdata(f.env, f.root(), e);
      if (!c.error_start.empty()) {
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
        // A refusal leaves the user's file with the same schema and rows, and where there was no
        // file it creates none.
        if (with_user_file) EXPECT_EQ(dump(f.topology()), before);
        else EXPECT_FALSE(stdfs::exists(f.topology()));
        // Neither a marker nor unpacked files may remain, or a later probe or install would start
        // from a failed one's leftovers.
        EXPECT_FALSE(stdfs::exists(f.target() / ".installed"));
        EXPECT_FALSE(stdfs::exists(f.target() / ".tmp"));
        continue;
      }
      ASSERT_TRUE(r) << r.error();
      // The snapshot is still accepted here; its triggers and views are just not carried over.
      EXPECT_EQ(test::first_column(f.topology(), "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"),
                (std::vector<std::string>{"0"}));
      auto db = sql::Database::open(f.topology(), {sql::OpenMode::ReadWrite});
      // The insert is the real test of the trigger: had wipe come along, it would delete this row
      // and the user's c1 at once.
      db.exec("INSERT INTO circuits (circuit_id, name) VALUES ('after', 'A')");
      EXPECT_EQ(test::first_column_of(db, "SELECT COUNT(*) FROM circuits WHERE circuit_id = 'after'"), "1");
      if (with_user_file) {
        EXPECT_EQ(test::first_column_of(db, "SELECT COUNT(*) FROM circuits WHERE circuit_id = 'c1'"), "1");
      }
    }
  }
}

TEST(InstallTopologyRefdata, DownloadAndEntryRulesAnswerTheirTexts) {
  Fixture f;
  auto e = f.serve();
  ComponentEntry wrong = e;
  // The rest of the entry is valid, so the key alone causes the refusal.
  wrong.key = "topology-refdata";
  EXPECT_EQ(install_topology_refdata(f.env, f.root(), wrong).error(),
            "composant topology-refdata refusé : seul topology-refdata-v2 s'installe par la fusion de topology.db");
  ComponentEntry upper = e;
  // The digest is the right one in capitals. The comparison is by exact text, so it counts as a
  // mismatch against the lower-case digest computed from the download.
  for (auto& ch : upper.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(install_topology_refdata(f.env, f.root(), upper).error(),
            "SHA256 mismatch: expected " + upper.sha256 + ", got " + e.sha256);
  f.server.status("/gone", 404);
  ComponentEntry gone = e;
  gone.url = f.server.url(std::string(kAllowedComponentHosts[0]), "/gone");
  EXPECT_EQ(install_topology_refdata(f.env, f.root(), gone).error(), "download status 404 Not Found");
  f.server.status("/moved", 302);  // a redirect without a Location ends the request there
  gone.url = f.server.url(std::string(kAllowedComponentHosts[0]), "/moved");
  EXPECT_EQ(install_topology_refdata(f.env, f.root(), gone).error(), "download status 302 Found");
  ComponentEntry foreign = e;
  // The host is not among the allowed ones, and the answer differs from that of a failed download.
  foreign.url = "https://example.org/a.tar.gz";
  EXPECT_EQ(install_topology_refdata(f.env, f.root(), foreign).error(), "Adresse de téléchargement refusée");
  // None of the six refusals above created a database or left a temporary folder.
  EXPECT_FALSE(stdfs::exists(f.topology()));
  EXPECT_FALSE(stdfs::exists(f.target() / ".tmp"));

  // A leftover temporary folder goes first; an entry of size 0 reports a total of 1.
  f.dir.write(f.target() / ".tmp" / "stale", "x");
  ComponentEntry unsized = e;
  unsized.size = 0;
  // The events of the earlier attempts are dropped, so the loop below sees those of this install
  // only.
  f.events.clear();
  ASSERT_TRUE(install_topology_refdata(f.env, f.root(), unsized));
  for (const auto& ev : f.events) EXPECT_EQ(ev.totalBytes, 1u) << ev.stage;
  EXPECT_EQ(names_in(f.target()), (std::vector<std::string>{".installed"}));
}

TEST(InstallTopologyRefdata, DevelopmentRootKeepsAnExistingReferenceDatabase) {
  Fixture f;
  reference_topology(f.topology(), {}, {.snapshot_tables = true});
  const std::string before = dump(f.topology());
  // The variable names the very root passed to the install, which together with the existing
  // reference tables leads to the skip.
  test::ScopedEnv dev("PM_DATA_ROOT", f.root().string());
  // No host can exist under .invalid, so a success proves that nothing was downloaded.
  ComponentEntry e{"topology-refdata-v2", "universal", "https://nowhere.invalid/x", "abc", 1, "1"};
  log::Capture logs;
  ASSERT_TRUE(install_topology_refdata(f.env, f.root(), e));
  // The marker is written even when the install is skipped, from the entry's digest as given, here
  // "abc". The component then counts as installed although the database was not touched.
  EXPECT_EQ(fs::read_file(f.target() / ".installed"), "abc:" + std::string(kFingerprint));
  EXPECT_EQ(dump(f.topology()), before);
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(logs.messages(log::Level::Warn).size(), 1u);

  test::ScopedEnv empty("PM_DATA_ROOT", "");
  EXPECT_EQ(install_topology_refdata(f.env, f.root(), e).error(), "Adresse de téléchargement refusée");
}

TEST(HasMapNodesTable, OnlyAMissingFileOrTableIsAbsent) {
  test::TempDir dir;
  // A missing file is the answer false and not an error, the same as a file that has other tables.
  EXPECT_FALSE(*has_map_nodes_table(dir / "none.db"));
  test::build_database(dir / "user.db", {"CREATE TABLE circuits (circuit_id TEXT)"});
  EXPECT_FALSE(*has_map_nodes_table(dir / "user.db"));
  test::build_database(dir / "ref.db", {"CREATE TABLE map_nodes (map_id INTEGER)"});
  EXPECT_TRUE(*has_map_nodes_table(dir / "ref.db"));
  // These bytes have no SQLite header. The answer is an error and not "no such table", so an
  // unreadable file isn't mistaken for one that merely lacks reference data.
  dir.write("junk.db", std::string(4096, 'x'));
  auto junk = has_map_nodes_table(dir / "junk.db");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error(), "lecture topology.db : file is not a database");
}

TEST(FinalizeReferenceInstall, AResidueThatResistsIsOneWarning) {
  Fixture f;
  f.dir.write(f.target() / ".tmp" / "topology.db", "x");
  f.dir.write(f.target() / "stuck", "x");
  // Every removal made through this hook fails as if another program held the file.
  f.env.remove_file = [](const stdfs::path&) { return std::make_error_code(std::errc::device_or_resource_busy); };
  log::Capture logs;
  // The install still succeeds and writes its marker: a leftover that can't be removed costs a
  // warning, not the result.
  ASSERT_TRUE(finalize_reference_install(f.env, f.target(), f.target() / ".tmp", "m"));
  EXPECT_EQ(names_in(f.target()), (std::vector<std::string>{".installed", "stuck"}));
  ASSERT_EQ(logs.messages(log::Level::Warn).size(), 1u);
  EXPECT_TRUE(logs.messages(log::Level::Warn)[0].starts_with("⚠️ Résidu de l'installation non retiré ("));
}

// The console end to end: the real command table, fresh install then probe, then a merge.
TEST(InstallTopologyRefdata, InstallAndProbeThroughTheConsole) {
  Fixture f;
  f.user_only_topology();
  const auto env = f.console_env();
  // Runs the real program in a process of its own, with the data root, the command and its JSON
  // arguments, so the test covers the argument parsing and the output as well.
  auto run = [&](const std::string& command, const std::string& payload) {
    return test::run_binary("pellmora-invoke", {"--data-root", f.root().string(), command, payload}, env);
  };
  const auto e = f.serve();
  // The same JSON serves both commands: the install takes it alone under "entry", the probe in a
  // list under "entries".
  const std::string row = json::write(e).dump();
  auto installed = run("install_topology_refdata", "{\"entry\":" + row + "}");
  ASSERT_EQ(installed.status.code(), 0) << installed.err << installed.out;
  // The result goes to standard output and the log lines to standard error, which is why the two
  // are checked separately.
  EXPECT_EQ(installed.out, "null\n");
  EXPECT_NE(installed.err.find("✅ topology.db fresh installée"), std::string::npos) << installed.err;
  auto probed = run("probe_components", "{\"entries\":[" + row + "]}");
  ASSERT_EQ(probed.status.code(), 0) << probed.err;
  EXPECT_EQ(json::parse(probed.out)[0]["installed"], true);
  EXPECT_EQ(test::first_column(f.topology(), "SELECT circuit_id FROM circuits"), (std::vector<std::string>{"c1"}));

  // The same entry is installed again. It is not skipped although its marker already matches; as
  // the reference tables now exist, this run is a merge.
  auto merged = run("install_topology_refdata", "{\"entry\":" + row + "}");
  ASSERT_EQ(merged.status.code(), 0) << merged.err;
  // The 75 tables are the 69 the upkeep creates plus the six that only a snapshot brings.
  EXPECT_NE(merged.err.find("✅ topology.db merged (75 tables REFERENCE refreshées)"), std::string::npos) << merged.err;
  EXPECT_EQ(test::first_column(f.topology(), "SELECT circuit_id FROM circuits"), (std::vector<std::string>{"c1"}));
}

}  // namespace
}  // namespace pm::refdata

namespace pm::refdata {
namespace {

// Snapshots that must replace nothing: refused on a fresh install before topology.db exists,
// and a sound snapshot installs right after.
TEST(SnapshotInvariants, OnlyReadableSnapshotsReplaceAnything) {
  struct Case {
    std::string name;
    std::function<void(const stdfs::path&)> spoil;
    std::string error;  // the beginning of the answer
  };
  const std::vector<Case> cases{
      {"empty file", [](const stdfs::path& db) { stdfs::resize_file(db, 0); },
       "snapshot vide : aucune table du référentiel"},
      {"game_maps without pos_x",
       [](const stdfs::path& db) { sql::Database::open(db).exec("ALTER TABLE game_maps DROP COLUMN pos_x"); },
       "snapshot incomplet : game_maps sans les colonnes [\"pos_x\"]"},
      {"a column the application does not know",
       [](const stdfs::path& db) { sql::Database::open(db).exec("ALTER TABLE pois ADD COLUMN new_col INTEGER"); },
       "archive plus récente que l'application : pois porte des colonnes inconnues [\"new_col\"]"},
      {"damaged pages",
       [](const stdfs::path& db) {
         // With pages of 4096 bytes this overwrites bytes 4104 to 4295, which lie in the second
         // page just after its first 8 bytes. The first page stays whole, so the file still opens
         // and only quick_check finds the damage. The second condition keeps the loop inside a
         // shorter file.
         std::string bytes = *fs::read_file(db);
         for (std::size_t i = 4096 + 8; i < 4096 + 200 && i < bytes.size(); ++i) bytes[i] = '\x7f';
         fs::write_file_atomically(db, bytes);
       },
       "snapshot illisible : quick_check : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const auto bad = f.serve({}, SnapshotEntry::Root, c.spoil);
    auto r = install_topology_refdata(f.env, f.root(), bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    // SQLite starts such reports with a heading set in asterisks, which must not reach the message
    // shown.
    EXPECT_EQ(r.error().find("***"), std::string::npos) << r.error();
    EXPECT_FALSE(probe_components({bad}, f.root())[0].installed);
    EXPECT_FALSE(stdfs::exists(f.target() / ".installed"));
    // The sound snapshot goes into the same root, so anything harmful left by the refused one
    // would show here.
    const auto good = f.serve();
    ASSERT_TRUE(install_topology_refdata(f.env, f.root(), good)) << "a sound snapshot still installs";
    EXPECT_TRUE(probe_components({good}, f.root())[0].installed);
  }
}

// Another process's start-up sweep while the snapshot is unpacked and about to be installed:
// the download and the snapshot it holds stay, and the install ends as if alone.
TEST(SnapshotInvariants, SweepSparesALiveSnapshotInstall) {
  Fixture f;
  const auto e = f.serve();
  bool tmp_kept = false;
  f.env.progress = [&](const ComponentProgress& p) {
    // At this stage the snapshot is unpacked but not yet in place, the moment when a sweep that
    // removed it would do harm.
    if (p.stage != "installing") return;
    cleanup_component_residues(f.root(), f.clock, time::Timings::defaults());
    // The result is kept for a check after the install, because by then the temporary folder is
    // gone.
    tmp_kept = stdfs::exists(f.target() / ".tmp" / "topology.db") && stdfs::exists(f.target() / ".tmp" / "topology-refdata.tar.gz");
  };
  auto r = install_topology_refdata(f.env, f.root(), e);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(tmp_kept);
  EXPECT_EQ(names_in(f.target()), (std::vector<std::string>{".installed"}));
  EXPECT_TRUE(probe_components({e}, f.root())[0].installed);
}

// A journal left beside a missing topology.db is not replayed into the fresh file.
TEST(SnapshotInvariants, FreshFileIsReadBackBeforeTheMarker) {
  Fixture f;
  {
    // Another database's WAL, full of frames, copied while its connection still holds them.
    const stdfs::path other = f.dir / "other.db";
    // The connection has to outlive the copies below: closing the last one would write the WAL
    // back and remove it.
    auto db = sql::Database::open(other, {sql::OpenMode::ReadWriteCreate});
    // With automatic checkpoints off, 2000 rows of 200 random bytes, about 400,000 bytes, stay in
    // the WAL as frames.
    db.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (x); "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO t SELECT randomblob(200) FROM n");
    // The copies take the names SQLite looks for beside topology.db, while topology.db itself is
    // missing.
    stdfs::copy_file(other.string() + "-wal", f.topology().string() + "-wal");
    stdfs::copy_file(other.string() + "-shm", f.topology().string() + "-shm");
  }
  const auto e = f.serve();
  log::Capture logs;
  auto r = install_topology_refdata(f.env, f.root(), e);
  ASSERT_TRUE(r) << r.error();
  // Frames of the other database replayed into the new file would damage it, and this check would
  // then answer something other than "ok".
  EXPECT_EQ(test::first_column(f.topology(), "PRAGMA integrity_check"), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(test::first_column(f.topology(), "SELECT map_id FROM map_nodes ORDER BY 1"),
            (std::vector<std::string>{"100", "101"}));
  // The stray journal has to be removed before the new file takes its place, since the next open
  // would read the two together.
  EXPECT_TRUE(logs.contains("⚠️ Fichier annexe orphelin retiré avant l'installation : " + f.topology().string() + "-wal"));
  EXPECT_TRUE(probe_components({e}, f.root())[0].installed);
}

// A merge whose process dies after its commit, before the marker file: topology.db's record
// names what it holds, the probe believes it, and the next start rewrites the file.
TEST(SnapshotInvariants, RecordInsideTopologyDb) {
  Fixture f;
  const auto a = f.serve();
  ASSERT_TRUE(install_topology_refdata(f.env, f.root(), a));
  const stdfs::path b_db = f.dir / "b.db";
  snapshot_database(b_db, {});
  // The digest is made up, as this snapshot never passes through an archive. The same text goes
  // into b_entry below so that the probe can match it.
  const ReferenceVersion b{reference_schema_fingerprint("bbbb"), "universal"};
  // Calling the merge directly leaves out the step that writes the marker file, which is how the
  // kill is imitated. The version passed in is recorded in topology.db.
  ASSERT_TRUE(merge_reference_snapshot(b_db, f.topology(), &b));  // the kill comes right after
  ComponentEntry b_entry = a;
  b_entry.sha256 = "bbbb";
  // The file and the record inside the database now disagree, and the record wins: A counts as not
  // installed although its marker file is still there.
  EXPECT_FALSE(probe_components({a}, f.root())[0].installed) << "the marker file still says A";
  EXPECT_TRUE(probe_components({b_entry}, f.root())[0].installed);
  // The start-up sweep brings the marker file in line with the record, so the two agree again
  // afterwards.
  cleanup_component_residues(f.root(), f.clock, time::Timings::defaults());
  EXPECT_EQ(fs::read_file(f.target() / ".installed"), b.marker);
  // The answer maps each component's key to its marker, here a single pair.
  EXPECT_EQ(json::to_compact(installed_component_markers(f.root())),
            R"({"topology-refdata-v2":")" + b.marker + R"("})");
}

}  // namespace
}  // namespace pm::refdata
