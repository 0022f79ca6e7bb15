// The setup hook's steps on a fresh data root, on old layouts, and with each kind of failure.
#include "app/setup_steps.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/managed_states.hpp"
#include "core/log/log.hpp"
#include "data/app_dirs.hpp"
#include "data/data_paths.hpp"
#include "data/migration.hpp"
#include "data/migrations.hpp"
#include "data/settings.hpp"
#include "refdata/combat_catalog_migration.hpp"
#include "shell/assets.hpp"
#include "core/fs/fs.hpp"
#include "support/fixtures/old_layouts.hpp"
#include "support/fixtures/reference_topology.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::app {
namespace {

namespace stdfs = std::filesystem;
namespace fx = test::fixtures;

struct Env {
  test::TempDir dir;
  stdfs::path root() const { return dir / "root"; }
  // Legacy folders relative to a working folder two levels below dir/old.
  SetupOptions options() const {
    SetupOptions o;
    o.data_root = root();
    o.executable = dir / "old" / "app" / "bin" / "pellmora";
    o.working_dir = dir / "old" / "a" / "b";
    stdfs::create_directories(*o.working_dir);
    return o;
  }
};

std::vector<std::string> files_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SetupSteps, AFreshDataRootGetsItsFoldersAndEveryStepRunsInOrder) {
  Env env;
  auto app = std::make_shared<shell::App>();
  std::vector<std::string> trace;
  log::Capture logs;
  auto r = run_setup_steps(*app, env.options(), &trace);
  ASSERT_TRUE(r) << r.error();
  // Without a front end the window, deep-link and Ctrl-C steps are left out.
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "logging_plugin", "data_root", "keep_awake",
                       "data_root_migration", "migrate_circuit_items_fk", "migrate_sequences_user_id",
                       "migrate_cloud_pending", "ensure_game_map_references", "realign_schedule_owners",
                       "ensure_route_indexes", "migrate_combat_catalog", "drop_obsolete_tables", "python_site_packages_pth",
                       "pending_reports_sweep", "component_residues", "asset_scopes", "leftover_bot",
                       "managed_states", "reference_check", "watchers", "preset_backups"}));
  for (auto sub : {"settings", "map_thumbnails", "topology", "sessions", "sessions/logs"})
    EXPECT_TRUE(stdfs::is_directory(env.root() / sub)) << sub;
  // No topology.db yet: the topology steps touch nothing and warn nothing (the sentinel's
  // warning is the migration's own).
  EXPECT_TRUE(files_in(env.root() / "topology").empty());
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{"⚠️ sentinel non écrite : topology.db absente, migration à re-tenter au prochain "
                                      "lancement"}));

  ASSERT_TRUE(app->states().try_get<StartupNotices>());
  EXPECT_TRUE(app->states().try_get<StartupNotices>()->take().empty());
  EXPECT_EQ(app->states().try_get<data::DataPaths>()->root, env.root());
  EXPECT_EQ(app->states().try_get<data::SettingsManager>()->folder(), env.root() / "settings");
  EXPECT_EQ(app->states().try_get<data::TopologyDb>()->path, env.root() / "topology" / "topology.db");
  EXPECT_EQ(app->states().try_get<data::SessionsDb>()->path, env.root() / "sessions" / "sessions.db");
  ASSERT_TRUE(app->states().try_get<shell::AssetScopes>());
  EXPECT_EQ(app->states().try_get<shell::AssetScopes>()->size(), 3u);
}

// Beside a running instance that owns the data root (the command console), only the data root
// and the setup-time states are made: nothing that another instance's state depends on runs.
TEST(SetupSteps, BesideARunningInstanceOnlyTheDataRootAndTheStatesAreMade) {
  Env env;
  auto app = std::make_shared<shell::App>();
  auto options = env.options();
  options.beside_running_instance = true;
  std::vector<std::string> trace;
  log::Capture logs;
  ASSERT_TRUE(run_setup_steps(*app, options, &trace));
  EXPECT_EQ(trace, (std::vector<std::string>{"logging_plugin", "data_root", "shared_state_skipped", "managed_states"}));
  EXPECT_TRUE(logs.messages(log::Level::Warn).empty());  // not even the migration's sentinel warning
  EXPECT_TRUE(app->states().try_get<StartupNotices>()->take().empty());
  EXPECT_EQ(app->states().try_get<data::SessionsDb>()->path, env.root() / "sessions" / "sessions.db");
  EXPECT_EQ(app->states().try_get<shell::AssetScopes>()->size(), 3u);
}

