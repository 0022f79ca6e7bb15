// The characters store: its three writers, the lists, damaged files and concurrent writes.
#include "data/characters.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "support/temp_dir.hpp"

namespace pm::data {
namespace {

using json::Value;
const std::optional<std::string> kUser = "user-1";

Value roster(const std::string& account, Value read_at, Value servers = Value::parse(R"([{"id": 3, "characters": [{"name": "Eni"}]}])")) {
  return Value{{"type", "account_roster"}, {"account", account}, {"readAt", std::move(read_at)}, {"servers", std::move(servers)}};
}

Value snapshot(Value id, Value extra = Value::object()) {
  Value c = extra;
  c["characterId"] = std::move(id);
  return Value{{"type", "character_snapshot"}, {"character", c}};
}

Value file(const test::TempDir& root) { return json::parse(root.read("characters.json")); }

std::string reply(const StoreOutcome& o) { return store_reply_json(o).dump(); }

TEST(CharactersStore, RosterLinesThatBreakARuleAreUnrecognizedEvenSignedOut) {
  test::TempDir root;
  for (const auto& line : {roster("   ", 1), roster("\u3000", 1), roster("\u00a0 ", 1), roster("\u0085", 1),
                           roster("\u2028\t\u205f", 1), roster("acc", 1.5), roster("acc", -1), roster("acc", 1, "x"),
                           Value{{"account", "acc"}, {"servers", Value::array()}}}) {
    EXPECT_EQ(reply(store_account_roster(root.path(), std::nullopt, line)), R"({"stored":false,"reason":"unrecognized"})")
        << line.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(root / "characters.json"));
}

TEST(CharactersStore, SnapshotLinesAreCheckedInOrder) {
  test::TempDir root;
  struct Case {
    Value line;
    std::optional<std::string> user;
    std::string reply;
  };
  const std::vector<Case> cases{
      {Value{{"type", "character_snapshot"}}, kUser, R"({"stored":false,"reason":"unrecognized"})"},
      {Value{{"character", nullptr}}, kUser, R"({"stored":false,"reason":"unrecognized"})"},
      {Value{{"character", "text"}}, std::nullopt, R"({"stored":false,"reason":"invalid"})"},
      {snapshot(7), std::nullopt, R"({"stored":false,"reason":"no_account"})"},
      {Value{{"character", Value::object()}}, kUser, R"({"stored":false,"reason":"invalid"})"},
      {snapshot(12.5), kUser, R"({"stored":false,"reason":"invalid"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reply(store_synced_character(root.path(), c.user, c.line, 1)), c.reply) << c.line.dump();
  EXPECT_FALSE(std::filesystem::exists(root / "characters.json"));
}

TEST(CharactersStore, SnapshotsAreKeyedByIdAndReplacedInPlace) {
  test::TempDir root;
  EXPECT_EQ(reply(store_synced_character(root.path(), kUser, snapshot(7, {{"name", "a"}}), 10)),
            R"({"stored":true,"reason":null})");
  ASSERT_TRUE(store_synced_character(root.path(), kUser, snapshot(-7), 20).stored);
  ASSERT_TRUE(store_synced_character(root.path(), kUser, snapshot(7, {{"name", "b"}, {"syncedAt", 1}}), 30).stored);
  const Value f = file(root);
  EXPECT_EQ(f["accounts"]["user-1"].dump(),
            R"({"7":{"name":"b","syncedAt":30,"characterId":7},"-7":{"characterId":-7,"syncedAt":20}})");
  EXPECT_EQ(f["version"], 1);
  EXPECT_EQ(list_synced_characters(root.path(), kUser).dump(),
            R"([{"name":"b","syncedAt":30,"characterId":7},{"characterId":-7,"syncedAt":20}])");
}

TEST(CharactersStore, OlderRosterLosesEqualReplacesAndWantedIsKept) {
  test::TempDir root;
  ASSERT_TRUE(store_account_roster(root.path(), kUser, roster("acc", 100)).stored);
  EXPECT_FALSE(store_wanted_character(root.path(), kUser, "acc", WantedCharacter{3, "Eni"}));
  const std::string before = root.read("characters.json");
  EXPECT_EQ(reply(store_account_roster(root.path(), kUser, roster("acc", 99))),
            R"({"stored":false,"reason":"unrecognized"})");
  EXPECT_EQ(root.read("characters.json"), before);
  ASSERT_TRUE(store_account_roster(root.path(), kUser, roster("acc", 100)).stored);
  EXPECT_EQ(file(root)["rosters"]["user-1"]["acc"]["wanted"].dump(), R"({"serverId":3,"name":"Eni"})");
}

TEST(CharactersStore, WantedCharacterMustBeListed) {
  test::TempDir root;
  EXPECT_EQ(store_wanted_character(root.path(), std::nullopt, "acc", std::nullopt)->code(), "no_account");
  EXPECT_EQ(store_wanted_character(root.path(), kUser, "acc", WantedCharacter{3, "Eni"})->code(), "not_listed");
  EXPECT_FALSE(store_wanted_character(root.path(), kUser, "acc", std::nullopt));  // nothing to clear
  EXPECT_FALSE(std::filesystem::exists(root / "characters.json"));
  ASSERT_TRUE(store_account_roster(root.path(), kUser, roster("acc", 1)).stored);
  EXPECT_EQ(store_wanted_character(root.path(), kUser, "acc", WantedCharacter{4, "Eni"})->code(), "not_listed");
  EXPECT_EQ(store_wanted_character(root.path(), kUser, "acc", WantedCharacter{3, "eni"})->code(), "not_listed");
  EXPECT_FALSE(store_wanted_character(root.path(), kUser, "acc", WantedCharacter{3, "Eni"}));
  EXPECT_FALSE(store_wanted_character(root.path(), kUser, "acc", std::nullopt));
  EXPECT_FALSE(file(root)["rosters"]["user-1"]["acc"].contains("wanted"));
}

TEST(CharactersStore, ListsNewestFirstStableAndPerAccount) {
  test::TempDir root;
  root.write("characters.json", R"({"rosters": {"user-1": {
      "a": {"account": "a", "readAt": 5}, "b": {"account": "b"}, "c": {"account": "c", "readAt": 9},
      "d": {"account": "d", "readAt": 5}, "e": {"account": "e", "readAt": -3}}}})");
  Value accounts = Value::array();
  for (const auto& r : list_account_rosters(root.path(), kUser)) accounts.push_back(r["account"]);
  EXPECT_EQ(accounts.dump(), R"(["c","a","d","b","e"])");
  EXPECT_EQ(list_account_rosters(root.path(), "someone-else").dump(), "[]");
  EXPECT_EQ(list_account_rosters(root.path(), std::nullopt).dump(), "[]");
  EXPECT_EQ(list_synced_characters(root.path(), kUser).dump(), "[]");
}

// A file saved by an editor that writes a byte-order mark is read as it is: rosters listed, the
// wanted character accepted, and the next writer keeps what was there without setting it aside.
TEST(CharactersStore, AByteOrderMarkIsDroppedBeforeReading) {
  test::TempDir root;
  root.write("characters.json", "\xEF\xBB\xBF" R"({"rosters": {"user-1": {"acc": {"account": "acc", "readAt": 1,
      "servers": [{"id": 3, "characters": [{"name": "Eni"}]}]}}}})");
  log::Capture logs;
  EXPECT_EQ(list_account_rosters(root.path(), kUser).size(), 1u);
  EXPECT_FALSE(store_wanted_character(root.path(), kUser, "acc", WantedCharacter{3, "Eni"}));
  ASSERT_TRUE(store_synced_character(root.path(), kUser, snapshot(1), 5).stored);
  EXPECT_EQ(file(root)["rosters"]["user-1"]["acc"]["wanted"].dump(), R"({"serverId":3,"name":"Eni"})");
  EXPECT_FALSE(std::filesystem::exists(root / "characters.json.corrupt"));
  EXPECT_TRUE(logs.messages(log::Level::Warn).empty());
}

