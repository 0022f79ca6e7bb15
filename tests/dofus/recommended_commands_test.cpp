// The recommended settings and interface through the command console on a game folder with two
// accounts, and the writer of recommended items.
#include <gtest/gtest.h>

#include "app/support_binaries.hpp"
#include "core/json/parse.hpp"
#include "core/time/clock.hpp"
#include "dofus/managed_write.hpp"
#include "dofus/profile_store.hpp"
#include "game_file_helpers.hpp"
#include "dofus/recommended_status.hpp"
#include "dofus/screen_prefs.hpp"
#include "platform/registry.hpp"
#include "support/fixtures/game_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;
using json::Value;

// A data root for the console and a game folder beside it. The paths are built from game in their
// initialisers, so game must stay declared before them.
struct TwoAccounts {
  test::TempDir data, game;
  stdfs::path shared = game.path() / "Shared" / "dofus.json";
  stdfs::path shared_preset = game.path() / "Shared" / "preset.json";
  stdfs::path acc1 = game.path() / "Accounts" / "111" / "dofus.json";
  stdfs::path acc2 = game.path() / "Accounts" / "222" / "dofus.json";
  stdfs::path marker = game.path() / kProfileMarkerName;
  explicit TwoAccounts(bool accounts = true) {
    put(game.path() / "version", "3.1");
    // fps starts at 30 so that the recommended 60 is a visible change. The account id and the
    // login are the player's own and must come through untouched.
    put(shared, R"({"fps":{"value":30},"lastAccountId":{"value":987654},"login":{"value":"player"}})");
    put(shared_preset, R"({"savedPresets":{"value":[{"presetName":"Mine","uid":0}]}})");
    if (accounts) {
      // The first account holds a setting of which one part is to change and one to stay; the
      // second is an empty object that the commands must fill in.
      put(acc1, R"({"zaapSelectionData":{"value":{"favoriteZaapMapIds":[42],"showUnknownZaap":true}}})");
      put(acc2, "{}");
    }
  }
  // Each call is a process of its own, so nothing but the files under the two folders carries over
  // from one command to the next. A command that fails still exits with 0 and reports the failure
  // in its answer, as the tests of missing settings rely on.
  proc::Output invoke(const std::string& command, const std::string& args = "{}") const {
    auto out = test::run_binary("pellmora-invoke", {"--data-root", data.path().string(), command, args},
                                {{"PM_DOFUS_SETTINGS_ROOT", game.path().string()}});
    EXPECT_EQ(out.status.code(), 0) << out.err;
    return out;
  }
};

// The answer with "dofusRunning" set aside: tests running beside this one may start a fake game
// process, and the flag reads the machine's real process table (its own tests use fake tables).
std::string ignoring_running(const std::string& answer) {
  // The flag is overwritten rather than removed, so the text can be compared whole with
  // write_result, which holds false as well.
  Value out = Value::parse(answer);
  out["dofusRunning"] = false;
  return out.dump() + "\n";
}

// Builds the full answer expected from a write command. It is compared as text, so the files must
// be given in the order the command writes them.
std::string write_result(const std::vector<stdfs::path>& files, const char* error = nullptr) {
  Value out = Value::parse(R"({"success":true,"modifiedFiles":[],"dofusRunning":false,"error":null,)"
                           R"("repairedFiles":[],"repairBlocked":null})");
  for (const auto& f : files) out["modifiedFiles"].push_back(f.string());
  if (error) {
    out["success"] = false;
    out["error"] = error;
  }
  return out.dump() + "\n";
}

constexpr const char* kStatus = "check_recommended_status";

