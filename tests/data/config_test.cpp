// The settings records: what each reader accepts and refuses (object and array form), and the
// exact written form.
#include "data/config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/outcome.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"

namespace pm::data {
namespace {

using json::testing::outcome;
using json::Value;

struct Case {
  const char* input;
  std::string expected;  // "ok <compact JSON written back>" or the reader's message
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.input; }

// The option profile's keys in their written order, and the three left out when unset.
const std::vector<std::string> kProfileKeys{
    "loopMode", "loopCount", "pausesEnabled", "pauseInterval", "pauseDuration", "pauseRandomVariance",
    "pauseDynamic", "pauseCloseGame", "pauseDurationRange", "pauseIntervalRange", "inventoryMode", "aggression",
    "huntFinalFight", "huntOnStuck", "huntOpenChest", "dungeonOnDefeat", "dungeonDefeatsTolerated",
    "dungeonResetOnGiveUp", "dungeonLastRoom", "dungeonBossCapture", "combatMode", "combat", "harvestEnabled",
    "optimizedPath", "disabledMapIds", "disabledResourceTypes", "manualDisabledMapIds", "manualEnabledMapIds",
    "sessionDurationEnabled", "sessionDurationMinutes", "disconnectOnFinish", "endSale", "endDeposit",
    "depositChests", "guildChestTab", "prepareAtStart", "autoSell", "sale", "saveZaap", "transportStrategy",
    "travelMode", "campingMapId", "campingReactionVariance", "zaapTourSpending", "zaapTourOrder",
    "zaapTourShowDiscovered"};

bool omitted_when_unset(const std::string& key) {
  return key == "aggression" || key == "manualDisabledMapIds" || key == "manualEnabledMapIds";
}

// "ok " and the compact form of a profile that sets exactly the members of `set`.
std::string profile(const char* set = "{}") {
  const Value given = json::parse(set);
  Value out = Value::object();
  for (const auto& key : kProfileKeys) {
    if (given.contains(key)) out[key] = given[key];
    else if (!omitted_when_unset(key)) out[key] = nullptr;
  }
  return "ok " + json::to_compact(out);
}

TEST(BotOptionsDataWritten, EmptyProfileHas43NullKeysInOrder) {
  const Value written = json::write(BotOptionsData{});
  ASSERT_EQ(written.size(), 43u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : written.items()) {
    keys.push_back(k);
    EXPECT_TRUE(v.is_null()) << k;
  }
  std::vector<std::string> expected;
  for (const auto& k : kProfileKeys)
    if (!omitted_when_unset(k)) expected.push_back(k);
  EXPECT_EQ(keys, expected);
}

TEST(BotOptionsDataWritten, FullProfileKeepsTheDeclaredOrder) {
  BotOptionsData full;
  full.loopMode = true;
  full.aggression = "fight";
  full.manualDisabledMapIds = std::vector<std::string>{"1"};
  full.manualEnabledMapIds = std::vector<std::string>{};
  full.zaapTourShowDiscovered = false;
  const Value written = json::write(full);
  std::vector<std::string> keys;
  for (const auto& [k, v] : written.items()) keys.push_back(k);
  EXPECT_EQ(keys, kProfileKeys);
  EXPECT_EQ(written["manualEnabledMapIds"], Value::array());
}

class BotOptionsDataReading : public testing::TestWithParam<Case> {};

TEST_P(BotOptionsDataReading, GivesTheRecordOrTheReason) {
  EXPECT_EQ(outcome<BotOptionsData>(GetParam().input), GetParam().expected) << GetParam().input;
}

std::string array_of(std::size_t n, const char* second = "3") {
  std::string s = "[true";
  for (std::size_t i = 1; i < n; ++i) s += std::string(",") + (i == 1 ? second : "null");
  return s + "]";
}
const std::string k47 = array_of(47);
const std::string k47Text = array_of(47, "\"x\"");
const std::string k46 = array_of(46);

INSTANTIATE_TEST_SUITE_P(
    Cases, BotOptionsDataReading,
    testing::Values(
        // forms
        Case{"{}", profile()}, Case{"[]", profile()},
        Case{"null", "invalid type: null, expected struct BotOptionsData"},
        Case{"5", "invalid type: integer `5`, expected struct BotOptionsData"},
        Case{R"("x")", R"(invalid type: string "x", expected struct BotOptionsData)"},
        Case{"[true,3]", profile(R"({"loopMode":true,"loopCount":3})")},
        Case{k46.c_str(), profile(R"({"loopMode":true,"loopCount":3})")},
        Case{k47.c_str(), "invalid length 47, expected fewer elements in array"},
        Case{k47Text.c_str(), R"(invalid type: string "x", expected u32)"},
        // keys
        Case{R"({"loopMode":null,"loopMode":true})", "duplicate field `loopMode`"},
        Case{R"({"LoopMode":true})", profile()},
        Case{R"({"pauseEvery":3})", profile()},
        Case{R"({"future":{"a":[1,{"b":null}]},"loopMode":true})", profile(R"({"loopMode":true})")},
        // null is unset; omitted keys come back only when set
        Case{R"({"aggression":null,"disabledMapIds":null,"combat":null})", profile()},
        Case{R"({"aggression":"fight"})", profile(R"({"aggression":"fight"})")},
        Case{R"({"manualEnabledMapIds":[]})", profile(R"({"manualEnabledMapIds":[]})")},
        // integers
        Case{R"({"loopCount":4294967295})", profile(R"({"loopCount":4294967295})")},
        Case{R"({"loopCount":0})", profile(R"({"loopCount":0})")},
        Case{R"({"loopCount":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        Case{R"({"loopCount":-1})", "invalid value: integer `-1`, expected u32"},
        Case{R"({"loopCount":2.5})", "invalid type: floating point `2.5`, expected u32"},
        Case{R"({"loopCount":5.0})", "invalid type: floating point `5.0`, expected u32"},
        Case{R"({"loopCount":1e3})", "invalid type: floating point `1000.0`, expected u32"},
        Case{R"({"loopCount":"12"})", R"(invalid type: string "12", expected u32)"},
        Case{R"({"dungeonLastRoom":-3})", profile(R"({"dungeonLastRoom":-3})")},
        Case{R"({"dungeonLastRoom":-9223372036854775808})", profile(R"({"dungeonLastRoom":-9223372036854775808})")},
        Case{R"({"dungeonLastRoom":9223372036854775808})",
             "invalid value: integer `9223372036854775808`, expected i64"},
        // other kinds
        Case{R"({"loopMode":"true"})", R"(invalid type: string "true", expected a boolean)"},
        Case{R"({"loopMode":1})", "invalid type: integer `1`, expected a boolean"},
        Case{R"({"inventoryMode":false})", "invalid type: boolean `false`, expected a string"},
        // lists
        Case{R"({"disabledMapIds":[]})", profile(R"({"disabledMapIds":[]})")},
        Case{R"({"disabledMapIds":["12","12"]})", profile(R"({"disabledMapIds":["12","12"]})")},
        Case{R"({"disabledMapIds":[123]})", "invalid type: integer `123`, expected a string"},
        Case{R"({"disabledMapIds":"12"})", R"(invalid type: string "12", expected a sequence)"},
        Case{R"({"pauseDurationRange":[3,1,2]})", profile(R"({"pauseDurationRange":[3,1,2]})")},
        Case{R"({"pauseDurationRange":[1,null]})", "invalid type: null, expected u32"},
        Case{R"({"zaapTourOrder":[-5,7]})", profile(R"({"zaapTourOrder":[-5,7]})")},
        Case{R"({"zaapTourOrder":["a"]})", R"(invalid type: string "a", expected i64)"},
        // free-form values come back as read
        Case{R"({"combat":false})", profile(R"({"combat":false})")},
        Case{R"({"combat":{}})", profile(R"({"combat":{}})")},
        Case{R"({"combat":"x"})", profile(R"({"combat":"x"})")},
        Case{R"({"combat":{"b":1,"a":[2,{"z":0,"y":1}]}})", profile(R"({"combat":{"b":1,"a":[2,{"z":0,"y":1}]}})")},
        Case{R"({"sale":{"n":1e3,"big":18446744073709551615}})",
             profile(R"({"sale":{"n":1000.0,"big":18446744073709551615}})")}));

class AppSettingsReading : public testing::TestWithParam<Case> {};

TEST_P(AppSettingsReading, GivesTheRecordOrTheReason) {
  EXPECT_EQ(outcome<AppSettings>(GetParam().input), GetParam().expected) << GetParam().input;
}

constexpr const char* kNoApp =
    R"(ok {"display":null,"navigation":null,"schedule":null,"dofusSync":null,"dofusRestore":null,"discord":null})";

INSTANTIATE_TEST_SUITE_P(
    Cases, AppSettingsReading,
    testing::Values(
        Case{"{}", kNoApp}, Case{"[]", kNoApp},
        Case{"null", "invalid type: null, expected struct AppSettings"},
        Case{"true", "invalid type: boolean `true`, expected struct AppSettings"},
        Case{R"({"locale":"fr"})",
             R"(ok {"display":null,"navigation":null,"schedule":null,"dofusSync":null,"dofusRestore":null,"locale":"fr","discord":null})"},
        Case{R"({"locale":5})", "invalid type: integer `5`, expected a string"},
        Case{R"({"theme":"dark","display":null})", kNoApp},
        Case{R"({"display":{}})",
             R"(ok {"display":{"resolution":null,"windowPlacement":null},"navigation":null,"schedule":null,"dofusSync":null,"dofusRestore":null,"discord":null})"},
        Case{R"({"display":["1920x1080"]})",
             R"(ok {"display":{"resolution":"1920x1080","windowPlacement":null},"navigation":null,"schedule":null,"dofusSync":null,"dofusRestore":null,"discord":null})"},
        Case{R"({"display":"x"})", R"(invalid type: string "x", expected struct DisplaySettings)"},
        Case{R"({"schedule":{}})",
             R"(ok {"display":null,"navigation":null,"schedule":{"masterEnabled":null},"dofusSync":null,"dofusRestore":null,"discord":null})"},
        Case{R"({"schedule":[true]})",
             R"(ok {"display":null,"navigation":null,"schedule":{"masterEnabled":true},"dofusSync":null,"dofusRestore":null,"discord":null})"},
        Case{R"({"schedule":[]})",
             R"(ok {"display":null,"navigation":null,"schedule":{"masterEnabled":null},"dofusSync":null,"dofusRestore":null,"discord":null})"},
        Case{R"({"schedule":[true,false]})", "invalid length 2, expected fewer elements in array"},
        Case{R"({"schedule":{"masterEnabled":"true"}})", R"(invalid type: string "true", expected a boolean)"},
        Case{R"({"schedule":{"masterEnabled":true,"masterEnabled":false}})", "duplicate field `masterEnabled`"},
        Case{R"({"dofusSync":5})", "invalid type: integer `5`, expected struct DofusSyncSettings"},
        Case{R"({"dofusRestore":{"whenDofusOpen":"ask","whenDofusOpenAtStart":"keep","x":1}})",
             R"(ok {"display":null,"navigation":null,"schedule":null,"dofusSync":null,"dofusRestore":{"whenDofusOpen":"ask","whenDofusOpenAtStart":"keep"},"discord":null})"},
        Case{R"({"discord":{"presenceEnabled":false}})",
             R"(ok {"display":null,"navigation":null,"schedule":null,"dofusSync":null,"dofusRestore":null,"discord":{"presenceEnabled":false}})"},
        Case{R"({"discord":[1]})", "invalid type: integer `1`, expected a boolean"},
        Case{R"({"navigation":{"highlightKey":{"z":[1,[2]],"a":"Shift"},"inventoryKey":7,"keys":{"top":"Z","Top":"W","bottom":null,"extra":{}}}})",
             R"(ok {"display":null,"navigation":{"mode":null,"highlightKey":{"z":[1,[2]],"a":"Shift"},"inventoryKey":7,"worldmapKey":null,"havresacKey":null,"modeCreatureKey":null,"keys":{"top":"Z","bottom":null,"left":null,"right":null}},"schedule":null,"dofusSync":null,"dofusRestore":null,"discord":null})"},
        Case{R"({"navigation":{"keys":[1,2,3,4,5]}})", "invalid length 5, expected fewer elements in array"},
        Case{R"({"navigation":{"keys":"up"}})", R"(invalid type: string "up", expected struct NavigationKeys)"},
        Case{R"({"navigation":[1]})", "invalid type: integer `1`, expected a string"},
        Case{"[null,null,{}]",
             R"(ok {"display":null,"navigation":null,"schedule":{"masterEnabled":null},"dofusSync":null,"dofusRestore":null,"discord":null})"},
        Case{"[null,null,null,null,null,null,null,null]", "invalid length 8, expected fewer elements in array"},
        Case{"[1,null,null,null,null,null,null,null]", "invalid type: integer `1`, expected struct DisplaySettings"}));

TEST(AppSettingsPresence, ShownUnlessSwitchedOffExplicitly) {
  auto read = [](const char* text) { return std::optional<AppSettings>(json::read_text<AppSettings>(text)); };
  EXPECT_TRUE(presence_enabled(std::nullopt));
  EXPECT_TRUE(presence_enabled(read("{}")));
  EXPECT_TRUE(presence_enabled(read(R"({"discord":{}})")));
  EXPECT_TRUE(presence_enabled(read(R"({"discord":{"presenceEnabled":true}})")));
  EXPECT_FALSE(presence_enabled(read(R"({"discord":{"presenceEnabled":false}})")));
}

class PresenceTextsReading : public testing::TestWithParam<Case> {};

TEST_P(PresenceTextsReading, GivesTheRecordOrTheReason) {
  EXPECT_EQ(outcome<PresenceTexts>(GetParam().input), GetParam().expected) << GetParam().input;
}

constexpr const char* kTexts = R"(ok {"harvesting":"h","paused":"p","tagline":"","joinDiscord":"j","visitSite":"v"})";

INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceTextsReading,
    testing::Values(
        Case{R"({"harvesting":"h","paused":"p","tagline":"","joinDiscord":"j","visitSite":"v"})", kTexts},
        Case{R"({"visitSite":"v","joinDiscord":"j","tagline":"","paused":"p","harvesting":"h"})", kTexts},
        Case{R"({"harvesting":"h","paused":"p","tagline":"","joinDiscord":"j","visitSite":"v","extra":1})",
             "unknown field `extra`, expected one of `harvesting`, `paused`, `tagline`, `joinDiscord`, `visitSite`"},
        Case{R"({"Paused":"p"})",
             "unknown field `Paused`, expected one of `harvesting`, `paused`, `tagline`, `joinDiscord`, `visitSite`"},
        Case{R"({"harvesting":"h","paused":"p","joinDiscord":"j"})", "missing field `tagline`"},
        Case{R"({})", "missing field `harvesting`"},
        Case{R"({"harvesting":null})", "invalid type: null, expected a string"},
        Case{R"({"harvesting":"a","harvesting":"b"})", "duplicate field `harvesting`"},
        Case{R"(["h","p","","j","v"])", kTexts},
        Case{R"(["h","p","","j"])", "invalid length 4, expected struct PresenceTexts with 5 elements"},
        Case{R"([])", "invalid length 0, expected struct PresenceTexts with 5 elements"},
        Case{R"(["h","p","","j","v","w"])", "invalid length 6, expected fewer elements in array"},
        Case{R"(["h",2])", "invalid type: integer `2`, expected a string"},
        Case{"null", "invalid type: null, expected struct PresenceTexts"}));

class BindingDescriptorReading : public testing::TestWithParam<Case> {};

TEST_P(BindingDescriptorReading, GivesTheRecordOrTheReason) {
  EXPECT_EQ(outcome<BindingDescriptor>(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindingDescriptorReading,
    testing::Values(
        Case{R"({"displayKey":"A","modifiers":["Shift"],"code":"KeyA","note":{}})",
             R"(ok {"code":"KeyA","modifiers":["Shift"],"displayKey":"A"})"},
        Case{R"({"code":"KeyA","modifiers":[],"displayKey":"A"})", R"(ok {"code":"KeyA","modifiers":[],"displayKey":"A"})"},
        Case{R"({"code":"KeyA","modifiers":null,"displayKey":"A"})", "invalid type: null, expected a sequence"},
        Case{R"({"code":"KeyA","modifiers":[1],"displayKey":"A"})", "invalid type: integer `1`, expected a string"},
        Case{R"({"code":null})", "invalid type: null, expected a string"},
        Case{R"({"displayKey":"A"})", "missing field `code`"},
        Case{R"({"code":"KeyA","displayKey":"A"})", "missing field `modifiers`"},
        Case{R"({"code":"KeyA","modifiers":[]})", "missing field `displayKey`"},
        Case{R"({"code":"a","code":"b"})", "duplicate field `code`"},
        Case{R"(["KeyA",["Ctrl"],"A"])", R"(ok {"code":"KeyA","modifiers":["Ctrl"],"displayKey":"A"})"},
        Case{R"(["KeyA",["Ctrl"]])", "invalid length 2, expected struct BindingDescriptor with 3 elements"},
        Case{R"(["KeyA",["Ctrl"],"A","x"])", "invalid length 4, expected fewer elements in array"},
        Case{R"(["KeyA",7])", "invalid type: integer `7`, expected a sequence"},
        Case{R"("KeyA")", R"(invalid type: string "KeyA", expected struct BindingDescriptor)"}));

class BindingMapReading : public testing::TestWithParam<Case> {};

TEST_P(BindingMapReading, GivesTheMapOrTheReason) {
  EXPECT_EQ(outcome<BindingMap>(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindingMapReading,
    testing::Values(Case{"{}", "ok {}"},
                    Case{R"({"jump":["Space",[],"␣"],"open":{"code":"KeyO","modifiers":["Alt"],"displayKey":"O"}})",
                         R"(ok {"jump":{"code":"Space","modifiers":[],"displayKey":"␣"},"open":{"code":"KeyO","modifiers":["Alt"],"displayKey":"O"}})"},
                    Case{"[]", "invalid type: sequence, expected a map"},
                    Case{"null", "invalid type: null, expected a map"},
                    Case{R"({"jump":"Space"})", R"(invalid type: string "Space", expected struct BindingDescriptor)"},
                    Case{R"({"jump":null})", "invalid type: null, expected struct BindingDescriptor"},
                    Case{R"({"a":{"displayKey":"A"},"b":5})", "missing field `code`"}));

}  // namespace
}  // namespace pm::data
