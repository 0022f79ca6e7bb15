// The read-only tests of game files against the recommended presets and settings.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/json/parse.hpp"
#include "dofus/preset_checks.hpp"
#include "dofus/recommended_status.hpp"
#include "dofus/snapshots.hpp"

namespace pm::dofus {
namespace {

using json::Value;

// Compares parsed game files with the recommended values and checks which differences count. No
// file is read or written: documents are JSON literals or the built-in fight presets with one edit
// applied. Numbers are compared by type as well as value, so 1.0 does not satisfy 1, while panel
// positions have a tolerance and options of the player's own are ignored.
TEST(ZaapSelectionMatches, OnlyTheRecommendedOptionsCount) {
  const Value expected = Value::parse(R"({"value":{"showUnknownZaap":false}})");
  struct Case {
    const char* file;  // null: no zaapSelectionData
    bool matches;
  };
  // The first file matches despite its additional options. The number 0 is not accepted for false,
  // and a missing option, a "value" that is an array and a missing "value" all fail.
  const Case cases[] = {
      {R"({"value":{"sortCriteria":3,"favoriteZaapMapIds":[1,2],"showUnknownZaap":false}})", true},
      {R"({"value":{"showUnknownZaap":true}})", false},
      {R"({"value":{"showUnknownZaap":0}})", false},
      {R"({"value":{}})", false},
      {R"({"value":[]})", false},
      {R"({})", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    // The optional owns the parsed document, and the pointer passed below points into it, so it
    // must outlive the call. A null pointer stands for absent data.
    const auto file = c.file ? std::optional(Value::parse(c.file)) : std::nullopt;
    EXPECT_EQ(zaap_selection_matches(file ? &*file : nullptr, expected), c.matches) << (c.file ? c.file : "absent");
  }
  const Value any = Value::parse(R"({"value":{"x":1}})");
  // No expected options means nothing can fail, so the file matches. An expected "value" that is
  // not an object matches nothing.
  EXPECT_TRUE(zaap_selection_matches(&any, Value::parse(R"({"value":{}})")));
  EXPECT_FALSE(zaap_selection_matches(&any, Value::parse(R"({"value":3})")));
}

// An account preset.json holding the recommended fight presets, then changed by `edit`.
Value recommended_preset_file(const std::function<void(Value&)>& edit = {}) {
  Value doc = fight_presets_patch();
  doc["resetUIPositions"] = {{"value", true}};
  // The first case passes no edit, and calling an empty std::function would throw.
  if (edit) edit(doc);
  return doc;
}

// Returns a reference into the document, so that assigning to it edits the file under test. It
// throws when there is no Chat entry, which keeps a "moved" case from passing without any move.
Value& chat_position(Value& doc) {
  for (auto& e : doc["currentPreset"]["value"]["uiPositionData"])
    if (e["Item1"] == "Chat") return e["Item2"];
  throw std::runtime_error("no Chat");
}

TEST(AccountPresetRecommended, TheCurrentPresetsTheirIdAndThePanelPlaces) {
  struct Case {
    const char* what;
    std::function<void(Value&)> edit;
    bool recommended;
  };
  // Each edit changes one thing, so a failure names its cause. The limit is inclusive: with Chat
  // recommended at x 0, 1.0 passes and 1.01 does not.
  const Case cases[] = {
      {"as recommended", {}, true},
      {"current preset named Combat", [](Value& d) { d["currentPreset"]["value"]["presetName"] = "Combat"; }, false},
      {"fight preset id 2", [](Value& d) { d["fightPresetId"]["value"] = 2; }, false},
      {"fight preset id 1.0", [](Value& d) { d["fightPresetId"]["value"] = 1.0; }, false},
      {"no current preset", [](Value& d) { d.erase("currentPreset"); }, false},
      {"no fight preset", [](Value& d) { d.erase("currentFightPreset"); }, false},
      {"Chat moved by exactly 1.0", [](Value& d) { chat_position(d)["x"] = 1.0; }, true},
      {"Chat moved by more than 1.0 on x", [](Value& d) { chat_position(d)["x"] = 1.01; }, false},
      {"Chat moved by more than 1.0 on y", [](Value& d) { chat_position(d)["y"] = 901.0; }, false},
      {"an extra panel of the player", [](Value& d) {
         // Panels are looked up from the recommended list, so one that only the player has is not
         // compared.
         d["currentPreset"]["value"]["uiPositionData"].push_back(
             Value::parse(R"({"Item1":"Mine","Item2":{"x":1.0,"y":2.0},"Item3":false,"Item4":false})"));
       }, true},
  };
  for (const auto& c : cases) EXPECT_EQ(account_preset_recommended(recommended_preset_file(c.edit)), c.recommended) << c.what;
  // A document without any panel data reports the full list instead of failing.
  EXPECT_TRUE(ui_positions_off(Value::parse("{}")).size() == 30u) << "every recommended panel is off";
}

TEST(PresetNames, NamesAndNamedPresets) {
  const Value doc = Value::parse(R"({"currentPreset":{"value":{"presetName":"Farm"}},"currentFightPreset":{"value":{}}})");
  // Three answers are kept apart: the name, a JSON null when the preset is there without a name,
  // and no value when the key is absent.
  EXPECT_EQ(preset_name_of(doc, "currentPreset"), Value("Farm"));
  EXPECT_EQ(preset_name_of(doc, "currentFightPreset"), Value(nullptr));
  EXPECT_EQ(preset_name_of(doc, "other"), std::nullopt);
  const Value presets = Value::parse(R"([{"presetName":"Farm"},{"presetIcon":8},{"presetName":"Combat"}])");
  // The unnamed preset is skipped, so positions shift: named[1] is presets[2]. Each pair holds the
  // name and the complete preset.
  const auto named = named_presets(&presets);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].first, "Farm");
  EXPECT_EQ(named[1].first, "Combat");
  EXPECT_EQ(named[1].second, presets[2]);
  EXPECT_TRUE(named_presets(nullptr).empty());
}

TEST(UnsatisfiedRecommendedKeys, DeepEqualityExceptTheKeysLeftToThePlayer) {
  // "bindingOverrides" and "selectedTabIndex" are left to the player: they are not reported even
  // when missing or different.
  const Value patch = Value::parse(R"({"a":{"value":1},"b":{"value":{"x":[1,2],"y":true}},)"
                                   R"("bindingOverrides":{"value":"x"},"selectedTabIndex":{"value":0},)"
                                   R"("zaapSelectionData":{"value":{"showUnknownZaap":false}}})");
  struct Case {
    const char* document;
    std::vector<std::string> unsatisfied;
  };
  // Object key order does not matter but array order does: [2,1] fails against [1,2]. The
  // favourites added to zaapSelectionData are accepted, since only the recommended option is
  // compared. A root that is not an object satisfies nothing, and the keys come back in the
  // patch's order.
  const Case cases[] = {
      {R"({"b":{"value":{"y":true,"x":[1,2]}},"a":{"value":1},"selectedTabIndex":{"value":3},)"
       R"("zaapSelectionData":{"value":{"showUnknownZaap":false,"favoriteZaapMapIds":[5]}}})", {}},
      {R"({"a":{"value":1.0},"b":{"value":{"x":[2,1],"y":true}}})", {"a", "b", "zaapSelectionData"}},
      {R"([1])", {"a", "b", "zaapSelectionData"}},
  };
  for (const auto& c : cases) EXPECT_EQ(unsatisfied_recommended_keys(patch, Value::parse(c.document)), c.unsatisfied) << c.document;
}

}  // namespace
}  // namespace pm::dofus
