// Configuration snapshots of the game's files: the account found from the client's arguments,
// the files' states, the bindings and settings against the recommended ones, the summary line,
// the kept four and the expected bindings the files do not hold.
#include "dofus/config_photo.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "dofus/bindings.hpp"
#include "dofus/config_photos.hpp"
#include "dofus/profile_store.hpp"
#include "dofus/snapshots.hpp"
#include "support/fixtures/game_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using json::Value;

// The flag is matched in any case, with one or two dashes, and its value is either after "=" or
// the next argument. The account is the run of digits in a file name of the exact form
// dofus.<digits>.log.
TEST(ConfigPhoto, TheAccountOfTheLogFileArgument) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> account;
  };
  // Row 1 cuts the folder at the backslash and row 2 at the slash, leaving dofus.123.log and
  // dofus.42.log. In row 4 the capital D of Dofus.123.log does not match, and the well-formed
  // second flag is not tried, so the answer is none and not "5".
  const Case cases[] = {
      {{"Dofus.exe", "-logFile", "C:\\x\\dofus.123.log"}, "123"},
      {{"Dofus.exe", "--LOGFILE=C:/x/dofus.42.log"}, "42"},
      {{"-logfile=dofus.7.log"}, "7"},
      {{"-logfile=C:\\x\\Dofus.123.log", "-logfile=dofus.5.log"}, std::nullopt},  // the first one decides
      {{"-logfile=dofus.log"}, std::nullopt},
      {{"-logfile=dofus.12a.log"}, std::nullopt},
      {{"-logfile="}, std::nullopt},
      {{"logfile=C:\\x\\dofus.1.log", "-logfile", "dofus.9.log"}, "9"},  // no leading "-": skipped
      {{"-logfile"}, std::nullopt},  // the last argument ends the walk
      {{"-log", "dofus.1.log"}, std::nullopt},
  };
  // The last argument labels a failure, so no row may have an empty list: back() on an empty
  // vector is undefined.
  for (const auto& c : cases) EXPECT_EQ(log_file_account(c.args), c.account) << c.args.back();
}

TEST(ConfigPhoto, PseudonymsAreStableWithinARunAndHideTheAccount) {
  // The salt changes from run to run, so no literal pseudonym can be expected here. What can be
  // checked is the shape, that the same account gives the same text again, and that a neighbouring
  // account gives another.
  const auto a = account_pseudonym("123");
  ASSERT_TRUE(a);
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{8}"))) << *a;
  EXPECT_EQ(account_pseudonym("123"), a);
  EXPECT_NE(account_pseudonym("124"), a);
}

// Builds a Shared/dofus.json that meets the recommendations, by merging both patches and keeping
// the part for that file. A photo of a folder holding it and its account counterpart has no key or
// setting off.
Value recommended_shared() {
  return merged_patch_of_kind({{&shared_settings_patch, GameFileKind::SharedDofus}, {&account_settings_patch, GameFileKind::AccountDofus}},
                              GameFileKind::SharedDofus);
}

// A settings root in the usual place under the publisher's folder, with a second game folder.
struct PhotoGame {
  // Declared first because the folder and the paths below are built from it, and members are
  // initialised in the order they are declared.
  test::TempDir dir;
  test::GameFolder g{dir.path() / "unity3d" / "Ankama" / "Dofus" / "RELEASE"};
  DofusPaths paths = dofus_paths_from_root(g.root());
  PhotoGame() {
    g.version("3.1");
    // This folder sits as deep under the publisher's as Dofus/RELEASE and counts as another
    // settings folder. Other/X below has Accounts too and is not counted, so an Accounts folder
    // under the publisher's is not enough.
    stdfs::create_directories(dir.path() / "unity3d" / "Ankama" / "DofusBeta" / "BETA" / "Accounts");
    g.put(dir.path() / "unity3d" / "Ankama" / "DofusBeta" / "BETA" / "Shared" / "dofus.json", "{}");
    stdfs::create_directories(dir.path() / "unity3d" / "Ankama" / "Other" / "X" / "Accounts");  // not a game folder
  }
  // Pid, install kind and time are fixed so that the tests can compare them exactly. The default
  // arguments name no log file, which leaves the account to be found from the folders. The time of
  // the photo is in milliseconds, the game's start in whole seconds.
  DofusConfigPhoto take(std::vector<std::string> args = {"Dofus.exe"}, std::optional<std::uint64_t> started = std::nullopt) {
    return build_config_photo(paths, 4242, "launcher", GameProcessFacts{std::move(args), started}, 1'700'000'000'123);
  }
};