TEST(SetupSteps, LegacyFoldersKeepTheirOrderAndSkipUnknownBases) {
  const auto both = legacy_folders(stdfs::path("/opt/app/pellmora"), stdfs::path("/w/a/b"));
  EXPECT_EQ(both.data_dirs, (std::vector<stdfs::path>{"/opt/app/data", "/w/a/b/../../data", "/w/a/b/data"}));
  EXPECT_EQ(both.bot_dirs, (std::vector<stdfs::path>{"/w/a/b/../../bot", "/w/a/b/bot", "/opt/app/../bot"}));
  const auto no_cwd = legacy_folders(stdfs::path("/opt/app/pellmora"), std::nullopt);
  EXPECT_EQ(no_cwd.data_dirs, (std::vector<stdfs::path>{"/opt/app/data"}));
  EXPECT_EQ(no_cwd.bot_dirs, (std::vector<stdfs::path>{"/opt/app/../bot"}));
}

TEST(SetupSteps, AnOlderInstallationIsMovedInAndEveryLayoutMigratedOnce) {
  Env env;
  const auto options = env.options();
  // The older layout: data/ and bot/ two levels above the working folder.
  const auto old = env.dir / "old";
  env.dir.write("old/data/settings/user_settings.json", "{\"legacy\": true}");
  env.dir.write("old/data/map_thumbnails/1/a.png", "png");
  stdfs::create_directories(old / "bot" / "output" / "sessions");
  fx::topology_with_sequences_fk(old / "bot" / "output" / "topology.db");
  fx::sessions_with_old_loot(old / "bot" / "output" / "sessions" / "sessions.db");
  env.dir.write("old/bot/output/sessions/logs/run.log", "log");
  // Links among the sources are never followed.
  env.dir.write("secret.txt", "secret");
  stdfs::create_symlink(env.dir / "secret.txt", old / "data" / "map_thumbnails" / "1" / "link.png");

  auto app = std::make_shared<shell::App>();
  ASSERT_TRUE(run_setup_steps(*app, options));
  EXPECT_EQ(env.dir.read("root/settings/user_settings.json"), "{\"legacy\": true}");
  EXPECT_EQ(env.dir.read("root/map_thumbnails/1/a.png"), "png");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(env.root() / "map_thumbnails" / "1" / "link.png")));
  EXPECT_EQ(env.dir.read("root/sessions/logs/run.log"), "log");
  EXPECT_TRUE(stdfs::exists(env.root() / data::kMigrationSentinel));
  {
    auto db = sql::Database::open(env.root() / "topology" / "topology.db");
    EXPECT_FALSE(*data::circuit_items_references_sequences(db));
  }
  const auto topology_dump = [&] {
    auto db = sql::Database::open(env.root() / "topology" / "topology.db", {sql::OpenMode::ReadOnly});
    return test::schema_and_rows(db);
  };
  const auto first = topology_dump();
  const auto files = files_in(env.root() / "topology");

  // A second start: nothing copied, nothing migrated, no new backup.
  env.dir.write("old/data/map_thumbnails/2/b.png", "new");
  auto again = std::make_shared<shell::App>();
  ASSERT_TRUE(run_setup_steps(*again, options));
  EXPECT_FALSE(stdfs::exists(env.root() / "map_thumbnails" / "2"));
  EXPECT_EQ(topology_dump(), first);
  EXPECT_EQ(files_in(env.root() / "topology"), files);
}

TEST(SetupSteps, ADataRootThatCannotBeMadeStopsStartUp) {
  Env env;
  env.dir.write("root/topology", "a file in the way");
  auto app = std::make_shared<shell::App>();
  std::vector<std::string> trace;
  auto r = run_setup_steps(*app, env.options(), &trace);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("❌ Échec résolution app_data_dir : ❌ Création sous-dossier topology dans " +
                                    env.root().string() + " : "))
      << r.error();
  EXPECT_TRUE(stdfs::is_directory(env.root() / "map_thumbnails"));
  EXPECT_FALSE(stdfs::exists(env.root() / "sessions"));
  EXPECT_EQ(trace.back(), "data_root");
  EXPECT_FALSE(app->states().try_get<data::DataPaths>());
}

