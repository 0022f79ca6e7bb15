// The restore of the player's settings: the cases of the marker's states, the mended reads, the
// writer lock's closing flag, and the whole round trip through the command console.
#include "dofus/restore.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/context.hpp"
#include "app/support_binaries.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "dofus/locked_ops.hpp"
#include "game_file_helpers.hpp"
#include "support/fixtures/game_folder.hpp"
#include "support/fixtures/game_host.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/game_process_lock.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using json::Value;
using Kind = RestoreOutcome::Kind;

// Screen preferences written back, and a value that cannot be.
class RecordingPrefs final : public ScreenPrefsRegistry {
 public:
  // Answers "absent" with success for any name, because the tests in this file check what the
  // restore writes and do not look at values read from the registry.
  Result<std::optional<std::uint32_t>> read_screen_pref(std::string_view) const override {
    return std::optional<std::uint32_t>{};
  }
  // The failure check comes before the append, so `written` lists accepted writes only. With
  // `fail_on` set to the second of two names, `written` ends with one entry, which shows that the
  // restore stopped there.
  Result<void> write_screen_pref(std::string_view name, std::optional<std::int64_t> value) const override {
    if (name == fail_on) return fail("Accès refusé.");
    written.emplace_back(std::string(name), value);
    return {};
  }
  std::string fail_on;
  // Mutable because the interface declares the write as const. It keeps the order of the calls,
  // and a nullopt entry is a request to put back an absent value.
  mutable std::vector<std::pair<std::string, std::optional<std::int64_t>>> written;
};

struct Game {
  test::TempDir dir;
  test::GameFolder g{dir.path() / "RELEASE"};
  DofusPaths paths = dofus_paths_from_root(g.root());
  RecordingPrefs prefs;

  // The same version that bot_store() records, so the restore's version check passes unless a case
  // changes one of the two.
  Game() { g.version("3.1.2"); }
  // ASSERT_TRUE needs a function that returns void. A failure leaves store() but not the calling
  // test, which goes on with whatever marker is on disk.
  void store(const ProfileStore& s) { ASSERT_TRUE(save_profile_store(s, g.marker()).ok()); }
  ProfileStore saved() const { return read_profile_store(g.marker()).value(); }
  // Raw bytes rather than a parsed store, so even a rewrite of the marker with equal contents but
  // another layout would show.
  std::string marker_bytes() const { return testing::bytes_of(g.marker()); }
};

// Builds one file's records from JSON text. A null member becomes nullopt, meaning the player's
// file had no such key and the restore must remove it. For example
// {"fps":{"value":30},"other":null} records fps as {"value":30} and `other` as absent. With
// `existed` false the application created the file, so the restore may delete it once it is empty.
FileProfile record(const char* player, bool existed = true) {
  FileProfile p;
  p.existed = existed;
  // Kept in a named variable because items() is a view over the object, which has to outlive the
  // loop.
  const Value recorded = json::parse(player);
  for (auto& [k, v] : recorded.items()) p.player[k] = v.is_null() ? std::nullopt : std::optional<Value>(v);
  return p;
}

// A marker as it stands while the bot's settings are on disk: the state in which the restore has
// work to do. Screen preferences stay unset unless a case adds them.
ProfileStore bot_store(std::map<std::string, FileProfile> files = {}) {
  ProfileStore s;
  s.onDisk = OnDisk::Bot;
  s.dofusVersion = "3.1.2";
  s.files = std::move(files);
  return s;
}

