// The embedded settings snapshots and the patches cut out of them.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/json/parse.hpp"
#include "dofus/snapshots.hpp"

namespace pm::dofus {
namespace {

using json::Value;

// Returns the keys in the object's own iteration order, which the tests compare with the order of
// the snapshot. Explicit iterators are used because a range loop over a JSON object yields values
// without their keys.
std::vector<std::string> keys_of(const Value& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(SettingsSnapshots, EveryBuilderCutsItsMembersInOrder) {
  // The second argument lists keys to leave out. Empty, it gives the complete snapshot, whose size
  // is compared with the patches below.
  const auto shared_doc = parse_unity_snapshot(snapshots::shared_dofus, {});
  const auto account_doc = parse_unity_snapshot(snapshots::account_dofus, {});
  struct Case {
    const char* builder;
    Value patch;
    std::size_t members;
    const char* first;
    const char* last;
  };
  // The counts fit the snapshots and exclusion lists. Shared: 88 members less 14 excluded is 74.
  // Account: 160 less 25 is 135, and zaapSelectionData, itself excluded, is added again at the end
  // with its recommended option, which gives 136. Adding a member to a snapshot or a list
  // therefore means changing these numbers too.
  const Case cases[] = {
      {"shared settings", shared_settings_patch(), 74, "serverFilter", "chatShowDamageElementIcon"},
      {"account settings", account_settings_patch(), 136, "hasGotFirstForgettableSpellNotification",
       "zaapSelectionData"},
      {"account widgets", account_widgets_patch(), 15, "chatWidgetOptions", "displaySlaveUIs"},
      {"fight presets", fight_presets_patch(), 3, "currentPreset", "fightPresetId"},
      {"saved presets", saved_presets_patch(), 1, "savedPresets", "savedPresets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.builder);
    const auto keys = keys_of(c.patch);
    // Fatal, because front() and back() on an empty list would be undefined behaviour.
    ASSERT_EQ(keys.size(), c.members);
    EXPECT_EQ(keys.front(), c.first);
    EXPECT_EQ(keys.back(), c.last);
    // Each setting is wrapped as {"value": ...}; a bare value would not have the form of the
    // game's own files.
    for (const auto& k : keys) EXPECT_TRUE(c.patch[k].is_object() && c.patch[k].contains("value")) << k;
  }
  EXPECT_EQ(shared_doc.size(), 88u);
  EXPECT_EQ(account_doc.size(), 160u);
  // The account patch keeps the snapshot's order and kinds: 290.0 stays a floating-point number.
  const auto account = account_settings_patch();
  EXPECT_TRUE(account["defaultHeight"]["value"].is_number_float());
  EXPECT_EQ(shared_settings_patch()["fps"]["value"], 60);
  EXPECT_EQ(fight_presets_patch()["fightPresetId"]["value"], 1);
  EXPECT_FALSE(parse_unity_snapshot(snapshots::fight_presets, {}).empty());
  EXPECT_FALSE(fight_presets_patch().contains("resetUIPositions"));
}

// The excluded keys stay in the embedded snapshots, so two things are checked for each: that the
// snapshot holds no personal data under it, and that it does not reach the patch.
TEST(SettingsSnapshots, PersonalMembersAreNeverInAPatchAndHoldOnlyNeutralValues) {
  // 0, "", [], {}, booleans, and objects of such values only: no account number, login or id.
  std::function<bool(const Value&)> neutral = [&](const Value& v) {
    // Recursive, hence the std::function: a lambda held in `auto` could not name itself. Anything
    // left after the scalar and array tests is an object, which is neutral when all its members
    // are: {"a":0,"b":""} passes and {"a":0,"b":[5]} fails, since an array must be empty.
    if (v.is_boolean() || v.is_null()) return true;
    if (v.is_number()) return v == 0;
    if (v.is_string()) return v.get<std::string>().empty();
    if (v.is_array()) return v.empty();
    for (const auto& m : v) if (!neutral(m)) return false;
    return true;
  };
  struct Case {
    std::string_view text;
    const std::vector<std::string_view>& excluded;
    Value patch;
  };
  const Case cases[] = {{snapshots::shared_dofus, shared_snapshot_excluded_keys(), shared_settings_patch()},
                        {snapshots::account_dofus, account_snapshot_excluded_keys(), account_settings_patch()}};
  // Fixed sizes, so that a key dropped from a list by accident fails here. The loop below would
  // not notice it, because it visits only the keys that are still listed.
  EXPECT_EQ(shared_snapshot_excluded_keys().size(), 14u);
  EXPECT_EQ(account_snapshot_excluded_keys().size(), 25u);
  for (const auto& c : cases) {
    const auto doc = json::parse(c.text);
    for (auto key : c.excluded) {
      const std::string name(key);
      ASSERT_TRUE(doc.contains(name)) << name << " stays in the snapshot, so its exclusion stays tested";
      EXPECT_TRUE(neutral(doc[name]["value"])) << name;
      // The one excluded key that is in the patch again, with a value built for it instead of the
      // snapshot's; its exact contents are checked after the loop.
      if (name != "zaapSelectionData") {
        EXPECT_FALSE(c.patch.contains(name)) << name;
      }
    }
  }
  // The account patch's zaap selection holds only the recommended option, none of the snapshot's.
  EXPECT_EQ(account_settings_patch()["zaapSelectionData"], Value::parse(R"({"value":{"showUnknownZaap":false}})"));
  EXPECT_NE(account_zaap_template(), account_settings_patch()["zaapSelectionData"]);
}

TEST(SettingsSnapshots, TheBindingOverridesHoldTheBotActionsInTheGamesEntryShape) {
  // Parsed twice: the setting's value is a string that holds a JSON document of its own.
  const auto overrides = json::parse(shared_settings_patch()["bindingOverrides"]["value"].get<std::string>());
  std::map<std::string, int> per_action;
  for (const auto& e : overrides["bindings"]) {
    // Order counts here, not just presence: the entries must have these five members in this
    // sequence. The check is fatal because the lines below read `id` and `action`.
    ASSERT_EQ(keys_of(e), (std::vector<std::string>{"action", "id", "path", "interactions", "processors"}));
    EXPECT_EQ(e["id"].get<std::string>().size(), 36u);
    ++per_action[e["action"].get<std::string>()];
  }
  // Operator[] adds a missing action with a count of 0, so an action without any override fails
  // the comparison with 6 instead of being passed over.
  for (const char* action : {"Common/closeUI", "Common/mapUp", "Fight/skipTurn", "Menu/openHavenbag",
                             "Option/toggleDematerialization", "Chat/focusChat"})
    EXPECT_EQ(per_action[action], 6) << action;
  EXPECT_GE(per_action.size(), 18u);
}

TEST(MergedPatchOfKind, JoinsThePatchesOfOneKindInListOrder) {
  const auto& interface = recommended_interface_items();
  // Items of other kinds are skipped, so only the widgets patch contributes to this kind and the
  // merged result equals it.
  EXPECT_EQ(merged_patch_of_kind(interface, GameFileKind::AccountDofus), account_widgets_patch());
  EXPECT_EQ(keys_of(merged_patch_of_kind(interface, GameFileKind::AccountPreset)),
            (std::vector<std::string>{"currentPreset", "currentFightPreset", "fightPresetId"}));
  // The interface list has no item for the shared file. The result is then an empty patch and not
  // an error.
  EXPECT_TRUE(merged_patch_of_kind(interface, GameFileKind::SharedDofus).empty());
  // A member met again replaces the earlier one where it stood; the account settings' own
  // widget members stay in their place.
  const std::vector<RecommendedItem> both = {{account_settings_patch, GameFileKind::AccountDofus},
                                             {account_widgets_patch, GameFileKind::AccountDofus}};
  // The account settings already contain the widget keys, so joining the second patch adds no key
  // and moves none; at most it replaces values in place.
  EXPECT_EQ(keys_of(merged_patch_of_kind(both, GameFileKind::AccountDofus)), keys_of(account_settings_patch()));
  EXPECT_EQ(map_without_keys(Value::parse(R"({"a":1,"b":2,"c":3})"), {"b"}), Value::parse(R"({"a":1,"c":3})"));
}

}  // namespace
}  // namespace pm::dofus
