// Old preset backups removed from the game's folders at start-up.
#include "dofus/preset_backups.hpp"

#include <gtest/gtest.h>

#include "game_file_helpers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;

TEST(PresetBackups, StartUpRemovesThemInSharedAndAccountsAndKeepsThePreviousCopies) {
  test::TempDir game;
  const auto shared = game.path() / "Shared";
  const auto account = game.path() / "Accounts" / "42";
  for (const auto& folder : {shared, account}) {
    put(folder / "dofus.json.pellmora-backup-1", "{}");
    put(folder / "preset.json.pellmora-backup-x.old", "{}");
    put(folder / "dofus.json.pellmora-previous", "{}");
    put(folder / "dofus.json", "{}");
  }
  stdfs::create_directories(shared / "dir.pellmora-backup-2");  // not a file: kept
  {
    test::ScopedEnv root("PM_DOFUS_SETTINGS_ROOT", game.path().string());
    purge_preset_backups_everywhere();
  }
  for (const auto& folder : {shared, account}) {
    EXPECT_FALSE(stdfs::exists(folder / "dofus.json.pellmora-backup-1")) << folder;
    EXPECT_FALSE(stdfs::exists(folder / "preset.json.pellmora-backup-x.old")) << folder;
    EXPECT_TRUE(stdfs::exists(folder / "dofus.json.pellmora-previous")) << folder;
    EXPECT_TRUE(stdfs::exists(folder / "dofus.json")) << folder;
  }
  EXPECT_TRUE(stdfs::exists(shared / "dir.pellmora-backup-2"));

  put(shared / "a.pellmora-backup-1", "");
  auto n = purge_preset_backups(shared);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value(), 1u);
  EXPECT_EQ(purge_preset_backups(game.path() / "missing").value(), 0u);
  // A folder that cannot be examined is an error, not an empty folder.
  stdfs::create_symlink(game.path() / "loop", game.path() / "loop");
  EXPECT_FALSE(purge_preset_backups(game.path() / "loop").ok());
}

// Listing and removal go through the file seam: a folder that cannot be listed fails the purge,
// a file that cannot be removed stays and is not counted.
TEST(PresetBackups, InjectedListingAndRemovalFailures) {
  test::TempDir game;
  const auto shared = game.path() / "Shared";
  put(shared / "dofus.json.pellmora-backup-1", "{}");
  put(shared / "preset.json.pellmora-backup-2", "{}");
  const auto io = std::make_error_code(std::errc::io_error);

  auto listed = purge_preset_backups(shared, FailingGameFileOps("list", shared, io));
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), io.message());
  EXPECT_TRUE(stdfs::exists(shared / "dofus.json.pellmora-backup-1"));

  auto examined = purge_preset_backups(shared, FailingGameFileOps("metadata", shared, io));
  ASSERT_FALSE(examined.ok());

  auto removed = purge_preset_backups(shared, FailingGameFileOps("remove", shared / "dofus.json.pellmora-backup-1", io));
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), 1u);
  EXPECT_TRUE(stdfs::exists(shared / "dofus.json.pellmora-backup-1"));
  EXPECT_FALSE(stdfs::exists(shared / "preset.json.pellmora-backup-2"));
}

}  // namespace
}  // namespace pm::dofus