TEST(RecommendedCommands, SettingsThenInterfaceOnTwoAccountsThroughTheConsole) {
  TwoAccounts g;
  // Nothing is applied yet, but bindingsApplied is already true: without expectedBindings in the
  // arguments there is nothing to compare.
  EXPECT_EQ(g.invoke(kStatus).out, R"({"settingsApplied":false,"interfaceApplied":false,"bindingsApplied":true})" "\n");

  EXPECT_EQ(ignoring_running(g.invoke("apply_recommended_settings").out), write_result({g.shared, g.acc1, g.acc2}));
  const Value shared = json::parse(bytes_of(g.shared));
  EXPECT_EQ(shared["fps"]["value"], 60);
  EXPECT_EQ(shared["lastAccountId"]["value"], 987654) << "the player's own account stays, nothing written over it";
  EXPECT_EQ(shared["login"]["value"], "player");
  const Value acc1 = json::parse(bytes_of(g.acc1));
  // The two parts sit in the same setting: showUnknownZaap is changed inside the object and the
  // favourites next to it stay, so the value is merged, not replaced.
  EXPECT_EQ(acc1["zaapSelectionData"]["value"]["favoriteZaapMapIds"], Value::parse("[42]"));
  EXPECT_EQ(acc1["zaapSelectionData"]["value"]["showUnknownZaap"], false);
  const Value marker = json::parse(bytes_of(g.marker));
  EXPECT_EQ(marker["onDisk"], "bot");
  // No registry value was stored under this data root, so all four preferences are recorded as
  // null, which keeps "looked up and absent" apart from "not recorded".
  EXPECT_EQ(marker["screenPrefs"],
            Value::parse(R"({"Screenmanager Fullscreen mode":null,"Screenmanager Resolution Height":null,)"
                         R"("Screenmanager Resolution Use Native":null,"Screenmanager Resolution Width":null})"));
  // The player's 30 is kept in the marker while the file itself now says 60.
  EXPECT_EQ(marker["files"]["Shared/dofus.json"]["player"]["fps"], Value::parse(R"({"value":30})"));
  EXPECT_EQ(g.invoke(kStatus).out, R"({"settingsApplied":true,"interfaceApplied":false,"bindingsApplied":true})" "\n");

  // Neither account has a preset file so far; the interface command creates both, which the list
  // of modified files below confirms.
  const auto p1 = g.game.path() / "Accounts" / "111" / "preset.json";
  const auto p2 = g.game.path() / "Accounts" / "222" / "preset.json";
  // The interface also needs settings in the accounts' dofus.json, so those files are listed
  // again, ahead of the presets.
  EXPECT_EQ(ignoring_running(g.invoke("apply_recommended_interface").out), write_result({g.acc1, g.acc2, p1, p2, g.shared_preset}));
  const Value saved = json::parse(bytes_of(g.shared_preset))["savedPresets"]["value"];
  ASSERT_TRUE(saved.is_array());
  std::vector<std::string> names;
  for (const auto& p : saved) names.push_back(p["presetName"].get<std::string>());
  // The recommended presets go in front and the player's own one follows.
  EXPECT_EQ(names, (std::vector<std::string>{"Farm", "Combat", "Mine"})) << "the player's preset is kept";

  const std::string bindings = R"({"expectedBindings":{"Bot/go":{"code":"KeyB","modifiers":["ctrl"],"displayKey":"b"}}})";
  EXPECT_EQ(g.invoke(kStatus, bindings).out,
            R"({"settingsApplied":true,"interfaceApplied":true,"bindingsApplied":false})" "\n");
  // Written with the displayKey "x" while the check expects "b". The check still passes below, so
  // the code and the modifiers decide and the displayed letter does not count.
  ASSERT_NE(g.invoke("write_dofus_bindings", R"({"bindings":{"Bot/go":{"code":"KeyB","modifiers":["ctrl"],"displayKey":"x"}}})")
                .out.find(R"("success":true)"),
            std::string::npos);
  EXPECT_EQ(g.invoke(kStatus, bindings).out,
            R"({"settingsApplied":true,"interfaceApplied":true,"bindingsApplied":true})" "\n");

  // A second run in the same recording period reads no screen preference and changes nothing
  // the player had.
  const std::string marker_bytes = bytes_of(g.marker);
  // The files are written and listed again, yet the recorded values must not change: fps is 60 by
  // now, and recording it afresh would lose the player's 30.
  EXPECT_EQ(ignoring_running(g.invoke("apply_recommended_settings").out), write_result({g.shared, g.acc1, g.acc2}));
  EXPECT_EQ(json::parse(bytes_of(g.marker))["files"], json::parse(marker_bytes)["files"]);

  // One panel moved in one account's preset: the interface is no longer in place.
  Value preset = json::parse(bytes_of(p2));
  // Moving the second panel in account 222 alone is enough: the status needs every account in
  // place, and the other two flags are not affected.
  preset["currentPreset"]["value"]["uiPositionData"][1]["Item2"]["x"] = 50.0;
  put(p2, preset.dump());
  EXPECT_EQ(g.invoke(kStatus).out, R"({"settingsApplied":true,"interfaceApplied":false,"bindingsApplied":true})" "\n");
}

