// The player-profile marker: its format, damaged markers and the game's backup copies.
#include "dofus/profile_store.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "game_file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;
using json::Value;


// The smallest store that passes as a backup: the bot's values on disk and at least one recorded
// file. The rejected backups below each break one condition.
const char* kBotStore = R"({"onDisk":"bot","files":{"Shared/dofus.json":{"existed":true,"player":{"a":1}}}})";

TEST(ProfileStore, ReadsTheFormatWithDefaultsAndDropsUnmanagedKeys) {
  test::TempDir dir;
  const auto marker = dir.path() / kProfileMarkerName;
  // A missing marker and an empty object are told apart: the first is Absent, the second a store
  // with every field at its default.
  EXPECT_EQ(load_profile_store(marker).kind, LoadedProfile::Kind::Absent);
  put(marker, "{}");
  auto empty = load_profile_store(marker);
  ASSERT_EQ(empty.kind, LoadedProfile::Kind::Store);
  EXPECT_EQ(empty.store, ProfileStore{});

  // Four file keys go in and two come out: x1 is no numeric account folder and the double slash
  // matches no managed path. Both are dropped without the marker counting as damaged.
  put(marker, R"({"onDisk":"bot","dofusVersion":"3.1","files":{"Accounts/x1/dofus.json":{"existed":true},)"
              R"("Shared/dofus.json":{"existed":false,"player":{"b":null,"a":{"value":1.0}},"presetUids":{"Farm":3}},)"
              R"("Accounts/12/preset.json":{"existed":true},"Shared//dofus.json":{"existed":true}},)"
              R"("screenPrefs":{"w":1920,"h":null},"playerValuesOnDisk":true,"other":1})");
  auto loaded = load_profile_store(marker);
  ASSERT_EQ(loaded.kind, LoadedProfile::Kind::Store) << loaded.reason;
  const ProfileStore& s = loaded.store;
  EXPECT_EQ(s.onDisk, OnDisk::Bot);
  EXPECT_EQ(s.dofusVersion, "3.1");
  ASSERT_EQ(s.files.size(), 2u);
  // at() throws on a missing key, so this also shows that the null entry is kept, as a key with an
  // empty optional.
  EXPECT_FALSE(s.files.at("Shared/dofus.json").player.at("b").has_value()) << "null is no player value";
  EXPECT_TRUE(s.files.contains("Accounts/12/preset.json"));
  EXPECT_TRUE(s.playerValuesOnDisk);

  ASSERT_TRUE(save_profile_store(s, marker).ok());
  const std::string text = bytes_of(marker);
  EXPECT_LT(text.find("Accounts/12/preset.json"), text.find("Shared/dofus.json")) << "files sorted by key";
  EXPECT_NE(text.find("\"value\": 1.0"), std::string::npos) << "a fraction keeps its point";
  EXPECT_EQ(load_profile_store(marker).store, s) << "saved and read back, the same store";

  // Valid JSON of the wrong shape is as damaged as broken syntax: an array as root, an unknown
  // onDisk word, a file record without "existed", a text where a number belongs. An absent
  // top-level field is no damage, as "{}" showed.
  for (const char* damaged : {"[]", R"({"onDisk":"nobody"})", R"({"files":{"Shared/dofus.json":{}}})", "{nope",
                              R"({"screenPrefs":{"w":"x"}})"}) {
    put(marker, damaged);
    EXPECT_EQ(load_profile_store(marker).kind, LoadedProfile::Kind::Damaged) << damaged;
  }
}