TEST(CharactersStore, ADamagedFileIsSetAsideBeforeItIsReplaced) {
  test::TempDir root;
  root.write("characters.json", R"({"rosters": {"user-1": {"old": {"account": "old"}}}, oops)");
  EXPECT_EQ(list_account_rosters(root.path(), kUser).dump(), "[]");
  log::Capture logs;
  ASSERT_TRUE(store_account_roster(root.path(), kUser, roster("acc", 1)).stored);
  const auto warnings = logs.messages(log::Level::Warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("⚠️ characters.json abîmé (")) << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with(") : relu vide, réécrit")) << warnings[0];
  EXPECT_EQ(root.read("characters.json.corrupt"), R"({"rosters": {"user-1": {"old": {"account": "old"}}}, oops)");
  const Value f = file(root);
  EXPECT_EQ(f.size(), 2u);
  EXPECT_TRUE(f.contains("rosters") && f.contains("version"));
}

TEST(CharactersStore, ARootThatIsNotAnObjectIsDamaged) {
  test::TempDir root;
  root.write("characters.json", "[1, 2]");
  log::Capture logs;
  ASSERT_TRUE(store_synced_character(root.path(), kUser, snapshot(1), 5).stored);
  EXPECT_TRUE(logs.contains("⚠️ characters.json abîmé (la racine n'est pas un objet JSON) : relu vide, réécrit"));
  EXPECT_EQ(root.read("characters.json.corrupt"), "[1, 2]");
}