TEST(RecommendedCommands, TheScreenPreferencesAreRecordedOncePerRecordingPeriod) {
  TwoAccounts g;
  // Opened on the same data root that invoke passes to the console, so a value set here is what
  // the command reads.
  auto registry = platform::RegistryStore::under(g.data.path());
  const auto dword = [](std::uint32_t v) {
    // A DWORD is stored as four bytes, lowest first: 1920 is 0x780, which gives 80 07 00 00.
    return platform::RegistryValue{std::string(platform::kRegDword),
                                   std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24)}};
  };
  // The registry uses a value name derived from the preference's name, whereas the marker records
  // it under the plain name.
  const auto width = unity_pref_value_name("Screenmanager Resolution Width");
  ASSERT_TRUE(registry.set(kGameRegistryKey, width, dword(1920)).ok());
  ASSERT_NE(g.invoke("apply_recommended_settings").out.find(R"("success":true)"), std::string::npos);
  EXPECT_EQ(json::parse(bytes_of(g.marker))["screenPrefs"]["Screenmanager Resolution Width"], 1920);
  // Changed by the bot's session: the second run in the same period reads nothing.
  ASSERT_TRUE(registry.set(kGameRegistryKey, width, dword(800)).ok());
  ASSERT_NE(g.invoke("apply_recommended_settings").out.find(R"("success":true)"), std::string::npos);
  // The registry now says 800, but the marker keeps the 1920 of the first run; otherwise the
  // player's own width would be lost.
  EXPECT_EQ(json::parse(bytes_of(g.marker))["screenPrefs"]["Screenmanager Resolution Width"], 1920);
}

TEST(RecommendedCommands, NothingToModifyIsAnError) {
  const char* missing = "Réglages de Dofus introuvables : ouvrez Dofus une fois puis fermez-le pour les créer.";
  TwoAccounts g(false);
  // Without accounts and without Shared/preset.json the interface has no target left.
  // Shared/dofus.json still exists but is not one of its files.
  stdfs::remove(g.shared_preset);
  EXPECT_EQ(ignoring_running(g.invoke("apply_recommended_interface").out), write_result({}, missing));
  // Having no file to check counts as not applied, rather than as true because no file disagrees.
  EXPECT_EQ(g.invoke(kStatus).out, R"({"settingsApplied":false,"interfaceApplied":false,"bindingsApplied":true})" "\n");
  // Without the settings folder at all.
  test::TempDir data;
  // Points the game root at a folder that does not exist; the answer is the same message as for a
  // folder without targets.
  const auto out = test::run_binary("pellmora-invoke", {"--data-root", data.path().string(), "apply_recommended_settings", "{}"},
                                    {{"PM_DOFUS_SETTINGS_ROOT", (data.path() / "absent").string()}});
  EXPECT_EQ(ignoring_running(out.out), write_result({}, missing));
}

TEST(ManagedApplyItems, OneFailedFileNeitherStopsTheOthersNorHidesTheirWrites) {
  TwoAccounts g;
  const auto paths = dofus_paths_from_root(g.game.path());
  const auto before = bytes_of(g.acc1);
  // Only writes to the first account fail. It comes between the other two targets, so a loop that
  // stopped at the first error would leave the second account out.
  FailingGameFileOps fail_acc1("write", g.acc1, std::make_error_code(std::errc::no_space_on_device));
  WriterEnv env;
  // env holds a plain pointer, so fail_acc1 has to outlive the call that uses it.
  env.ops = &fail_acc1;
  const auto outcome = managed_apply_items(paths, recommended_settings_items(), false, false, env);
  EXPECT_EQ(outcome.modified_files, (std::vector<std::string>{g.shared.string(), g.acc2.string()}));
  ASSERT_TRUE(outcome.error);
  // The error names the file that failed and not the ones that worked, while modified_files above
  // lists the successes of the same call.
  EXPECT_NE(outcome.error->find(g.acc1.string()), std::string::npos);
  EXPECT_EQ(outcome.error->find(g.acc2.string()), std::string::npos);
  EXPECT_EQ(bytes_of(g.acc1), before);
  // A write time is noted only for a file that was really written; the failed one has none.
  EXPECT_TRUE(own_write_time(g.acc2));
  EXPECT_FALSE(own_write_time(g.acc1));

  // Closing: refused at once, nothing touched.
  const auto marker = bytes_of(g.marker);
  // The first flag says that the application is closing. It is checked before any work, so even
  // the marker keeps its bytes.
  const auto closing = managed_apply_items(paths, recommended_interface_items(), true, false);
  EXPECT_EQ(closing.error, "écriture refusée : Pellmora se ferme");
  EXPECT_TRUE(closing.modified_files.empty());
  EXPECT_EQ(bytes_of(g.marker), marker);
}