TEST(SetupSteps, TheDataRootIsNamedAfterTheApplicationUnderTheRoamingFolder) {
  Env env;
  auto o = env.options();
  o.data_root.reset();
  o.roaming_folder = env.dir / "roaming";
  auto app = std::make_shared<shell::App>();
  ASSERT_TRUE(run_setup_steps(*app, o));
  EXPECT_EQ(app->states().try_get<data::DataPaths>()->root, env.dir / "roaming" / "com.pellmora.app");
  EXPECT_TRUE(stdfs::is_directory(env.dir / "roaming" / "com.pellmora.app" / "sessions" / "logs"));
}

struct EnvVar {
  const char* name;
  std::optional<std::string> saved;
  EnvVar(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) saved = v;
    if (value) ::setenv(n, value, 1);
    else ::unsetenv(n);
  }
  ~EnvVar() {
    if (saved) ::setenv(name, saved->c_str(), 1);
    else ::unsetenv(name);
  }
};

TEST(AppDirs, RoamingFolderPrefersAppdataThenXdgThenHome) {
  struct Case {
    const char* appdata;
    const char* xdg;
    const char* home;
    std::optional<stdfs::path> expected;
  };
  for (const auto& c : std::vector<Case>{{"/a", "/x", "/h", stdfs::path("/a")},
                                         {"", "/x", "/h", stdfs::path("/x")},
                                         {nullptr, nullptr, "/h", stdfs::path("/h/.local/share")},
                                         {nullptr, nullptr, nullptr, std::nullopt}}) {
    EnvVar a("APPDATA", c.appdata), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
    EXPECT_EQ(data::roaming_data_folder(), c.expected);
  }
  EXPECT_EQ(data::resolve_data_root(std::nullopt, "com.pellmora.app").error(), "❌ app_data_dir non résolu : unknown path");
}

TEST(AppDirs, VerbatimPrefixIsRemovedAndNothingElse) {
  EXPECT_EQ(data::strip_verbatim_prefix(R"(\\?\C:\Users\u\AppData\Roaming\x)"), stdfs::path(R"(C:\Users\u\AppData\Roaming\x)"));
  EXPECT_EQ(data::strip_verbatim_prefix(R"(C:\data)"), stdfs::path(R"(C:\data)"));
  EXPECT_EQ(data::strip_verbatim_prefix(R"(\\?\)"), stdfs::path());
}

TEST(AppDirs, ExistingSubfoldersAreLeftAsTheyAre) {
  test::TempDir dir;
  dir.write("settings/keep.json", "{}");
  ASSERT_TRUE(data::ensure_data_subfolders(dir.path()));
  auto again = data::ensure_data_subfolders(dir.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, dir.path());
  EXPECT_EQ(dir.read("settings/keep.json"), "{}");
}

TEST(SetupSteps, AFailedDataRootMigrationStopsStartUpBeforeAnyState) {
  Env env;
  stdfs::create_directories(env.dir / "old" / "data" / "map_thumbnails");
  ASSERT_EQ(::mkfifo((env.dir / "old" / "data" / "map_thumbnails" / "pipe").c_str(), 0600), 0);
  auto app = std::make_shared<shell::App>();
  std::vector<std::string> trace;
  auto r = run_setup_steps(*app, env.options(), &trace);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("❌ Échec migration data_root : ❌ copy ")) << r.error();
  EXPECT_EQ(trace.back(), "data_root_migration");
  EXPECT_FALSE(app->states().try_get<data::DataPaths>());
  EXPECT_FALSE(app->states().try_get<StartupNotices>());
}

