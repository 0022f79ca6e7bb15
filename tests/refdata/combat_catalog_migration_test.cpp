// The start-up migration of the combat catalog on each shape an older catalog can have.
#include "refdata/combat_catalog_migration.hpp"

#include <gtest/gtest.h>

#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "refdata/schema_upkeep.hpp"
#include "support/fixtures/reference_topology.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::refdata {
namespace {

namespace stdfs = std::filesystem;

TEST(MigrateCombatCatalog, BacksUpOnlyAnIncompleteCatalogOnceAndCompletesIt) {
  struct Case {
    const char* name;
    test::fixtures::ReferenceLayout layout;
    bool backup_expected;
  };
  const Case cases[] = {
      {"complete", {.without_columns = {"combat_spell_levels.min_player_level"}}, false},
      {"no super races", {.without_tables = {"combat_monster_super_races"}}, true},
      {"no archmonster flag", {.without_columns = {"combat_monsters.is_archmonster"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const stdfs::path db = dir / "topology.db";
    test::fixtures::reference_topology(db, {}, c.layout);
    log::Capture logs;
    ASSERT_TRUE(migrate_combat_catalog(db));
    EXPECT_EQ(stdfs::exists(dir / "topology.db.pre-combat-bestiaire.bak"), c.backup_expected);
    auto conn = sql::Database::open(db, {sql::OpenMode::ReadWrite});
    EXPECT_TRUE(conn.table_exists("combat_monster_super_races"));
    EXPECT_EQ(table_columns(conn, "main", "combat_spell_levels")->back(), "min_player_level");
    EXPECT_EQ(table_columns(conn, "main", "combat_monsters")->size(), 9u);
  }
}

TEST(MigrateCombatCatalog, LeavesAMissingFileAndAnExistingBackupAlone) {
  test::TempDir dir;
  ASSERT_TRUE(migrate_combat_catalog(dir / "topology.db"));
  EXPECT_FALSE(stdfs::exists(dir / "topology.db"));

  test::fixtures::reference_topology(dir / "topology.db", {}, {.without_tables = {"combat_monster_races"}});
  dir.write("topology.db.pre-combat-bestiaire.bak", "earlier");
  log::Capture logs;
  ASSERT_TRUE(migrate_combat_catalog(dir / "topology.db"));
  EXPECT_EQ(dir.read("topology.db.pre-combat-bestiaire.bak"), "earlier");
  EXPECT_TRUE(logs.messages(log::Level::Info).empty());
  EXPECT_TRUE(logs.messages(log::Level::Warn).empty());
}

}  // namespace
}  // namespace pm::refdata