TEST(ManagedApplyItems, TargetsOfEachKindAndASetAsideSharedFile) {
  TwoAccounts g;
  const auto paths = dofus_paths_from_root(g.game.path());
  const auto p1 = g.game.path() / "Accounts" / "111" / "preset.json";
  // Neither account has a preset.json yet. With the shared one present each account is a target
  // all the same, hence two.
  EXPECT_EQ(targets_of_kind(GameFileKind::AccountPreset, paths).size(), 2u) << "created beside a Shared/preset.json";
  stdfs::remove(g.shared_preset);
  EXPECT_TRUE(targets_of_kind(GameFileKind::AccountPreset, paths).empty());
  // Without the shared preset only files that already exist count: none before this line, one
  // after it.
  put(p1, "{}");
  EXPECT_EQ(targets_of_kind(GameFileKind::AccountPreset, paths), std::vector<stdfs::path>{p1});
  EXPECT_TRUE(targets_of_kind(GameFileKind::SharedPreset, paths).empty());
  EXPECT_EQ(targets_of_kind(GameFileKind::SharedDofus, paths), std::vector<stdfs::path>{g.shared});

  // The shared file set aside and not yet recreated by the game: that item is skipped, the
  // accounts are still written.
  stdfs::rename(g.shared, side(g.shared, ".pellmora-corrupt"));
  // The settings are missing but their set-aside copy lies next to them, which means the game has
  // yet to make the file again. The write reports that and must not create the file itself.
  const auto outcome = managed_apply_items(paths, recommended_settings_items(), false, false);
  EXPECT_EQ(outcome.error, "fichier de réglages à recréer par Dofus");
  EXPECT_EQ(outcome.repair_blocked, RepairBlocked::MustRecreate);
  EXPECT_EQ(outcome.modified_files, (std::vector<std::string>{g.acc1.string(), g.acc2.string()}));
  EXPECT_FALSE(stdfs::exists(g.shared));
}

TEST(CheckRecommendedStatus, ADamagedAccountFileIsNotRecommendedWhateverTheDamage) {
  test::TempDir dir;
  test::GameFolder folder(dir.path());
  folder.version("3.1").put(folder.shared(), "{}").put(folder.shared("preset.json"), "{}");
  folder.put(folder.account("1"), "{}").put(folder.account("2"), "{}");
  // check_recommended_status takes no paths and finds the folder through this variable, whereas
  // managed_apply_items is handed its paths.
  test::ScopedEnv root("PM_DOFUS_SETTINGS_ROOT", dir.path().string());
  const auto paths = dofus_paths_from_root(dir.path());
  // Settings and interface items go through one call, so both flags start out true and a later
  // false can only come from the damage.
  std::vector<RecommendedItem> all = recommended_settings_items();
  for (const auto& item : recommended_interface_items()) all.push_back(item);
  ASSERT_FALSE(managed_apply_items(paths, all, false, false).error);
  const auto status = check_recommended_status(std::nullopt);
  ASSERT_TRUE(status.settingsApplied && status.interfaceApplied);

  const std::string good_settings = bytes_of(folder.account("2"));
  const std::string good_preset = bytes_of(folder.account("2", "preset.json"));
  using test::Damage;
  // The empty object belongs here too: it parses without error but lacks the recommended values.
  for (auto damage : {Damage::BadJson, Damage::Bom, Damage::NotUtf8, Damage::RootArray, Damage::EmptyObject,
                      Damage::Folder, Damage::SymlinkLoop}) {
    SCOPED_TRACE(static_cast<int>(damage));
    folder.damage(folder.account("2"), damage);
    // A folder or a link loop in place of dofus.json is no account folder: the other account
    // alone is checked. Any other damage fails the check.
    const bool not_an_account = damage == Damage::Folder || damage == Damage::SymlinkLoop;
    EXPECT_EQ(check_recommended_status(std::nullopt).settingsApplied, not_an_account);
    // First puts an ordinary file back in place of a folder or a link loop, since the good bytes
    // could not be written over either of those.
    folder.damage(folder.account("2"), Damage::EmptyObject).put(folder.account("2"), good_settings);
    folder.damage(folder.account("2", "preset.json"), damage);
    // For a preset even a folder or a link loop fails the check: the healthy dofus.json beside it
    // still makes this an account, so its preset is required.
    EXPECT_FALSE(check_recommended_status(std::nullopt).interfaceApplied) << "preset";
    folder.damage(folder.account("2", "preset.json"), Damage::EmptyObject).put(folder.account("2", "preset.json"), good_preset);
  }
  // Shows that the last round put everything back, so no false above came from a leftover of an
  // earlier damage.
  EXPECT_TRUE(check_recommended_status(std::nullopt).interfaceApplied);
}

}  // namespace
}  // namespace pm::dofus