TEST(CharactersStore, AnUnreadableFileIsNeitherReadNorTouched) {
  test::TempDir root;
  std::filesystem::create_directories(root / "characters.json");  // a folder in its place
  auto o = store_account_roster(root.path(), kUser, roster("acc", 1));
  ASSERT_TRUE(o.refusal);
  EXPECT_EQ(o.refusal->code(), "inaccessible");
  EXPECT_TRUE(o.refusal->display().starts_with("inaccessible (")) << o.refusal->display();
  EXPECT_TRUE(std::filesystem::is_directory(root / "characters.json"));
  EXPECT_EQ(reply(o), R"({"stored":false,"reason":"inaccessible"})");
}

TEST(CharactersStore, ConcurrentRosterAndSnapshotWritesAllLand) {
  test::TempDir root;
  ASSERT_TRUE(store_account_roster(root.path(), kUser, roster("shared", 1)).stored);
  ASSERT_FALSE(store_wanted_character(root.path(), kUser, "shared", WantedCharacter{3, "Eni"}));
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const int n = t * kEach + i;
        if (t % 2 == 0) {
          EXPECT_TRUE(store_account_roster(root.path(), kUser, roster("acc" + std::to_string(n), n)).stored);
        } else {
          EXPECT_TRUE(store_synced_character(root.path(), kUser, snapshot(n), static_cast<std::uint64_t>(n)).stored);
        }
        // Rosters of one game account racing: whatever the order, the newest must win.
        (void)store_account_roster(root.path(), kUser, roster("shared", n + 2));
      }
    });
  }
  for (auto& th : threads) th.join();
  const Value f = file(root);
  EXPECT_EQ(f["rosters"]["user-1"].size(), 1u + kThreads / 2 * kEach);
  EXPECT_EQ(f["accounts"]["user-1"].size(), static_cast<std::size_t>(kThreads / 2 * kEach));
  EXPECT_EQ(f["rosters"]["user-1"]["shared"]["readAt"], kThreads * kEach + 1);
  EXPECT_EQ(f["rosters"]["user-1"]["shared"]["wanted"].dump(), R"({"serverId":3,"name":"Eni"})");
}

TEST(CharactersStore, RefusalTexts) {
  EXPECT_EQ((CharacterStoreRefusal{CharacterStoreRefusal::Kind::WriteFailed, "disk full"}).display(),
            "write_failed (disk full)");
  EXPECT_EQ((CharacterStoreRefusal{CharacterStoreRefusal::Kind::NotListed, {}}).display(), "not_listed");
}

}  // namespace
}  // namespace pm::data
