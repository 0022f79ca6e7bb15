// Recording the player's values before a game file is rewritten.
#include "dofus/capture.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "game_file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;
using json::Value;


// at throws for a key that was not recorded, so "null" here means that the key was recorded with
// no player value, not that it was overlooked.
std::string recorded(const FileProfile& f, const std::string& key) {
  const auto& v = f.player.at(key);
  return v ? json::to_compact(*v) : "null";
}

Value bindings_value(const std::string& bindings) { return Value{{"value", R"({"bindings":)" + bindings + "}"}}; }

// paths is computed from dir, so dir must stay declared first. The version text ends with a line
// break that has to be gone from the recorded "3.2".
struct Fixture {
  test::TempDir dir;
  DofusPaths paths = dofus_paths_from_root(dir.path());
  Fixture() { put(dir.path() / "version", "3.2\n"); }
};

TEST(CapturePlayerValues, FirstCaptureWinsAndValuesLikeTheAppsAreNoPlayerValue) {
  Fixture f;
  put(f.paths.sharedDofusJson, R"({"a":{"value":1},"b":{"value":2},"c":{"value":1.0}})");
  ProfileStore store;
  // The patch holds the values the application is about to write, and only its keys are
  // considered. a is equal on disk, so nothing of the player's is kept; b differs, so {"value":2}
  // is; d is not on disk, so it is recorded as absent.
  const Value patch = Value::parse(R"({"a":{"value":1},"b":{"value":5},"c":{"value":1},"d":{"value":0}})");
  ASSERT_TRUE(capture_player_values(store, f.paths, f.paths.sharedDofusJson, patch).ok());
  EXPECT_EQ(store.onDisk, OnDisk::Bot);
  EXPECT_EQ(store.dofusVersion, "3.2");
  const FileProfile& p = store.files.at("Shared/dofus.json");
  EXPECT_TRUE(p.existed);
  EXPECT_EQ(recorded(p, "a"), "null") << "equal to the application's value";
  EXPECT_EQ(recorded(p, "b"), R"({"value":2})");
  // The comparison tells number types apart, and the player's 1.0 is recorded in its own form
  // instead of being folded into 1.
  EXPECT_EQ(recorded(p, "c"), R"({"value":1.0})") << "1.0 is not 1";
  EXPECT_EQ(recorded(p, "d"), "null") << "absent";

  put(f.paths.sharedDofusJson, R"({"b":{"value":5}})");  // the application's value is now on disk
  // The disk now holds 5 and the patch 6. They differ, so a fresh comparison would record 5, the
  // application's own earlier value, as the player's.
  ASSERT_TRUE(capture_player_values(store, f.paths, f.paths.sharedDofusJson, Value::parse(R"({"b":{"value":6}})")).ok());
  EXPECT_EQ(recorded(store.files.at("Shared/dofus.json"), "b"), R"({"value":2})") << "the first record stays";

  ProfileStore own;
  // This flag says that the disk holds the player's own values, so a value equal to the
  // application's is recorded instead of being dismissed.
  own.playerValuesOnDisk = true;
  put(f.paths.sharedDofusJson, R"({"a":{"value":1}})");
  ASSERT_TRUE(capture_player_values(own, f.paths, f.paths.sharedDofusJson, Value::parse(R"({"a":{"value":1}})")).ok());
  EXPECT_EQ(recorded(own.files.at("Shared/dofus.json"), "a"), R"({"value":1})") << "the player's own values";
}

