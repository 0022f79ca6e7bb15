/*
 * Checks that BotOptions reads from an object or from a bare array of values, and that it writes
 * back one member per field in a fixed order. Cases start as JSON text, go through parse_keep and
 * json::read, and end as the written record or as the text of the ReadError, compared word for
 * word. kRequired is the base of the object cases, and kFull feeds the array and round-trip tests.
 * The writer, the array form and bot_options_field share one field order, so inserting a field
 * moves the positions, lengths and texts expected here.
 */
#include "records/bot_options.hpp"

#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::parse_keep;
using testing::reason_of;

// The twelve required members.
constexpr const char* kRequired =
    R"("loopMode": true, "debug": false, "pauseEvery": 30, "pauseDuration": 5, "combatMode": "auto",)"
    R"( "inventoryMode": "auto", "disabledMapIds": [], "disabledResourceTypes": [], "harvestEnabled": true,)"
    R"( "sessionDurationEnabled": false, "sessionDurationMinutes": 0, "loopCount": 3)";

// Every field set to something other than its default, in declaration order.
constexpr const char* kFull = R"({
  "loopMode": true, "debug": true, "pauseEvery": 30, "pauseDuration": 5, "pauseRandomVariance": 2,
  "pauseDynamic": true, "pauseEveryMax": 45, "pauseCloseGame": true, "aggression": "attack",
  "combatProfile": "tank", "combatThinking": "deep", "combatMode": "manual", "combatEnabled": true,
  "posture": "offensive", "combatMonsterLevel": [1, 200], "combatGroupSize": [2, 8],
  "combatUntargetedMonsterIds": [18446744073709551615], "combatExcludedMonsterIds": [0, 7],
  "combatMinLife": 40, "activityOrder": ["harvest", "combat"], "combatHeal": false, "combatCapture": true,
  "combatCaptureOnce": false, "combatChallenges": "all", "combatChallengeGiveUp": "never",
  "inventoryMode": "manual", "disabledMapIds": ["101", ""], "disabledResourceTypes": ["ash-tree"],
  "harvestEnabled": false, "saveZaap": false, "sessionDurationEnabled": true, "sessionDurationMinutes": 90,
  "sessionUntil": "23:30", "loopCount": 4294967295, "disconnectOnFinish": true, "endSale": true,
  "endDeposit": true, "depositChests": ["guild"], "guildChestTab": 2, "prepareAtStart": true,
  "autoSell": true, "saleExcludedTypes": ["rune"], "saleLotSizes": [], "saleMarketFloor": 10,
  "salePricing": "fast", "saleMarkup": 20,
  "saleHouses": [{"kind": "souls", "excludedItemIds": [5], "lotSizes": [1, 10], "marketFloor": 3,
                  "pricing": "patient", "markup": 7}],
  "openBags": true, "openPouches": true, "featureSwitches": {"newCombat": true, "oldPaths": false},
  "transportStrategy": "5",
  "transportScaleChains": [{"from": {"map": 1}, "to": {"coords": [-2, 3], "world": 1}},
                           {"from": {"poi": {"type": "zaap", "coords": [4, -18], "hint_id": 9, "name": "Astrub"}},
                            "to": {"arrival": {"poi": null, "dest": [1, 1], "world": 2}}}],
  "memberDisabledMapIds": {"12": ["7"], "9": []}, "startAtBlock": 2, "continueSession": "s-1",
  "skipTravel": true, "autoChat": false, "discordRelay": true, "characterName": "Pell",
  "campingMapId": "123", "travelMode": "camping", "campingReactionVariance": 15, "huntName": "h",
  "huntFinalFight": "fight", "huntOnStuck": "skip", "huntOpenChest": true, "dungeonName": "d",
  "dungeonOnDefeat": "retry", "dungeonDefeatsTolerated": 1, "dungeonResetOnGiveUp": false,
  "dungeonLastRoom": -3, "dungeonBossCapture": "once", "zaapTourName": "z",
  "zaapTourOrder": [-9223372036854775808, 9223372036854775807], "zaapTourPurse": 0
})";