TEST(ConfigPhoto, OneAccountRecommendedFilesAndTheirFacts) {
  // Long enough that neither the 8-digit pseudonym (salted at random) nor a time can hold it by chance.
  const std::string id = "918273645";
  PhotoGame p;
  Value shared = recommended_shared();
  // Added on top of the recommended content: it must show up as a first-run fact without counting
  // as a setting that is off.
  shared["isFirstConnection"] = Value{{"value", false}};
  p.g.put(p.g.shared(), shared.dump());
  Value account = merged_patch_of_kind(
      {{&shared_settings_patch, GameFileKind::SharedDofus}, {&account_settings_patch, GameFileKind::AccountDofus}},
      GameFileKind::AccountDofus);
  // update() adds or replaces whole top-level entries and leaves the recommended ones in place.
  // The two arrays are reported by their length: [1,2,3] gives 3 buttons placed and [1,2] gives 2
  // experience steps.
  account.update(json::parse(R"({"foldedChat":{"value":true},"widgetsSettings":{"value":2.0},"bigMenuButton":{"value":1},
    "bannerMenuButtonPosition":{"value":[1,2,3]},"firstTimeUserExperience":{"value":[1,2]}})"));
  p.g.put(p.g.account(id), account.dump());
  // The preset's name comes from currentPreset and the fight's from currentFightPreset. The menu's
  // place is the entry whose Item1 is BannerMenu: Item2 holds the position, Item3 and Item4 become
  // the two anchors.
  p.g.put(p.g.account(id, "preset.json"), R"({"fightPresetId":{"value":-3},
    "currentFightPreset":{"value":{"presetName":"Combat"}},
    "currentPreset":{"value":{"presetName":"Farm","uiPositionData":[
      {"Item1":"BannerMenu","Item2":{"x":10,"y":20.5},"Item3":true,"Item4":false}]}}})");
  p.g.put(p.g.backup("a", "3.1", "Shared/dofus.json"), "{}");
  ProfileStore marker;
  marker.onDisk = OnDisk::Bot;
  ASSERT_TRUE(save_profile_store(marker, p.g.marker()).ok());

  const auto photo = p.take();
  const Value j = json::write(photo);
  EXPECT_EQ(j["takenAt"], 1'700'000'000'123u);
  EXPECT_EQ(j["pid"], 4242);
  EXPECT_EQ(j["install"], "launcher");
  EXPECT_EQ(j["account"]["identifiedBy"], "only_account");
  // The expected value is computed in this same process, since another run would salt it
  // differently.
  EXPECT_EQ(j["account"]["reference"], *account_pseudonym(id));
  EXPECT_EQ(j["account"]["accountsOnPc"], 1);
  std::vector<std::string> labels;
  for (const auto& f : photo.files) labels.push_back(f.file + " " + f.state);
  // The order is fixed, and a missing file still gets its line. The account's folder is written as
  // "*", so the labels do not carry its id.
  EXPECT_EQ(labels, (std::vector<std::string>{"Shared/dofus.json ok", "Shared/preset.json absent",
                                              "Accounts/*/dofus.json ok", "Accounts/*/preset.json ok"}));
  EXPECT_TRUE(j.dump().find(id) == std::string::npos) << "the account id never enters a snapshot";
  ASSERT_EQ(photo.keys.size(), 18u);
  EXPECT_EQ(photo.keys[0].action, "Option/highlightInteractiveElements");
  EXPECT_EQ(photo.keys[9].action, "Chat/focusChat");
  EXPECT_TRUE(photo.keysOff.empty());
  EXPECT_EQ(photo.keysAtDefault, 0u);
  EXPECT_TRUE(photo.settingsOff.empty()) << Value(photo.settingsOff).dump();
  EXPECT_EQ(j["preset"]["name"], "Farm");
  EXPECT_EQ(j["preset"]["fightName"], "Combat");
  EXPECT_EQ(j["preset"]["fightPresetId"], -3);
  EXPECT_EQ(j["foldedChat"], true);
  EXPECT_EQ(j["profileOnDisk"], "bot");
  EXPECT_TRUE(j["gameSavedAt"].is_number());
  EXPECT_EQ(j["folders"]["accountDirs"], 1);
  EXPECT_EQ(j["folders"]["otherSettingsDirs"], 1) << "DofusBeta/BETA; not RELEASE itself, not Other/X";
  EXPECT_TRUE(j["folders"]["otherWrittenAt"].is_number()) << "the other folder's Shared/dofus.json";
  // The text is compared rather than the values, so the 2.0 of the file must come out as 2 while
  // 20.5 keeps its fraction.
  EXPECT_EQ(j["menu"].dump(),
            R"({"widgetsSettings":2,"bigMenuButton":1,"buttonsPlaced":3,"place":{"x":10,"y":20.5,"anchors":[true,false]}})");
  EXPECT_EQ(j["firstRun"].dump(), R"({"firstConnection":false,"experienceSteps":2})");
  // Every member is there, in order, with the command's addition after them.
  std::vector<std::string> keys;
  // The order of the members is part of what is checked, so adding or moving one means changing
  // this list. gameStartedAt is in it although no start time was given: a member without a value
  // is written, not left out.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"takenAt", "pid", "gameStartedAt", "account", "files", "keys", "keysOff",
                                            "keysAtDefault", "interfaceOff", "settingsOff", "settingsOffCount", "preset",
                                            "foldedChat", "install", "profileOnDisk", "gameSavedAt", "folders", "menu",
                                            "firstRun"}));
}