TEST(ProfileStore, ADamagedMarkerIsSetAsideAndTheNewestUsableBackupTakesItsPlace) {
  test::TempDir dir;
  const auto marker = dir.path() / kProfileMarkerName;
  // The blanks and the line break must be trimmed, or no backup folder would match the version
  // 3.1.2.
  put(dir.path() / "version", " 3.1.2\n");
  const auto copy = [&](const char* group, const char* version) { return dir.path() / ".backup" / group / version / kProfileMarkerName; };
  // The only usable copy is also the oldest: in age() a larger number means a newer file, so this
  // one at 10 loses to 30, 40 and 50 unless each of those is rejected for its content or version.
  put(copy("a", "3.1.2"), kBotStore);
  age(copy("a", "3.1.2"), 10);
  put(copy("b", "3.1.2.7"), R"({"onDisk":"player","files":{"Shared/dofus.json":{"existed":true}}})");  // not bot
  age(copy("b", "3.1.2.7"), 30);
  // 3.1.20 begins with the same characters as 3.1.2 but is another version, so a bare prefix
  // comparison would wrongly pick this copy.
  put(copy("c", "3.1.20"), kBotStore);  // another version
  age(copy("c", "3.1.20"), 40);
  put(copy("d", "3.1.2.1"), R"({"onDisk":"bot","files":{}})");  // nothing recorded
  age(copy("d", "3.1.2.1"), 50);

  log::Capture logs;
  put(marker, "[]");
  // One read does three things: it moves the damaged marker to .corrupt, saves the chosen backup
  // as the new marker and returns that store.
  auto read = read_profile_store(marker);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().onDisk, OnDisk::Bot);
  EXPECT_EQ(bytes_of(stdfs::path(marker.string() + ".corrupt")), "[]");
  EXPECT_EQ(load_profile_store(marker).store, read.value()) << "the copy was saved as the marker";
  EXPECT_TRUE(logs.contains("⚠️ profil du joueur restauré"));

  put(marker, "{second");  // a second damage keeps the first set-aside copy under a number
  ASSERT_TRUE(read_profile_store(marker).ok());
  // The plain .corrupt name holds the latest damage, and the earlier copy has moved on to
  // .corrupt.1.
  EXPECT_EQ(bytes_of(stdfs::path(marker.string() + ".corrupt")), "{second");
  EXPECT_EQ(bytes_of(stdfs::path(marker.string() + ".corrupt.1")), "[]");

  stdfs::remove_all(dir.path() / ".backup");
  put(marker, "[1]");
  // With no backup left the read still succeeds, with an empty store, and the damaged marker is
  // moved away without a new one being written.
  auto none = read_profile_store(marker);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), ProfileStore{});
  EXPECT_FALSE(stdfs::exists(marker)) << "no marker until the next save";
}

TEST(ProfileStore, AMarkerThatCannotBeReadOrSetAsideIsAnsweredAndKept) {
  test::TempDir dir;
  const auto marker = dir.path() / kProfileMarkerName;
  put(marker, "[]");
  // Fails one named operation on this one path. If the damaged marker cannot be moved away, the
  // read must answer an error: an empty store would pass for a player with nothing recorded, and a
  // later save would overwrite the marker.
  FailingGameFileOps no_rename("rename", marker, std::make_error_code(std::errc::device_or_resource_busy));
  auto r = read_profile_store(marker, no_rename);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("profil du joueur illisible : ")) << r.error();
  EXPECT_EQ(bytes_of(marker), "[]") << "the damaged marker stays for the next read";

  put(marker, kBotStore);
  // The content is healthy here and only reading it fails. That is not damage, so the marker is
  // neither set aside nor replaced from a backup.
  FailingGameFileOps no_read("read", marker, std::make_error_code(std::errc::io_error));
  auto unreadable = read_profile_store(marker, no_read);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "profil du joueur illisible : " + std::make_error_code(std::errc::io_error).message());
  EXPECT_EQ(bytes_of(marker), kBotStore);
}

TEST(GameFileKeys, RelativeKeysAndTheManagedOnes) {
  // The key is the path relative to the root, with or without a slash at the root's end. RELEASE2
  // shares the root's characters but is a sibling folder, so it gets no key.
  EXPECT_EQ(game_file_key("/r/RELEASE", "/r/RELEASE/Shared/dofus.json"), "Shared/dofus.json");
  EXPECT_EQ(game_file_key("/r/RELEASE/", "/r/RELEASE/Accounts/12/preset.json"), "Accounts/12/preset.json");
  EXPECT_EQ(game_file_key("/r/RELEASE", "/r/RELEASE2/Shared/dofus.json"), std::nullopt);
  // Managed means dofus.json or preset.json, directly in Shared or in an Accounts folder named by
  // digits. Case, depth and an empty folder name each make a key unmanaged.
  const std::pair<const char*, bool> keys[] = {
      {"Shared/dofus.json", true},        {"Shared/preset.json", true},    {"Accounts/123/dofus.json", true},
      {"Accounts/1/preset.json", true},   {"Accounts/x1/dofus.json", false}, {"Accounts//dofus.json", false},
      {"shared/dofus.json", false},       {"Shared/other.json", false},    {"Shared/dofus.json/x", false},
      {"Accounts/123/sub/dofus.json", false}, {"dofus.json", false},      {"", false},
  };
  for (const auto& [key, managed] : keys) EXPECT_EQ(is_managed_file_key(key), managed) << key;
}

}  // namespace
}  // namespace pm::dofus
