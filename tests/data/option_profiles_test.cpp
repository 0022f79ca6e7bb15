// Option profiles by scope: the merge rule, the scope defaults and the command bodies on a real
// settings folder.
#include "data/option_profiles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace pm::data {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

BotOptionsData profile(const char* json) { return json::read<BotOptionsData>(json::parse(json)); }
// The members that are set, compactly.
std::string set_fields(const BotOptionsData& p) {
  json::Value out = json::Value::object();
  const json::Value written = json::write(p);
  for (const auto& [k, v] : written.items())
    if (!v.is_null()) out[k] = v;
  return json::to_compact(out);
}

struct MergeCase {
  const char* name;
  const char* base;
  const char* overlay;
  const char* merged;  // the set fields of the result
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class Merge : public testing::TestWithParam<MergeCase> {};

TEST_P(Merge, LaysTheOverlayOnTheBase) {
  const auto& c = GetParam();
  EXPECT_EQ(set_fields(merge_bot_options(profile(c.base), profile(c.overlay))), c.merged);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Merge,
    testing::Values(
        MergeCase{"overlay_wins", R"({"loopMode":true,"loopCount":2})", R"({"loopCount":5})",
                  R"({"loopMode":true,"loopCount":5})"},
        MergeCase{"falsy_values_are_set", R"({"loopMode":true,"inventoryMode":"auto","loopCount":3})",
                  R"({"loopMode":false,"inventoryMode":"","loopCount":0})",
                  R"({"loopMode":false,"loopCount":0,"inventoryMode":""})"},
        MergeCase{"pause_block_moves_whole",
                  R"({"pauseInterval":3,"pauseDuration":10,"pauseDurationRange":[5,9],"pausesEnabled":true})",
                  R"({"pauseDuration":20})", R"({"pausesEnabled":true,"pauseDuration":20})"},
        MergeCase{"pause_block_kept_when_overlay_sets_none",
                  R"({"pauseInterval":3,"pauseRandomVariance":10,"pauseIntervalRange":[1,2]})", R"({"pauseDynamic":true})",
                  R"({"pauseInterval":3,"pauseRandomVariance":10,"pauseDynamic":true,"pauseIntervalRange":[1,2]})"},
        MergeCase{"pause_block_from_a_range", R"({"pauseInterval":3})", R"({"pauseIntervalRange":[]})",
                  R"({"pauseIntervalRange":[]})"},
        MergeCase{"combat_mode_drops_the_base_aggression", R"({"aggression":"fight","combatMode":"auto"})",
                  R"({"combatMode":"manual"})", R"({"combatMode":"manual"})"},
        MergeCase{"aggression_alone_keeps_the_base_combat_mode", R"({"aggression":"fight","combatMode":"auto"})",
                  R"({"aggression":"surrender"})", R"({"aggression":"surrender","combatMode":"auto"})"},
        MergeCase{"neither_keeps_both", R"({"aggression":"fight","combatMode":"auto"})", R"({"loopMode":true})",
                  R"({"loopMode":true,"aggression":"fight","combatMode":"auto"})"},
        MergeCase{"json_values_replace_whole", R"({"combat":{"a":1,"b":2},"sale":{"x":1}})", R"({"combat":{"c":3}})",
                  R"({"combat":{"c":3},"sale":{"x":1}})"},
        MergeCase{"empty_list_hides_the_base_list", R"({"disabledMapIds":["1","2"],"zaapTourOrder":[3]})",
                  R"({"disabledMapIds":[],"zaapTourOrder":[1,2]})", R"({"disabledMapIds":[],"zaapTourOrder":[1,2]})"}),
    [](const auto& info) { return info.param.name; });

// Every field takes part in the overlay: a profile with everything set over an empty one, and
// the other way round, give that profile back.
TEST(MergeAllFields, EveryFieldComesThrough) {
  const BotOptionsData full = profile(
      R"({"loopMode":true,"loopCount":1,"pausesEnabled":true,"pauseInterval":1,"pauseDuration":1,
          "pauseRandomVariance":1,"pauseDynamic":true,"pauseCloseGame":true,"pauseDurationRange":[1],
          "pauseIntervalRange":[1],"inventoryMode":"t","aggression":"t","huntFinalFight":"t","huntOnStuck":"t",
          "huntOpenChest":true,"dungeonOnDefeat":"t","dungeonDefeatsTolerated":1,"dungeonResetOnGiveUp":true,
          "dungeonLastRoom":-4,"dungeonBossCapture":"t","combatMode":"t","combat":{"k":1},"harvestEnabled":true,
          "optimizedPath":true,"disabledMapIds":["m"],"disabledResourceTypes":["m"],"manualDisabledMapIds":["m"],
          "manualEnabledMapIds":["m"],"sessionDurationEnabled":true,"sessionDurationMinutes":1,
          "disconnectOnFinish":true,"endSale":true,"endDeposit":true,"depositChests":["m"],"guildChestTab":1,
          "prepareAtStart":true,"autoSell":true,"sale":{"k":1},"saveZaap":true,"transportStrategy":"t",
          "travelMode":"t","campingMapId":"t","campingReactionVariance":1,"zaapTourSpending":"t",
          "zaapTourOrder":[-4],"zaapTourShowDiscovered":true})");
  const json::Value written = json::write(full);
  ASSERT_EQ(written.size(), 46u);
  for (const auto& [k, v] : written.items()) ASSERT_FALSE(v.is_null()) << k;
  EXPECT_EQ(merge_bot_options({}, full), full);
  EXPECT_EQ(merge_bot_options(full, {}), full);
}