TEST(ConfigPhoto, MissingAndPartialFiles) {
  {
    PhotoGame p;  // Shared/dofus.json missing, two accounts, no log file
    p.g.put(p.g.account("1"), "{}");
    p.g.put(p.g.account("2"), "{}");
    // dofus.x.log names no account, and with two folders none is picked by guess.
    const auto photo = p.take({"Dofus.exe", "-logfile=dofus.x.log"});
    EXPECT_EQ(photo.account.identifiedBy, std::nullopt);
    EXPECT_EQ(photo.account.reference, std::nullopt);
    EXPECT_EQ(photo.account.accountsOnPc, 2u);
    // Without an account only the two Shared files are listed.
    EXPECT_EQ(photo.files.size(), 2u);
    EXPECT_EQ(photo.files[0].state, "absent");
    // "unread" is not "default": the first means that the file could not be consulted, the second
    // that it was read and holds no override. From an unread file nothing is reported as off or at
    // its default.
    for (const auto& k : photo.keys) EXPECT_EQ(k.source, "unread") << k.action;
    EXPECT_TRUE(photo.keysOff.empty());
    EXPECT_EQ(photo.keysAtDefault, 0u);
    EXPECT_EQ(photo.firstRun.firstConnection, std::nullopt);
    EXPECT_EQ(photo.profileOnDisk, "none");
    EXPECT_EQ(photo.preset.name, std::nullopt);
  }
  {
    PhotoGame p;  // no bindingOverrides: everything at the game's default; settings off cut at 40
    p.g.put(p.g.shared(), R"({"fps":{"value":1}})");
    // Account 9 has a preset.json but no dofus.json, so the log file is enough to choose the
    // folder even when one of its files is missing. The BannerMenu entry lacks one anchor, which
    // drops the whole place instead of giving half of it.
    p.g.put(p.g.account("9", "preset.json"), R"({"fightPresetId":{"value":2.5},
      "currentPreset":{"value":{"uiPositionData":[{"Item1":"BannerMenu","Item2":{"x":1,"y":2},"Item4":true}]}}})");
    // A damaged marker is reported as "unreadable", where a missing one gives "none".
    p.g.damage(p.g.marker(), test::Damage::BadJson);
    const auto photo = p.take({"Dofus.exe", "-logFile", "C:\\logs\\dofus.9.log"});
    EXPECT_EQ(photo.account.identifiedBy, "logfile");
    EXPECT_EQ(photo.files[2].state, "absent") << "the named folder's file is missing";
    EXPECT_EQ(photo.files[3].state, "ok");
    for (const auto& k : photo.keys) EXPECT_EQ(k.source, "default") << k.action;
    // The expected number is worked out from the recommendation itself, so it follows when the
    // recommended bindings change. Navigation actions are left out of it; the comparison adds 0 or
    // 1 for each action.
    const auto recommended = decode_binding_overrides(recommended_shared()["bindingOverrides"]);
    std::size_t non_nav = 0;
    for (const auto& [action, paths] : recommended)
      non_nav += std::find(kNavBindingActions.begin(), kNavBindingActions.end(), action) == kNavBindingActions.end();
    EXPECT_EQ(photo.keysAtDefault, non_nav);
    // The count is the full total, while the list beside it stops at 40.
    EXPECT_GT(photo.settingsOffCount, 40u);
    EXPECT_EQ(photo.settingsOff.size(), 40u);
    EXPECT_EQ(photo.preset.fightPresetId, std::nullopt) << "2.5 is not an integer";
    EXPECT_EQ(photo.menu.place, std::nullopt) << "no Item3";
    EXPECT_EQ(photo.profileOnDisk, "unreadable");
  }
}