TEST(SetupSteps, EachFailingMigrationWarnsWithItsOwnTextAndStartUpGoesOn) {
  Env env;
  env.dir.write("root/topology/topology.db", std::string(4096, 'x'));  // not a database
  auto app = std::make_shared<shell::App>();
  log::Capture logs;
  ASSERT_TRUE(run_setup_steps(*app, env.options()));
  std::vector<std::string> prefixes;
  for (const auto& r : logs.records())
    if (r.level == log::Level::Warn && r.target == "app_lib") prefixes.push_back(r.message.substr(0, r.message.find(':') + 1));
  EXPECT_EQ(prefixes, (std::vector<std::string>{"⚠️ Migration circuit_items ignorée:",
                                                "⚠️ Migration user_id séquences ignorée:",
                                                "⚠️ Migration cloud_pending ignorée:",
                                                "⚠️ Table game_map_references ignorée:",
                                                "⚠️ Réalignement des plannings ignoré:",
                                                "⚠️ Index des routes ignorés:",
                                                "⚠️ Migration catalogue combat ignorée:",
                                                "⚠️ Échec nettoyage tables obsolètes :"}));
  EXPECT_TRUE(logs.contains("⚠️ Migration circuit_items ignorée: lecture des règles de circuit_items: file is not a "
                            "database"));
  EXPECT_TRUE(app->states().try_get<data::SessionsDb>());
}

// The combat catalog through the real start-up: a catalog without is_bounty gets one backup and
// the column (0 on every row); a second start changes nothing; a locked file answers its error
// (the start-up then warns and goes on, as for every migration above).
TEST(SetupSteps, TheCombatCatalogIsCompletedOnceAndALockedFileAnswersItsError) {
  Env env;
  const stdfs::path topology = env.root() / "topology" / "topology.db";
  stdfs::create_directories(topology.parent_path());
  fx::reference_topology(topology, {"INSERT INTO combat_monsters (monster_id) VALUES (31), (32)"},
                         {.without_columns = {"combat_monsters.is_bounty"}});
  const stdfs::path backup = env.root() / "topology" / "topology.db.pre-combat-bestiaire.bak";
  {
    auto app = std::make_shared<shell::App>();
    log::Capture logs;
    ASSERT_TRUE(run_setup_steps(*app, env.options()));
    EXPECT_TRUE(logs.contains("🔄 Backup pré-migration bestiaire : " + backup.string()));
  }
  EXPECT_EQ(test::first_column(topology, "SELECT is_bounty FROM combat_monsters ORDER BY monster_id"),
            (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(test::first_column(backup, "SELECT COUNT(*) FROM pragma_table_info('combat_monsters') WHERE name = "
                                       "'is_bounty'"),
            (std::vector<std::string>{"0"}));
  const auto backup_bytes = fs::read_file(backup);
  std::string once;
  {
    auto db = sql::Database::open(topology, {sql::OpenMode::ReadWrite});
    once = test::schema_and_rows(db);
  }
  {
    auto app = std::make_shared<shell::App>();
    log::Capture logs;
    ASSERT_TRUE(run_setup_steps(*app, env.options()));
    EXPECT_FALSE(logs.contains("🔄 Backup pré-migration bestiaire : " + backup.string()));
    auto db = sql::Database::open(topology, {sql::OpenMode::ReadWrite});
    EXPECT_EQ(test::schema_and_rows(db), once);
  }
  EXPECT_EQ(fs::read_file(backup), backup_bytes);

  // Another connection holds the lock: the migration gives up after its wait with the error.
  auto holder = sql::Database::open(topology, {sql::OpenMode::ReadWrite});
  holder.exec("BEGIN EXCLUSIVE");
  auto locked = refdata::migrate_combat_catalog(topology, std::chrono::milliseconds(50));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "lecture de sqlite_master: database is locked");
}

TEST(SetupSteps, ALidWitnessLeftByAKilledRunIsGoneBeforeAnyCommand) {
  Env env;
  auto app = std::make_shared<shell::App>();
  auto keep_awake = std::make_shared<KeepAwakeState>();
  app->states().manage(keep_awake);
  stdfs::create_directories(env.root());
  env.dir.write(env.root() / "lid-sleep-set", "1 1");
  log::Capture logs;
  ASSERT_TRUE(run_setup_steps(*app, env.options()));
  EXPECT_FALSE(stdfs::exists(env.root() / "lid-sleep-set"));
  EXPECT_TRUE(logs.contains("✅ Capot fermé : réglage d'origine remis"));
  EXPECT_EQ(keep_awake->lid_marker, env.root() / "lid-sleep-set");
}

}  // namespace
}  // namespace pm::app