TEST(ScopeDefaults, CopyTheGlobalProfileExceptForDungeonsAndZaapTours) {
  UserSettings doc;
  doc.global = profile(R"({"loopMode":true,"loopCount":2,"sessionDurationEnabled":true,
                           "sessionDurationMinutes":30,"harvestEnabled":true})");
  const std::pair<const char*, const char*> cases[] = {
      {"global", R"({"loopMode":true,"loopCount":2,"harvestEnabled":true,"sessionDurationEnabled":true,"sessionDurationMinutes":30})"},
      {"hunt", R"({"loopMode":true,"loopCount":2,"harvestEnabled":true,"sessionDurationEnabled":true,"sessionDurationMinutes":30})"},
      {"foo", R"({"loopMode":true,"loopCount":2,"harvestEnabled":true,"sessionDurationEnabled":true,"sessionDurationMinutes":30})"},
      {"dungeon", R"({"harvestEnabled":true})"},
      {"zaap_tour", "{}"},
  };
  for (const auto& [type, expected] : cases) EXPECT_EQ(set_fields(scope_defaults(type, doc)), expected) << type;
}

class Profiles : public testing::Test {
 protected:
  test::TempDir root;
  SettingsManager settings{root / "settings"};
  const AccountId account = "acc";

  void save(const char* type, const char* id, const char* options) {
    ASSERT_TRUE(save_settings(settings, account, type, id, profile(options)).ok()) << type << " " << id;
  }
  std::string load(const char* type, const char* id) { return set_fields(load_settings(settings, account, type, id).value()); }
};

TEST_F(Profiles, LoadAnswersTheScopeDefaultsOverlaidByTheEntry) {
  save("global", "ignored", R"({"loopMode":true,"loopCount":2,"pauseInterval":3,"pauseDuration":10,
                                "pauseDurationRange":[5,9],"aggression":"fight","combatMode":"auto"})");
  save("hunt", "7", R"({"pauseDuration":20,"combatMode":"manual"})");
  EXPECT_EQ(load("hunt", "7"), R"({"loopMode":true,"loopCount":2,"pauseDuration":20,"combatMode":"manual"})");
  EXPECT_EQ(load("circuit", "none"),
            R"({"loopMode":true,"loopCount":2,"pauseInterval":3,"pauseDuration":10,"pauseDurationRange":[5,9],"aggression":"fight","combatMode":"auto"})");
  EXPECT_EQ(load("dungeon", "none"),
            R"({"pauseInterval":3,"pauseDuration":10,"pauseDurationRange":[5,9],"aggression":"fight","combatMode":"auto"})");
  EXPECT_EQ(load("zaap_tour", "none"), "{}");
  EXPECT_EQ(load("global", "7"), load("circuit", "none"));
  EXPECT_EQ(load("foo", "7"), load("circuit", "none"));
  EXPECT_EQ(settings.load_user_settings(account).global.pauseInterval, 3u) << "stored whole, not merged";
}