TEST(ConfigPhoto, FilesRewrittenAfterTheGameStarted) {
  PhotoGame p;
  p.g.put(p.g.shared(), "{}");
  p.g.put(p.g.shared("preset.json"), "{}");
  // The file's time is cut to whole seconds to be comparable with the game's start, which has no
  // finer unit.
  const auto at = [&](const stdfs::path& f) { return *whole_seconds(file_write_time(f)); };
  const auto shared_time = at(p.g.shared());
  struct Case {
    std::optional<std::uint64_t> started;
    bool late;
  };
  // With a file written at second T: a start at T is not late, because a tie within one second
  // does not count; a start at T-1 is late; an unknown start says nothing and gives false.
  for (const Case& c : {Case{shared_time, false}, Case{shared_time - 1, true}, Case{std::nullopt, false}}) {
    const auto photo = p.take({"Dofus.exe"}, c.started);
    EXPECT_EQ(photo.files[0].rewrittenAfterGameStart, c.late);
    EXPECT_EQ(photo.files[0].modifiedAt, shared_time);
    EXPECT_EQ(photo.files[0].appliedAt, std::nullopt) << "not rewritten by this run";
    EXPECT_EQ(photo.gameStartedAt, c.started);
  }
}

// Filled by hand, with one key for each source (file, unread, default, cleared), so that the
// summary and the navigation check can be tested without any file.
DofusConfigPhoto summary_photo() {
  DofusConfigPhoto photo;
  photo.pid = 31;
  photo.account.identifiedBy = "logfile";
  photo.keys = {{"Common/mapUp", "file", "ctrl+shift+KeyW"}, {"Common/mapDown", "unread", std::nullopt},
                {"Common/mapLeft", "default", std::nullopt}, {"Common/mapRight", "cleared", std::nullopt},
                {"Chat/focusChat", "file", "KeyT"}};
  photo.keysOff = {"a", "b"};
  // The list of settings stays empty while the count says 3: the summary has to print the count,
  // not the length of the list.
  photo.settingsOffCount = 3;
  photo.preset.name = "Farm";
  photo.menu.widgetsSettings = 1;
  photo.menu.bigMenuButton = 0;
  photo.install = "launcher";
  photo.files = {{"Shared/dofus.json", "ok", 1, std::nullopt, false}};
  return photo;
}

TEST(ConfigPhoto, TheSummaryLine) {
  auto photo = summary_photo();
  // "KeyT" is the chat's binding read from the file, and the 0 before "option(s)" comes from an
  // interface list left empty. In "1/0" the zero is a real value; a missing one is spelled out, as
  // the second summary shows.
  EXPECT_EQ(config_photo_summary(photo),
            "📸 Configuration Dofus du client 31 : compte logfile, chat KeyT, 2 touche(s) différente(s), 0 option(s) "
            "d'interface et 3 réglage(s) différents, affichage Farm, menu 1/0, installation launcher");
  photo.account.identifiedBy.reset();
  photo.preset.name.reset();
  photo.install.reset();
  photo.menu.bigMenuButton.reset();
  // A chat key without a binding prints its source instead, here "cleared".
  photo.keys.back() = {"Chat/focusChat", "cleared", std::nullopt};
  // The layout and rewritten-files parts appear only when there is something to say; the first
  // summary has neither. Of the three files below, the flags true, false, true put the first and
  // the third in the line.
  photo.preset.layoutOff = {"Chat", "Map"};
  photo.files = {{"Shared/dofus.json", "ok", 1, 1, true}, {"Shared/preset.json", "ok", 1, 1, false},
                 {"Accounts/*/dofus.json", "ok", 1, 1, true}};
  EXPECT_EQ(config_photo_summary(photo),
            "📸 Configuration Dofus du client 31 : compte non identifié, chat cleared, 2 touche(s) différente(s), 0 "
            "option(s) d'interface et 3 réglage(s) différents, affichage non lu, menu 1/sans valeur, installation non lue, "
            "disposition : 2 panneau(x) déplacé(s), réécrits après le démarrage : Shared/dofus.json, Accounts/*/dofus.json");
}