TEST(CapturePlayerValues, MissingFilesOutsideFilesAndUnreadableFiles) {
  Fixture f;
  const auto account = f.paths.accountsDir / "12" / "dofus.json";
  ProfileStore store;
  // The account file was not created, so existed is false and both keys are recorded as absent.
  ASSERT_TRUE(capture_player_values(store, f.paths, account, Value::parse(R"({"x":1,"y":2})")).ok());
  const FileProfile& p = store.files.at("Accounts/12/dofus.json");
  EXPECT_FALSE(p.existed);
  EXPECT_EQ(recorded(p, "x"), "null");
  EXPECT_EQ(recorded(p, "y"), "null");

  ProfileStore outside;
  // A path outside the game folder still switches the store to Bot, but it gets no file entry.
  ASSERT_TRUE(capture_player_values(outside, f.paths, "/elsewhere/dofus.json", Value::parse(R"({"x":1})")).ok());
  EXPECT_EQ(outside.onDisk, OnDisk::Bot);
  EXPECT_TRUE(outside.files.empty());

  put(f.paths.sharedDofusJson, "[1]");
  ProfileStore bad;
  // A file that exists but whose root is not an object stops the capture with an error; treating
  // it as empty would record the player's values as absent.
  auto r = capture_player_values(bad, f.paths, f.paths.sharedDofusJson, Value::parse(R"({"x":1})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Fichier illisible " + f.paths.sharedDofusJson.string() + ": la racine n'est pas un objet JSON");

  // A file whose metadata cannot be read is no missing file.
  FailingGameFileOps no_stat("metadata", account, std::make_error_code(std::errc::io_error));
  ProfileStore blocked;
  // The account file is missing here as well, yet the injected read error must win over "not
  // found", and no entry may be left behind in the store.
  auto e = capture_player_values(blocked, f.paths, account, Value::parse(R"({"x":1})"), no_stat);
  ASSERT_FALSE(e.ok());
  EXPECT_TRUE(e.error().starts_with("Erreur lecture " + account.string())) << e.error();
  EXPECT_TRUE(blocked.files.empty());
}

TEST(CapturePlayerValues, PresetsZaapOptionsAndBindings) {
  Fixture f;
  put(f.paths.sharedPresetJson,
      R"({"savedPresets":{"value":[{"presetName":"Farm","uid":7,"w":1},{"presetName":"Mine","uid":1},{"presetName":"NoUid"}]}})");
  ProfileStore store;
  const Value presets = Value::parse(R"({"savedPresets":{"value":[{"presetName":"Farm","uid":0,"w":1},{"presetName":"Combat","uid":1}]}})");
  ASSERT_TRUE(capture_player_values(store, f.paths, f.paths.sharedPresetJson, presets).ok());
  const FileProfile& p = store.files.at("Shared/preset.json");
  // Presets are compared one by one. Farm differs from the application's only in its uid and is
  // left out, while Mine and NoUid exist only on the player's side and are kept. Combat is not on
  // disk, so there is nothing to record for it.
  EXPECT_EQ(recorded(p, "savedPresets"), R"({"value":[{"presetName":"Mine","uid":1},{"presetName":"NoUid"}]})");
  EXPECT_EQ(p.presetUids, (std::map<std::string, Value>{{"Mine", 1}})) << "no uid, no entry";

  put(f.paths.sharedDofusJson,
      R"({"zaapSelectionData":{"value":{"sort":"name","showUnknownZaap":true,"favoriteZaaps":[3]}},)"
      R"("bindingOverrides":{"value":"{\"bindings\":[{\"action\":\"Go\",\"path\":\"<Keyboard>/shift\"},{\"action\":\"Go\",\"path\":\"<Keyboard>/a\"}],\"x\":1}"}})");
  const Value patch = Value{{"zaapSelectionData", Value::parse(R"({"value":{"sort":"name","showUnknownZaap":false}})")},
                            {"bindingOverrides", bindings_value(R"([{"action":"Go","path":"<Keyboard>/leftShift"},{"action":"Go","path":"<Keyboard>/A"}])")}};
  ASSERT_TRUE(capture_player_values(store, f.paths, f.paths.sharedDofusJson, patch).ok());
  const FileProfile& d = store.files.at("Shared/dofus.json");
  // The options are recorded member by member: sort is equal and dropped, showUnknownZaap differs
  // and is kept, and favoriteZaaps is kept because the patch does not mention it.
  EXPECT_EQ(recorded(d, "zaapSelectionData"), R"({"value":{"showUnknownZaap":true,"favoriteZaaps":[3]}})");
  // shift and leftShift, like a and A, decode to the same chord, and the extra member x beside the
  // list plays no part in the comparison.
  EXPECT_EQ(recorded(d, "bindingOverrides"), "null") << "other texts, the same bindings";
}

TEST(BindingsEquivalent, SameActionsSameChords) {
  // The first two differ in which ctrl key and in letter case, yet both decode to "ctrl+KeyS"; the
  // third lacks the modifier and gives "KeyS".
  const Value a = bindings_value(R"([{"action":"Go","path":"<Keyboard>/leftCtrl"},{"action":"Go","path":"<Keyboard>/s"}])");
  const Value b = bindings_value(R"([{"action":"Go","path":"<Keyboard>/rightCtrl"},{"action":"Go","path":"<Keyboard>/S"}])");
  const Value c = bindings_value(R"([{"action":"Go","path":"<Keyboard>/s"}])");
  const Value none = bindings_value(R"([{"action":"Go","path":"<Keyboard>/shift"}])");
  EXPECT_TRUE(bindings_equivalent(a, b));
  EXPECT_FALSE(bindings_equivalent(a, c));
  // A modifier without a key yields no binding, so there is nothing to compare, and even a value
  // set against itself is not equivalent.
  EXPECT_FALSE(bindings_equivalent(none, none)) << "nothing decodes: not equivalent";
  EXPECT_FALSE(bindings_equivalent(std::nullopt, std::nullopt));
  EXPECT_EQ(binding_chords_of(a), (std::map<std::string, std::string>{{"Go", "ctrl+KeyS"}}));
}

TEST(CaptureScreenPrefs, OncePerPeriod) {
  Fixture f;
  ProfileStore store;
  // An entry left from earlier is planted in a store that has not yet been switched to Bot, to
  // show that the first capture clears it.
  store.files["Shared/dofus.json"] = FileProfile{true, {}, {}};
  // "w" appears twice and the later 1280 wins over 1920; "h" has no value but is still recorded,
  // as absent.
  capture_screen_prefs(store, f.dir.path(), {{"w", 1920}, {"h", std::nullopt}, {"w", 1280}});
  EXPECT_TRUE(store.files.empty()) << "opening the period forgets the earlier records";
  const std::map<std::string, std::optional<std::int64_t>> expected{{"w", 1280}, {"h", std::nullopt}};
  EXPECT_EQ(store.screenPrefs, expected);
  // The period is already open, so the new width of 1 is ignored; storing it would overwrite the
  // player's 1280.
  capture_screen_prefs(store, f.dir.path(), {{"w", 1}});
  EXPECT_EQ(store.screenPrefs, expected);
}

}  // namespace
}  // namespace pm::dofus