TEST_F(Profiles, ScopeSettingsAnswerTheDefaultsAndEveryEntry) {
  save("global", "", R"({"loopCount":2})");
  save("hunt", "1", R"({"loopMode":true})");
  save("hunt", "2", R"({})");
  const json::Value scope = load_scope_settings(settings, account, "hunt").value();
  std::vector<std::string> keys;
  for (const auto& [k, v] : scope.items()) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre("global", "items"));
  EXPECT_EQ(scope["global"], json::write(profile(R"({"loopCount":2})")));
  ASSERT_EQ(scope["items"].size(), 2u);
  EXPECT_EQ(scope["items"]["1"], json::write(profile(R"({"loopMode":true,"loopCount":2})")));
  EXPECT_EQ(scope["items"]["2"], json::write(profile(R"({"loopCount":2})")));
  EXPECT_EQ(load_scope_settings(settings, account, "foo")->at("items"), json::Value::object());
  EXPECT_EQ(load_scope_settings(settings, account, "global")->at("items"), json::Value::object());
}

TEST_F(Profiles, UnknownResourceTypesWriteNothing) {
  EXPECT_EQ(save_settings(settings, account, "foo", "1", {}).error(), "Unknown resource type: foo");
  EXPECT_EQ(delete_settings(settings, account, "global", "1").error(), "Unknown resource type: global");
  EXPECT_EQ(delete_settings(settings, account, "Hunt", "1").error(), "Unknown resource type: Hunt");
  EXPECT_FALSE(std::filesystem::exists(settings.user_settings_path(account)));
}

TEST_F(Profiles, DeletionIsPendingUntilTheEntryIsSavedAgain) {
  save("hunt", "7", R"({"loopMode":true})");
  ASSERT_TRUE(delete_settings(settings, account, "hunt", "7").ok());
  EXPECT_TRUE(settings.load_user_settings(account).hunts.empty());
  EXPECT_THAT(settings.load_pending_settings_deletions(account), ElementsAre("hunt:7"));

  ASSERT_TRUE(delete_settings(settings, account, "hunt", "8").ok()) << "an id not stored";
  EXPECT_THAT(settings.load_pending_settings_deletions(account), ElementsAre("hunt:7"));

  save("hunt", "7", "{}");
  EXPECT_THAT(settings.load_pending_settings_deletions(account), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(settings.deletions_path(account)));
}

TEST_F(Profiles, AFailedSaveLeavesThePendingListAlone) {
  save("hunt", "7", "{}");
  ASSERT_TRUE(delete_settings(settings, account, "hunt", "7").ok());
  save("hunt", "7", "{}");
  ASSERT_TRUE(delete_settings(settings, account, "hunt", "7").ok());
  save("hunt", "7", "{}");
  const std::string before = root.read("settings/acc/user_settings.json");
  {
    test::FileSizeLimit limit(64);
    const auto r = delete_settings(settings, account, "hunt", "7");
    EXPECT_EQ(r.error(), "File too large");
  }
  EXPECT_EQ(root.read("settings/acc/user_settings.json"), before);
  EXPECT_THAT(settings.load_pending_settings_deletions(account), IsEmpty()) << "the entry is still there";
}

TEST_F(Profiles, AppSettingsAreReplacedWholeAndThePresenceIsTold) {
  RecordingPresenceNotifier presence;
  AppSettings first = json::read<AppSettings>(json::parse(R"({"locale":"fr","schedule":{"masterEnabled":true}})"));
  ASSERT_TRUE(save_app_settings(settings, account, first, &presence).ok());
  AppSettings second = json::read<AppSettings>(json::parse(R"({"discord":{"presenceEnabled":false}})"));
  ASSERT_TRUE(save_app_settings(settings, account, second, &presence).ok());
  EXPECT_EQ(settings.load_user_settings(account).app, second);
  EXPECT_EQ(presence.notices(), 2u);
  EXPECT_TRUE(save_app_settings(settings, account, first, nullptr).ok()) << "a presence that is not there";

  test::FileSizeLimit limit(64);
  EXPECT_FALSE(save_app_settings(settings, account, first, &presence).ok());
  EXPECT_EQ(presence.notices(), 2u) << "no notice after a failed save";
}

}  // namespace
}  // namespace pm::data