TEST(ConfigPhoto, NavigationKeysOffAndTheKeptFour) {
  clear_kept_config_photos();
  EXPECT_EQ(config_photos_json(std::nullopt).dump(), "[]");
  // Five photos for four places: pid 1 is dropped and 2 to 5 remain, oldest first.
  for (std::uint32_t pid = 1; pid <= 5; ++pid) {
    auto photo = summary_photo();
    photo.pid = pid;
    keep_config_photo(photo);
  }
  const auto kept = kept_config_photos();
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept.front().pid, 2u);
  EXPECT_EQ(kept.back().pid, 5u);

  // Without expected bindings navKeysOff is null, meaning not compared; with an empty map it is an
  // empty list, meaning compared with nothing off. It comes after the photo's own members.
  const Value none = config_photos_json(std::nullopt);
  ASSERT_EQ(none.size(), 4u);
  EXPECT_TRUE(none[0]["navKeysOff"].is_null());
  EXPECT_EQ(std::prev(none[0].end()).key(), "navKeysOff");
  EXPECT_EQ(config_photos_json(data::BindingMap{})[0]["navKeysOff"].dump(), "[]");

  // Against the hand-made keys: mapUp matches, since shift and ctrl may come in either order;
  // mapDown is unread and so not judged; mapLeft is at its default and mapRight cleared, so both
  // are off; the unknown action is not in the photo and is skipped.
  const data::BindingMap expected{{"Common/mapUp", {"KeyW", {"shift", "ctrl"}, "W"}},
                                  {"Common/mapDown", {"KeyS", {}, "S"}},
                                  {"Common/mapLeft", {"KeyA", {}, "A"}},
                                  {"Common/mapRight", {"KeyD", {}, "D"}},
                                  {"Menu/unknownAction", {"KeyX", {}, "X"}}};
  EXPECT_EQ(config_photos_json(expected)[3]["navKeysOff"].dump(), R"(["Common/mapLeft","Common/mapRight"])");
  // The same key without modifiers is another binding: the file holds ctrl+shift+KeyW, so mapUp is
  // now off.
  const data::BindingMap plain{{"Common/mapUp", {"KeyW", {}, "W"}}};
  EXPECT_EQ(config_photos_json(plain)[3]["navKeysOff"].dump(), R"(["Common/mapUp"])");
  clear_kept_config_photos();
}

TEST(ConfigPhoto, TakenForAClientAndLogged) {
  clear_kept_config_photos();
  test::TempDir dir;
  test::GameFolder g(dir.path() / "RELEASE");
  g.put(g.shared(), "{}");
  platform::FakeProcessTable table;
  // The log file names account 123, for which no folder exists; it still counts as identified by
  // the log file.
  table.put({77, 1, 0, "Dofus.exe", {"Dofus.exe", "-logFile", (dir.path() / "dofus.123.log").string()}, 0, 1'700'000'000});
  {
    // All three variables are emptied so that no settings root can be found. The block ends before
    // the real root is set, so these overrides do not reach the later calls.
    test::ScopedEnv missing("PM_DOFUS_SETTINGS_ROOT", "");
    test::ScopedEnv no_home("HOME", "");
    test::ScopedEnv no_config("XDG_CONFIG_HOME", "");
    take_dofus_config_photo(77, std::nullopt, table);
  }
  test::ScopedEnv root("PM_DOFUS_SETTINGS_ROOT", g.root().string());
  // Started after the call without a root, so the single message counted below belongs to the
  // second call.
  log::Capture logs;
  take_dofus_config_photo(77, "default", table);
  const auto kept = kept_config_photos();
  ASSERT_EQ(kept.size(), 1u) << "no settings root: no snapshot";
  EXPECT_EQ(kept[0].gameStartedAt, 1'700'000'000u);
  EXPECT_EQ(kept[0].account.identifiedBy, "logfile");
  ASSERT_EQ(logs.messages(log::Level::Info).size(), 1u);
  // Only the beginning is compared, because the rest depends on the recommended settings.
  EXPECT_TRUE(logs.messages(log::Level::Info)[0].starts_with("📸 Configuration Dofus du client 77 : compte logfile, chat "));

  // The level is shared by the whole process, so it is saved and put back for the tests that
  // follow.
  const auto level = log::max_level();
  log::set_max_level(log::Level::Warn);  // the summary is not even composed; the snapshot is kept
  take_dofus_config_photo(77, std::nullopt, table);
  log::set_max_level(level);
  EXPECT_EQ(kept_config_photos().size(), 2u);
  EXPECT_EQ(logs.messages(log::Level::Info).size(), 1u);
  clear_kept_config_photos();
}

}  // namespace
}  // namespace pm::dofus