TEST(Restore, TheStatesOfTheMarker) {
  // `setup` prepares the disk before the restore and `check` looks at it afterwards, both on the
  // same Game. For rows that fail, the loop below compares `error` with the start of the outcome's
  // text or, for the injected write failure, with the whole of it.
  struct Case {
    const char* name;
    std::function<void(Game&)> setup;
    // False in every row here; the running game has a test of its own below.
    bool running;
    Kind kind;
    std::string error;  // failed: the exact text ("<root>" stands for the settings root)
    std::function<void(Game&)> check;
  };
  // Stands for the file with the bot's values. The records used with it hold fps 30, so a file
  // that still has these bytes was not restored.
  const std::string fps = R"({"fps":{"value":60},"other":{"value":1}})";
  const Case cases[] = {
      {"no marker", [](Game&) {}, false, Kind::Nothing, "",
       [](Game& g) { EXPECT_FALSE(stdfs::exists(g.g.marker())) << "no marker is created"; }},
      {"onDisk player",
       [](Game& g) {
         // The marker already says that the player's settings are on disk, yet it still carries
         // records. They must be dropped without being applied, since the player may have changed
         // the settings since.
         auto s = bot_store({{"Shared/dofus.json", record(R"({"fps":{"value":30}})")}});
         s.onDisk = OnDisk::Player;
         s.screenPrefs = std::map<std::string, std::optional<std::int64_t>>{{"Screenmanager Resolution Width", 1280}};
         g.store(s);
       },
       false, Kind::Nothing, "",
       [](Game& g) {
         // File records and version are cleared while the screen preferences stay in the marker,
         // and none of them reaches the registry.
         const auto s = g.saved();
         EXPECT_TRUE(s.files.empty());
         EXPECT_EQ(s.dofusVersion, std::nullopt);
         EXPECT_TRUE(s.screenPrefs) << "left as it was";
         EXPECT_TRUE(g.prefs.written.empty());
       }},
      {"bot, nothing recorded", [](Game& g) { g.store(bot_store()); }, false, Kind::Nothing, "",
       [](Game& g) { EXPECT_EQ(g.saved().onDisk, OnDisk::Player); }},
      {"only screen preferences",
       [](Game& g) {
         // With no file recorded at all the outcome is still Restored, because writing the
         // registry back counts as a restore.
         auto s = bot_store();
         s.screenPrefs = std::map<std::string, std::optional<std::int64_t>>{
             {"Screenmanager Resolution Width", 1280}, {"Screenmanager Fullscreen mode", std::nullopt}};
         g.store(s);
       },
       false, Kind::Restored, "",
       [](Game& g) {
         using W = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;
         // The preferences are written in the map's key order, so "Fullscreen mode" comes before
         // "Resolution Width" although the mode is recorded as absent. Its nullopt must reach the
         // registry instead of being skipped, or the bot's value would stay.
         EXPECT_EQ(g.prefs.written, (W{{"Screenmanager Fullscreen mode", std::nullopt}, {"Screenmanager Resolution Width", 1280}}));
         const auto s = g.saved();
         EXPECT_EQ(s.onDisk, OnDisk::Player);
         EXPECT_EQ(s.screenPrefs, std::nullopt);
       }},
      {"version changed",
       [&](Game& g) {
         g.g.put(g.g.shared(), fps);
         // The record would turn fps from 60 to 30 if it were applied, so unchanged bytes prove
         // that a version mismatch (3.1.1 recorded, 3.1.2 installed) stops the restore before the
         // file.
         auto s = bot_store({{"Shared/dofus.json", record(R"({"fps":{"value":30}})")}});
         s.dofusVersion = "3.1.1";
         // Set to true beforehand so that the check can see the restore clear it: the player's
         // values were not put back, and the marker must not claim they were.
         s.playerValuesOnDisk = true;
         g.store(s);
       },
       false, Kind::VersionChanged, "",
       [&](Game& g) {
         const auto s = g.saved();
         EXPECT_EQ(s.onDisk, OnDisk::Player);
         EXPECT_TRUE(s.files.empty());
         EXPECT_FALSE(s.playerValuesOnDisk);
         EXPECT_EQ(testing::bytes_of(g.g.shared()), fps) << "nothing restored";
       }},
      {"nothing to change",
       [](Game& g) {
         // The file already equals its record. The marker still moves to the player's state, but
         // the file is not written, which shows in the missing ".pellmora-previous" copy.
         g.g.put(g.g.shared(), R"({"fps":{"value":30}})");
         g.store(bot_store({{"Shared/dofus.json", record(R"({"fps":{"value":30}})")}}));
       },
       false, Kind::Nothing, "",
       [](Game& g) {
         const auto s = g.saved();
         EXPECT_TRUE(s.playerValuesOnDisk);
         EXPECT_EQ(s.onDisk, OnDisk::Player);
         EXPECT_FALSE(stdfs::exists(testing::side(g.g.shared(), ".pellmora-previous")));
       }},
      {"rewritten and deleted",
       [&](Game& g) {
         g.g.put(g.g.shared(), fps);
         // This file has one key, recorded as absent, and `existed` is false. Removing the key
         // leaves an empty object, so the file is deleted rather than written as {}.
         g.g.put(g.g.account("123", "preset.json"), R"({"currentPreset":{"value":{}}})");
         g.store(bot_store({{"Shared/dofus.json", record(R"({"fps":{"value":30},"other":null})")},
                            {"Accounts/123/preset.json", record(R"({"currentPreset":null})", false)}}));
       },
       false, Kind::Restored, "",
       [](Game& g) {
         // fps goes from 60 back to 30 and `other`, recorded as null, is gone. The exact text also
         // fixes the layout: two spaces of indentation and no newline at the end.
         EXPECT_EQ(testing::bytes_of(g.g.shared()), "{\n  \"fps\": {\n    \"value\": 30\n  }\n}");
         EXPECT_FALSE(stdfs::exists(g.g.account("123", "preset.json"))) << "created by the application, now empty";
         const auto s = g.saved();
         EXPECT_EQ(s.onDisk, OnDisk::Player);
         EXPECT_TRUE(s.playerValuesOnDisk);
         EXPECT_TRUE(s.files.empty());
       }},
      {"one of two writes fails",
       [&](Game& g) {
         // The shared file can be written and the account file cannot, so the case shows what a
         // half-finished restore leaves behind.
         g.g.put(g.g.shared(), fps);
         g.g.put(g.g.account("123"), fps);  // its write fails (injected below)
         g.store(bot_store({{"Shared/dofus.json", record(R"({"fps":{"value":30}})")},
                            {"Accounts/123/dofus.json", record(R"({"fps":{"value":30}})")}}));
       },
       false, Kind::Failed, "<root>/Accounts/123/dofus.json : Erreur écriture <root>/Accounts/123/dofus.json: ",
       [](Game& g) {
         // The marker stays in the bot's state so that a later restore tries again. The record of
         // the file that succeeded is removed at once, otherwise the second attempt could
         // overwrite what the player changed there in between.
         const auto s = g.saved();
         EXPECT_EQ(s.onDisk, OnDisk::Bot);
         ASSERT_EQ(s.files.size(), 1u);
         EXPECT_TRUE(s.files.contains("Accounts/123/dofus.json")) << "only the failed file keeps its records";
         EXPECT_EQ(json::parse(testing::bytes_of(g.g.shared()))["fps"]["value"], 30);
       }},
      {"a registry write fails",
       [&](Game& g) {
         g.g.put(g.g.shared(), fps);
         auto s = bot_store({{"Shared/dofus.json", record(R"({"fps":{"value":30}})")}});
         // Height sorts before Width, so the first write succeeds and the second fails. That is
         // why exactly one entry is expected in `written`.
         s.screenPrefs = std::map<std::string, std::optional<std::int64_t>>{
             {"Screenmanager Resolution Height", 720}, {"Screenmanager Resolution Width", 1280}};
         g.store(s);
         g.prefs.fail_on = "Screenmanager Resolution Width";
       },
       false, Kind::Failed, "préférences d'ouverture du jeu : Accès refusé.",
       [](Game& g) {
         const auto s = g.saved();
         EXPECT_EQ(s.onDisk, OnDisk::Bot);
         EXPECT_TRUE(s.screenPrefs) << "kept for a later attempt";
         EXPECT_EQ(g.prefs.written.size(), 1u) << "stops at the first failure";
       }},
      {"a set-aside file",
       [](Game& g) {
         // The account file itself is absent and only its set-aside copy exists. Without that copy
         // the same record gives Nothing, as in the next row; with it the restore fails and keeps
         // the record until the game has created the file again.
         g.g.put(testing::side(g.g.account("123"), ".pellmora-corrupt"), "{bad");
         g.store(bot_store({{"Accounts/123/dofus.json", record(R"({"fps":{"value":30}})")}}));
       },
       false, Kind::Failed, "Accounts/123/dofus.json à recréer par Dofus",
       [](Game& g) { EXPECT_TRUE(g.saved().files.contains("Accounts/123/dofus.json")); }},
      {"a recorded file deleted by the player",
       [](Game& g) { g.store(bot_store({{"Accounts/123/dofus.json", record(R"({"fps":{"value":30}})")}})); }, false,
       Kind::Nothing, "", [](Game& g) { EXPECT_FALSE(stdfs::exists(g.g.account("123"))); }},
      {"mended: a symlink loop at a recorded file",
       [](Game& g) {
         // Resolving a loop gives an error other than "not found". Taken as a missing file it
         // would look like one the player deleted, and the records would be lost.
         g.g.damage(g.g.shared(), test::Damage::SymlinkLoop);
         g.store(bot_store({{"Shared/dofus.json", record(R"({"fps":{"value":30}})")}}));
       },
       false, Kind::Failed, "<root>/Shared/dofus.json : Erreur lecture <root>/Shared/dofus.json: ",
       [](Game& g) { EXPECT_TRUE(g.saved().files.contains("Shared/dofus.json")) << "its records are kept"; }},
      {"mended: a linked account folder leading outside",
       [&](Game& g) {
         // The path is inside the settings root by its text, but the link "123" leads to a folder
         // beside it. Following it would turn the outside file's fps from 60 to 30, which the byte
         // comparison below would catch.
         const auto outside = g.dir.path() / "elsewhere";
         testing::put(outside / "dofus.json", fps);
         // Creating a link does not create its parent folders, so "Accounts" has to exist first.
         stdfs::create_directories(g.g.root() / "Accounts");
         stdfs::create_directory_symlink(outside, g.g.root() / "Accounts" / "123");
         g.store(bot_store({{"Accounts/123/dofus.json", record(R"({"fps":{"value":30}})")}}));
       },
       false, Kind::Failed, "Accounts/123/dofus.json : chemin hors du dossier des réglages de Dofus",
       [&](Game& g) {
         EXPECT_EQ(testing::bytes_of(g.dir.path() / "elsewhere" / "dofus.json"), fps) << "never written";
         EXPECT_TRUE(g.saved().files.contains("Accounts/123/dofus.json"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder, marker and registry for each row, so no case sees what an earlier one left.
    Game g;
    c.setup(g);
    // This row needs injected file operations and so runs on its own path, which ends with
    // `continue`. The name is compared as a std::string because comparing two char pointers would
    // compare addresses.
    if (c.name == std::string("one of two writes fails")) {
      // Fails the write of this one account file with "no space left"; the shared file in the same
      // restore is still written.
      const FailingGameFileOps ops("write", g.g.account("123"), std::make_error_code(std::errc::no_space_on_device));
      const auto out = restore_player_settings(g.paths, g.prefs, c.running, ops);
      EXPECT_EQ(out.kind, c.kind);
      std::string expected = c.error;
      // Replaces each "<root>" (6 characters) with the temporary folder, which is known only at
      // run time. The message can name the path twice, hence the loop; it ends when no placeholder
      // is left.
      for (auto at = expected.find("<root>"); at != std::string::npos; at = expected.find("<root>"))
        expected.replace(at, 6, g.g.root().string());
      // The cause is known here, so the whole text is compared. The system's message is taken from
      // the same error code because its wording depends on the platform.
      EXPECT_EQ(out.error, expected + std::make_error_code(std::errc::no_space_on_device).message());
      c.check(g);
      continue;
    }
    // Opened after setup(), so the lists below hold what was logged from the restore on.
    log::Capture logs;
    const auto out = restore_player_settings(g.paths, g.prefs, c.running);
    EXPECT_EQ(out.kind, c.kind) << out.error;
    std::string expected = c.error;
    for (auto at = expected.find("<root>"); at != std::string::npos; at = expected.find("<root>"))
      expected.replace(at, 6, g.g.root().string());
    if (c.kind == Kind::Failed) {
      // Only the start is compared, since some rows end with the system's own description of the
      // error.
      EXPECT_TRUE(out.error.starts_with(expected)) << out.error;
      bool logged = false;
      for (const auto& m : logs.messages(log::Level::Error))
        logged = logged || m == "❌ Restauration des paramètres du joueur incomplète : " + out.error;
      EXPECT_TRUE(logged);
    }
    if (c.kind == Kind::Restored) {
      // Counts files, not registry values: no file for the preferences row, and two for the other
      // restored row, one rewritten and one deleted.
      const auto count = std::string(c.name) == "only screen preferences" ? "0" : "2";
      EXPECT_EQ(logs.messages(log::Level::Info),
                (std::vector<std::string>{std::string("✅ Paramètres Dofus du joueur restaurés : ") + count + " fichier(s)"}));
    }
    c.check(g);
  }
}

// The marker holds both a file record and a screen preference, so there is work of each kind that
// the refusal has to leave undone.
TEST(Restore, WhileTheGameRunsNothingIsTouched) {
  Game g;
  g.g.put(g.g.shared(), R"({"fps":{"value":60}})");
  auto s = bot_store({{"Shared/dofus.json", record(R"({"fps":{"value":30}})")}});
  s.screenPrefs = std::map<std::string, std::optional<std::int64_t>>{{"Screenmanager Resolution Width", 1280}};
  g.store(s);
  // Read after store(), so any rewrite by the restore would show against it.
  const auto before = g.marker_bytes();
  log::Capture logs;
  const auto out = restore_player_settings(g.paths, g.prefs, true);
  EXPECT_EQ(out.kind, Kind::DofusRunning);
  EXPECT_EQ(g.marker_bytes(), before) << "the marker stays byte for byte";
  EXPECT_TRUE(g.prefs.written.empty());
  EXPECT_EQ(logs.messages(log::Level::Warn), (std::vector<std::string>{"⚠️ Restauration refusée : Dofus est ouvert"}));
  // The answer's `error` is null although the restore was refused: the refusal is told by
  // `outcome` alone.
  EXPECT_EQ(restore_answer_json(out).dump(), R"({"outcome":"dofusRunning","error":null})");
}

// A missing marker gives Nothing. A marker that exists but cannot be resolved must not be taken
// for that, or the user would be told there is nothing to restore while records may still be
// there.
TEST(Restore, AMarkerThatCannotBeExaminedIsAFailureNotAbsence) {
  Game g;
  g.g.damage(g.g.marker(), test::Damage::SymlinkLoop);
  log::Capture logs;
  const auto out = restore_player_settings(g.paths, g.prefs, false);
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_TRUE(out.error.starts_with("profil du joueur illisible : ")) << out.error;
  EXPECT_EQ(logs.messages(log::Level::Error), (std::vector<std::string>{"❌ Restauration impossible : " + out.error}));
  // is_symlink looks at the link itself and does not follow it, so it works on a loop. A marker
  // written anew as a regular file would fail this check.
  EXPECT_TRUE(stdfs::is_symlink(g.g.marker())) << "nothing written";
}

TEST(Restore, TheLockedRestoreSetsClosingFirstAndCountsTheGameAfter) {
  Game g;
  test::GameProcessLock only_ours;
  test::GameHost running("stubborn");  // a real client of this user
  // The real process table, so that the client started above is found the way a running game would
  // be.
  const auto& table = platform::system_processes();
  g.g.put(g.g.shared(), R"({"fps":{"value":60}})");
  g.store(bot_store({{"Shared/dofus.json", record(R"({"fps":{"value":30}})")}}));
  const auto before = g.marker_bytes();
  DofusWriterState state;
  {
    // The locked restore takes its folder from the environment instead of a parameter. The inner
    // block ends this setting before the part below, which needs it unset.
    test::ScopedEnv root("PM_DOFUS_SETTINGS_ROOT", g.g.root().string());
    EXPECT_EQ(locked_restore_player_settings(state, g.prefs, table).kind, Kind::DofusRunning);
    // The flag stays set even though the restore was refused. Setting it before looking for the
    // game closes the gap in which another writer could start between the look and the restore.
    EXPECT_TRUE(state.closing.load());
    EXPECT_EQ(g.marker_bytes(), before);
    // The same state object is passed on, so this write meets the flag left by the restore and is
    // refused with the closing message.
    const auto refused = locked_write_bindings(state, {{"Menu/openInventory", {"KeyI", {}, "I"}}}, false);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(*refused.error, "écriture refusée : Pellmora se ferme");
  }
  // A new state, because the flag of the first one is already set and would prove nothing here.
  DofusWriterState no_root;
  // With the explicit root, XDG_CONFIG_HOME and HOME all unset no settings folder can be derived.
  // The game host is still in scope, yet the outcome is Nothing and not DofusRunning: without a
  // folder there is nothing to protect.
  test::ScopedEnv none("PM_DOFUS_SETTINGS_ROOT", nullptr);
  test::ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
  test::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(locked_restore_player_settings(no_root, g.prefs, table).kind, Kind::Nothing);
  EXPECT_TRUE(no_root.closing.load()) << "set even when there is nothing to restore";
}

// The fixture's player values all differ from the recommended ones.
void player_fixture(test::GameFolder& g) {
  g.version("3.1.2");
  g.put(g.shared(), R"({"fps":{"value":24},"lastAccountId":{"value":555},"login":{"value":"me"},"mine":{"value":1}})");
  g.put(g.shared("preset.json"), R"({"savedPresets":{"value":[{"presetName":"Mine","uid":0}]}})");
  // Two accounts, neither with a preset.json, so that file can only come from the application and
  // has to be gone after the restore.
  for (const char* id : {"111", "222"})
    g.put(g.account(id), R"({"zaapSelectionData":{"value":{"favoriteZaapMapIds":[42],"showUnknownZaap":true}},"foldedChat":{"value":true}})");
}

TEST(Restore, RoundTripThroughTheCommandConsole) {
  // The application's data and the game folder lie in separate temporary folders, so the scan of
  // the game folder at the end sees no application data.
  test::TempDir data, dir;
  test::GameFolder g(dir.path() / "RELEASE");
  player_fixture(g);
  std::map<stdfs::path, std::string> before;
  for (const auto& p : {g.shared(), g.shared("preset.json"), g.account("111"), g.account("222")}) before[p] = testing::bytes_of(p);
  // Each call starts a new process, so what one command knows of an earlier one has to come from
  // disk, above all from the marker. The lambda returns a value, so it uses EXPECT; ASSERT would
  // not compile in it.
  auto invoke = [&](const std::string& command, const std::string& args = "{}") {
    auto out = test::run_binary("pellmora-invoke", {"--data-root", data.path().string(), command, args},
                                {{"PM_DOFUS_SETTINGS_ROOT", g.root().string()}});
    EXPECT_EQ(out.status.code(), 0) << out.err;
    return out.out;
  };
  test::GameProcessLock no_game;  // the restore refuses while a game client runs
  invoke("write_dofus_bindings", R"({"bindings":{"Menu/openInventory":{"code":"KeyI","modifiers":["ctrl"],"displayKey":"I"}}})");
  invoke("apply_recommended_settings");
  invoke("apply_recommended_interface");
  // Makes sure that the commands really changed the file. Without this the restore could do
  // nothing and the comparisons below would still pass.
  ASSERT_NE(testing::bytes_of(g.shared()), before[g.shared()]);
  ASSERT_TRUE(stdfs::exists(g.account("111", "preset.json"))) << "the interface creates the account presets";

  EXPECT_EQ(invoke("restore_player_dofus_settings"), R"({"outcome":"restored","error":null})" "\n");
  for (const auto& [path, bytes] : before) {
    // Parsed values are compared, not bytes: the restore writes its own layout, and removing a key
    // can move another member.
    const Value now = json::parse(testing::bytes_of(path)), old = json::parse(bytes);
    for (auto& [key, value] : old.items()) {
      if (key == "zaapSelectionData") {  // only the application's options go back; others may stay
        EXPECT_EQ(now[key]["value"]["showUnknownZaap"], true) << path;
        EXPECT_EQ(now[key]["value"]["favoriteZaapMapIds"], Value::parse("[42]")) << path;
        continue;
      }
      EXPECT_EQ(now[key], value) << path << " " << key;
    }
    // The other direction: the loop above finds lost or changed values, this one finds keys that
    // the application added and the restore left behind.
    for (auto& [key, value] : now.items()) EXPECT_TRUE(old.contains(key)) << path << ": " << key << " is not the player's";
  }
  EXPECT_FALSE(stdfs::exists(g.account("111", "preset.json"))) << "created by the application: deleted";
  const auto marker = read_profile_store(g.marker()).value();
  EXPECT_EQ(marker.onDisk, OnDisk::Player);
  EXPECT_TRUE(marker.playerValuesOnDisk);

  // Taken after the first restore and including the marker, to show that a second restore changes
  // none of these files.
  std::map<stdfs::path, std::string> after;
  for (const auto& e : stdfs::recursive_directory_iterator(g.root()))
    if (e.is_regular_file()) after[e.path()] = testing::bytes_of(e.path());
  // The marker now says that the player's settings are on disk and holds no work, so the answer is
  // "nothing" instead of a second "restored".
  EXPECT_EQ(invoke("restore_player_dofus_settings"), R"({"outcome":"nothing","error":null})" "\n");
  for (const auto& [path, bytes] : after) EXPECT_EQ(testing::bytes_of(path), bytes) << path << " unchanged";
}

}  // namespace
}  // namespace pm::dofus