// The required members with `members` added, or put in place of the required ones they name.
std::string with_required(const std::string& members) {
  // Works on parsed members, not on pasted text: assigning by key replaces a required member that
  // `members` names and adds the others. With "loopCount": -1 the record keeps the other eleven
  // required members and holds loopCount once, as -1. A repeated name therefore cannot reach the
  // reader through here, which is why the duplicate case in ObjectForm is written out as raw text.
  json::Value record = parse_keep(std::string("{") + kRequired + "}");
  const json::Value given = parse_keep("{" + members + "}");
  for (const auto& [key, value] : given.items()) record[key] = value;
  // The caller parses this text again, so a number has to keep its kind on the way: 1e3 is written
  // as 1000.0, still a floating point, and loopCount refuses it as one.
  return json::to_compact(record);
}

// "ok " and the written member `key` of the record read from `text`, or the reason.
std::string member_outcome(const std::string& text, const std::string& key) {
  // Only a ReadError becomes an outcome; another kind of exception leaves the function and fails
  // the test.
  try {
    const json::Value written = json::write(json::read<BotOptions>(parse_keep(text)));
    // `key` has to name a field the writer emits. Fields that hold nothing qualify, since they are
    // written as null.
    return "ok " + json::to_compact(written.at(key));
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

// The written record's values as the array form.
json::Value as_array(const json::Value& object) {
  // Drops the keys and keeps the values in member order, so the result is a correct array form
  // only when the object is in declaration order, as json::write gives it. Nested objects stay
  // objects: only the top level becomes positional.
  json::Value out(json::Value::value_t::array);
  for (const auto& [key, value] : object.items()) out.push_back(value);
  return out;
}

// Pins what the 63 fields that are not required become. Some take a fixed value (saveZaap true,
// posture "equilibre"), some lists start empty (depositChests), and others hold nothing and are
// written as null (saleLotSizes). An empty list and nothing are different results, [] against
// null, and must stay so.
TEST(RecordsBotOptions, OnlyRequiredGivesTheDefaults) {
  const BotOptions o = json::read<BotOptions>(parse_keep(with_required("")));
  EXPECT_TRUE(o.saveZaap);
  EXPECT_TRUE(o.autoChat);
  EXPECT_FALSE(o.combatEnabled);
  EXPECT_EQ(o.aggression, "surrender");
  EXPECT_EQ(o.posture, "equilibre");
  EXPECT_EQ(o.transportStrategy, "0");
  // The written form: every field in declaration order, nones as null.
  EXPECT_EQ(json::to_compact(json::write(o)),
            R"({"loopMode":true,"debug":false,"pauseEvery":30,"pauseDuration":5,"pauseRandomVariance":0,)"
            R"("pauseDynamic":false,"pauseEveryMax":0,"pauseCloseGame":false,"aggression":"surrender",)"
            R"("combatProfile":null,"combatThinking":null,"combatMode":"auto","combatEnabled":false,)"
            R"("posture":"equilibre","combatMonsterLevel":[],"combatGroupSize":[],"combatUntargetedMonsterIds":[],)"
            R"("combatExcludedMonsterIds":[],"combatMinLife":null,"activityOrder":[],"combatHeal":null,)"
            R"("combatCapture":null,"combatCaptureOnce":null,"combatChallenges":null,"combatChallengeGiveUp":null,)"
            R"("inventoryMode":"auto","disabledMapIds":[],"disabledResourceTypes":[],"harvestEnabled":true,)"
            R"("saveZaap":true,"sessionDurationEnabled":false,"sessionDurationMinutes":0,"sessionUntil":null,)"
            R"("loopCount":3,"disconnectOnFinish":false,"endSale":false,"endDeposit":false,"depositChests":[],)"
            R"("guildChestTab":null,"prepareAtStart":false,"autoSell":false,"saleExcludedTypes":[],)"
            R"("saleLotSizes":null,"saleMarketFloor":null,"salePricing":null,"saleMarkup":null,"saleHouses":[],)"
            R"("openBags":false,"openPouches":false,"featureSwitches":null,"transportStrategy":"0",)"
            R"("transportScaleChains":null,"memberDisabledMapIds":null,"startAtBlock":0,"continueSession":null,)"
            R"("skipTravel":false,"autoChat":true,"discordRelay":false,"characterName":null,"campingMapId":null,)"
            R"("travelMode":null,"campingReactionVariance":null,"huntName":null,"huntFinalFight":null,)"
            R"("huntOnStuck":null,"huntOpenChest":null,"dungeonName":null,"dungeonOnDefeat":null,)"
            R"("dungeonDefeatsTolerated":null,"dungeonResetOnGiveUp":null,"dungeonLastRoom":null,)"
            R"("dungeonBossCapture":null,"zaapTourName":null,"zaapTourOrder":null,"zaapTourPurse":null})");
}

// Goes through the object form twice: first one or two members on top of a valid record, so that a
// refusal comes from the value under test, then whole inputs that are refused as they stand.
TEST(RecordsBotOptions, ObjectForm) {
  struct MemberCase {
    std::string members;  // beside the required ones
    std::string key;      // the member looked at in the written record
    std::string want;
  };
  // Limits are paired with the next value past them: 4294967295 fits u32 and 4294967296 does not.
  // Null is accepted by combatProfile, which may hold nothing, but refused by combatEnabled, whose
  // default applies only when the member is left out. LoopMode differs in case, so it is skipped
  // as unknown and loopMode stays true. memberDisabledMapIds comes back sorted as text, "12"
  // before "9", because '1' sorts before '9'.
  const std::vector<MemberCase> cases = {
      {R"("loopCount": 4294967295)", "loopCount", "ok 4294967295"},
      {R"("combatProfile": null)", "combatProfile", "ok null"},
      {R"("combatHeal": false)", "combatHeal", "ok false"},
      {R"("combatMode": "")", "combatMode", R"(ok "")"},
      {R"("dungeonLastRoom": -3)", "dungeonLastRoom", "ok -3"},
      {R"("combatUntargetedMonsterIds": [18446744073709551615])", "combatUntargetedMonsterIds",
       "ok [18446744073709551615]"},
      {R"("campingMapId": "123")", "campingMapId", R"(ok "123")"},
      {R"("featureSwitches": {})", "featureSwitches", "ok {}"},
      {R"("saleLotSizes": [])", "saleLotSizes", "ok []"},
      {R"("memberDisabledMapIds": {"9": ["1"], "12": ["2"]})", "memberDisabledMapIds", R"(ok {"12":["2"],"9":["1"]})"},
      {R"("LoopMode": false, "unknown": {"deep": [{"a": [1, {"b": null}]}]})", "loopMode", "ok true"},
      // Wrong kinds, ranges and nulls.
      {R"("loopCount": 4294967296)", "loopCount", "invalid value: integer `4294967296`, expected u32"},
      {R"("loopCount": -1)", "loopCount", "invalid value: integer `-1`, expected u32"},
      {R"("loopCount": 5.0)", "loopCount", "invalid type: floating point `5.0`, expected u32"},
      {R"("loopCount": 1e3)", "loopCount", "invalid type: floating point `1000.0`, expected u32"},
      {R"("loopCount": "5")", "loopCount", R"(invalid type: string "5", expected u32)"},
      {R"("zaapTourPurse": 9223372036854775808)", "zaapTourPurse",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("combatUntargetedMonsterIds": [-1])", "combatUntargetedMonsterIds", "invalid value: integer `-1`, expected u64"},
      {R"("combatMonsterLevel": [1, 2.5])", "combatMonsterLevel", "invalid type: floating point `2.5`, expected u32"},
      {R"("campingMapId": 123)", "campingMapId", "invalid type: integer `123`, expected a string"},
      {R"("combatEnabled": null)", "combatEnabled", "invalid type: null, expected a boolean"},
      {R"("saveZaap": null)", "saveZaap", "invalid type: null, expected a boolean"},
      {R"("aggression": null)", "aggression", "invalid type: null, expected a string"},
      {R"("depositChests": "guild")", "depositChests", R"(invalid type: string "guild", expected a sequence)"},
      {R"("featureSwitches": {"newCombat": "on"})", "featureSwitches", R"(invalid type: string "on", expected a boolean)"},
      {R"("featureSwitches": [])", "featureSwitches", "invalid type: sequence, expected a map"},
      {R"("memberDisabledMapIds": {"9": [1]})", "memberDisabledMapIds", "invalid type: integer `1`, expected a string"},
      {R"("saleHouses": [{"markup": 5}])", "saleHouses", "missing field `kind`"},
      {R"("transportScaleChains": [{"from": {"map": 1}, "to": {"map": "x"}}])", "transportScaleChains",
       "data did not match any variant of untagged enum TransportLegEnd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(member_outcome(with_required(c.members), c.key), c.want);
  }

  // The first field left out in declaration order is the one named: with only pauseEvery and
  // pauseDuration given, that is loopMode. The repeated debug is reported although ten required
  // fields are absent too, so a duplicate also comes ahead of a missing field.
  const std::vector<std::pair<std::string, std::string>> records = {
      {R"({"pauseEvery": 1, "pauseDuration": 1})", "missing field `loopMode`"},
      {R"({"loopMode": true, "pauseEvery": 1})", "missing field `debug`"},
      {R"({"LoopMode": true, "debug": true})", "missing field `loopMode`"},
      // A bad value is reported before a missing field.
      {R"({"loopMode": true, "debug": true, "pauseEvery": "5"})", R"(invalid type: string "5", expected u32)"},
      {R"({"loopMode": null})", "invalid type: null, expected a boolean"},
      {R"({"debug": true, "loopMode": true, "debug": false})", "duplicate field `debug`"},
      {R"("options")", R"(invalid type: string "options", expected struct BotOptions)"},
      {"null", "invalid type: null, expected struct BotOptions"},
      {"7", "invalid type: integer `7`, expected struct BotOptions"},
  };
  for (const auto& [input, want] : records) {
    SCOPED_TRACE(input);
    // reason_of gives "ok" when nothing is thrown, so an input accepted by mistake shows up as a
    // mismatch.
    EXPECT_EQ(reason_of([&] { json::read<BotOptions>(parse_keep(input)); }), want);
  }
}

// Checks the form in which a value's place alone says which field it belongs to. The values of
// kFull, in written order, are cut at lengths chosen around the required fields, then changed one
// place at a time.
TEST(RecordsBotOptions, ArrayForm) {
  const json::Value full = json::write(json::read<BotOptions>(parse_keep(kFull)));
  const json::Value elements = as_array(full);
  // Has to stop the test, because the cuts and indexes below count on all the values being there.
  ASSERT_EQ(elements.size(), kBotOptionsFields);
  // Copies the first n values. n must be at most elements.size(), or the end iterator would lie
  // past the array.
  const auto first = [&](std::size_t n) {
    return json::Value(json::Value::array_t(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(n)));
  };
  const auto read_array = [](const json::Value& array) {
    return reason_of([&] { json::read<BotOptions>(array); });
  };

  // Short arrays name the first required field left out (its position minus one).
  EXPECT_EQ(read_array(first(0)), "invalid length 0, expected struct BotOptions with 75 elements");
  // The array ends before position 6, but positions 6 to 11 may be absent. combatMode at position
  // 12 is the first that may not, so the length reported is 11 and not 5.
  EXPECT_EQ(read_array(first(5)), "invalid length 11, expected struct BotOptions with 75 elements");
  // Here the next position, 27, is disabledMapIds, which is required, so the length reported is
  // also the length given.
  EXPECT_EQ(read_array(first(26)), "invalid length 26, expected struct BotOptions with 75 elements");
  // sessionUntil at position 33 is still there; loopCount at 34 is the last required field and the
  // only one left out.
  EXPECT_EQ(read_array(first(33)), "invalid length 33, expected struct BotOptions with 75 elements");

  // 34 elements reach the last required field; the rest take defaults or stay none.
  const BotOptions short_form = json::read<BotOptions>(first(34));
  // kFull sets autoChat to false, transportStrategy to "5" and zaapTourPurse to 0, so the
  // different results below can only be defaults, not values that slipped through the cut.
  EXPECT_EQ(short_form.loopCount, 4294967295u);
  EXPECT_FALSE(short_form.disconnectOnFinish);
  EXPECT_TRUE(short_form.autoChat);
  EXPECT_EQ(short_form.transportStrategy, "0");
  EXPECT_FALSE(short_form.featureSwitches);
  EXPECT_FALSE(short_form.zaapTourPurse);

  // Position 50 is featureSwitches, 51 transportStrategy.
  const BotOptions fifty_one = json::read<BotOptions>(first(51));
  EXPECT_EQ(fifty_one.featureSwitches, (std::map<std::string, bool>{{"newCombat", true}, {"oldPaths", false}}));
  EXPECT_EQ(fifty_one.transportStrategy, "5");
  // Position 52 is the first one past the cut, so this field holds nothing although kFull fills
  // it.
  EXPECT_FALSE(fifty_one.transportScaleChains);

  // The pair goes in as one element, which makes 76. For an array that is too long the message
  // gives the length found, not the place of a field left out.
  json::Value too_long = elements;
  too_long.push_back(json::Value::array({1, 2}));
  EXPECT_EQ(read_array(too_long), "invalid length 76, expected fewer elements in array");

  // Indexes run one below positions. A null empties combatProfile, which may hold nothing, but the
  // same null is refused for pauseDynamic, a plain boolean. Since the required combatMode comes
  // after it, an array has no way to leave pauseDynamic to its default and must give a real value.
  json::Value profile_null = first(34);
  profile_null[9] = nullptr;  // position 10, combatProfile
  EXPECT_FALSE(json::read<BotOptions>(profile_null).combatProfile);
  json::Value dynamic_null = first(34);
  dynamic_null[5] = nullptr;  // position 6, pauseDynamic
  EXPECT_EQ(read_array(dynamic_null), "invalid type: null, expected a boolean");
  json::Value fraction = first(34);
  fraction[2] = 1.5;  // position 3, pauseEvery
  EXPECT_EQ(read_array(fraction), "invalid type: floating point `1.5`, expected u32");
}

// Shows that the object, the text and the array carry the same record. The values of kFull differ
// from the defaults so that a field lost on the way would be noticed.
TEST(RecordsBotOptions, FullRecordRoundTrips) {
  const json::Value input = parse_keep(kFull);
  const BotOptions first = json::read<BotOptions>(input);
  const json::Value written = json::write(first);

  // The keys are compared as ordered lists. This fails when a field is added to the record but not
  // to kFull, since the writer emits it anyway, and also when the order changes, which reading an
  // object back by name would not reveal.
  std::vector<std::string> input_keys, written_keys;
  for (const auto& [key, value] : input.items()) input_keys.push_back(key);
  for (const auto& [key, value] : written.items()) written_keys.push_back(key);
  EXPECT_EQ(written_keys, input_keys);

  // The record is read back from the written value, from its text and from its values without
  // keys. The text route also puts the extremes through printing and parsing: 18446744073709551615
  // and -9223372036854775808 must come back exact, not rounded through a floating point.
  EXPECT_EQ(json::read<BotOptions>(written), first);
  EXPECT_EQ(json::read<BotOptions>(parse_keep(json::to_compact(written))), first);
  EXPECT_EQ(json::read<BotOptions>(as_array(written)), first);
  EXPECT_EQ(json::write(json::read<BotOptions>(as_array(written))), written);
}

// Positions count from 1, and a name that matches no field gives nullopt, not a number. Case
// matters. 50 and 51 are the positions ArrayForm cuts around, and 75 is the last field, the same
// number as in the length messages.
TEST(RecordsBotOptions, FieldMatcher) {
  EXPECT_EQ(bot_options_field("loopMode"), 1u);
  EXPECT_EQ(bot_options_field("featureSwitches"), 50u);
  EXPECT_EQ(bot_options_field("transportStrategy"), 51u);
  EXPECT_EQ(bot_options_field("zaapTourPurse"), 75u);
  EXPECT_EQ(bot_options_field("LoopMode"), std::nullopt);
  EXPECT_EQ(bot_options_field(""), std::nullopt);
}

}  // namespace
}  // namespace pm::records
