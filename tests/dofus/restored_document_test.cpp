// The document the restore writes back for one game file: recorded values back in place, the
// saved presets and zaap options merged, and the change check.
#include "dofus/restored_document.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"

namespace pm::dofus {
namespace {

using json::Value;

Value parse(const char* text) { return json::parse(text); }

// Builds the records of one file that existed before. A null in `player` becomes nullopt, a key to
// remove. `uids` maps the name of a saved preset to the uid it had in the player's file, as
// {"Mine":1}, which the preset merge uses to undo renumbering.
FileProfile profile_of(const char* player, const char* uids = "{}") {
  FileProfile p;
  p.existed = true;
  const Value recorded = parse(player), recorded_uids = parse(uids);
  for (auto& [k, v] : recorded.items()) p.player[k] = v.is_null() ? std::nullopt : std::optional<Value>(v);
  for (auto& [k, v] : recorded_uids.items()) p.presetUids[k] = v;
  return p;
}

// `expected` is compared as text, so member order and number form count there, while `differs`
// follows looser rules. A row can therefore change the document and still report no difference.
TEST(RestoredDocument, RecordedValuesComeBackInPlace) {
  struct Case {
    const char* name;
    const char* document;
    const char* player;
    const char* expected;
    bool differs;
  };
  // Rows worth knowing: {"x":1,"y":2} takes the record's order y, x, but does not count as a
  // change. 1 against 1.0 does, although the JSON library's own comparison calls them equal. A
  // changed selectedTabIndex, 2 back to 0, is put into the document without being reported as a
  // difference.
  const Case cases[] = {
      {"an absent record removes the key, the last member takes its place", R"({"a":1,"b":2,"c":3,"d":4})",
       R"({"b":null})", R"({"a":1,"d":4,"c":3})", true},
      {"removing the last member", R"({"a":1,"b":2})", R"({"b":null})", R"({"a":1})", true},
      {"removing a missing key", R"({"a":1})", R"({"z":null})", R"({"a":1})", false},
      {"a value replaced in place", R"({"a":1,"fps":{"value":60},"z":0})", R"({"fps":{"value":30}})",
       R"({"a":1,"fps":{"value":30},"z":0})", true},
      {"a key the file lacks is appended", R"({"a":1})", R"({"fps":{"value":30}})", R"({"a":1,"fps":{"value":30}})", true},
      {"equal values: no change", R"({"fps":{"value":30}})", R"({"fps":{"value":30}})", R"({"fps":{"value":30}})", false},
      {"members in another order are equal", R"({"o":{"x":1,"y":2}})", R"({"o":{"y":2,"x":1}})", R"({"o":{"y":2,"x":1}})",
       false},
      {"1 and 1.0 differ", R"({"scale":{"value":1}})", R"({"scale":{"value":1.0}})", R"({"scale":{"value":1.0}})", true},
      {"only selectedTabIndex differs", R"({"selectedTabIndex":{"value":2}})", R"({"selectedTabIndex":{"value":0}})",
       R"({"selectedTabIndex":{"value":0}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty reference names no bot presets and no zaap options, so these rows exercise the
    // plain path where a record replaces, adds or removes a key.
    const auto r = restored_document(parse(c.document), profile_of(c.player), Value::object());
    EXPECT_EQ(r.document.dump(), parse(c.expected).dump());
    EXPECT_EQ(r.differs, c.differs);
  }
}

// The setting's value is a string that itself holds JSON. Comparing the strings would report a
// difference for mere formatting or extra members, so the check has to compare the bindings
// inside.
TEST(RestoredDocument, BindingsCompareByMeaning) {
  // `extra` goes between the end of the array and the closing brace: `,"x":1` gives
  // {"bindings":[...],"x":1}.
  auto overrides = [](const char* path, const char* extra) {
    return Value{{"value", std::string(R"({"bindings":[{"action":"Menu/openInventory","path":")") + path + "\"}]" +
                               extra + "}"}};
  };
  const Value doc = Value{{"bindingOverrides", overrides("<Keyboard>/i", "")}};
  FileProfile same;
  same.player["bindingOverrides"] = overrides("<Keyboard>/i", R"(,"x":1)");  // another text, the same bindings
  EXPECT_FALSE(restored_document(doc, same, Value::object()).differs);
  FileProfile other;
  other.player["bindingOverrides"] = overrides("<Keyboard>/o", "");
  // One changed key path, i to o, is a real difference and must be reported.
  EXPECT_TRUE(restored_document(doc, other, Value::object()).differs);
}

TEST(RestoredDocument, SavedPresetsGetThePlayersOwnBackWithTheirUids) {
  // The reference tells which presets are the bot's, by name: Farm and Combat. The document below
  // also has presets that the player made or that appeared later.
  const Value reference = parse(R"({"savedPresets":{"value":[{"presetName":"Farm","uid":0},{"presetName":"Combat","uid":1}]}})");
  const Value document = parse(R"({"savedPresets":{"extra":true,"value":[
      {"presetName":"Farm","uid":0,"bot":true},{"presetName":"Combat","uid":1},
      {"presetName":"Mine","uid":2},{"presetName":"Other","uid":3},{"uid":9},
      {"presetName":"New","uid":4},{"presetName":"Clash","uid":1}]}})");
  // The player had a Farm of their own, so its name is the bot's but its contents are not. Mine
  // and Other had uids 1 and 2, which the document now shows as 2 and 3.
  const auto profile = profile_of(
      R"({"savedPresets":{"value":[{"presetName":"Farm","uid":0,"mine":true},{"presetName":"Mine","uid":1},{"presetName":"Other","uid":2}]}})",
      R"({"Farm":0,"Mine":1,"Other":2})");
  const auto r = restored_document(document, profile, reference);
  // The bot's Farm and Combat and the entry without a name are dropped. Mine and Other get 1 and 2
  // back, and New keeps 4. Clash had 1, now Mine's, and moves to the free 3. The player's own Farm
  // comes back from the records at the end with uid 0. `extra`, beside the list, is kept.
  EXPECT_EQ(r.document["savedPresets"].dump(), parse(R"({"extra":true,"value":[
      {"presetName":"Mine","uid":1},{"presetName":"Other","uid":2},{"presetName":"New","uid":4},
      {"presetName":"Clash","uid":3},{"presetName":"Farm","uid":0,"mine":true}]})").dump());
  EXPECT_TRUE(r.differs);

  // No bot presets in the reference: the file's named presets stay, no record is taken back.
  const auto none = restored_document(document, profile, Value::object());
  std::vector<std::string> names;
  for (const auto& p : none.document["savedPresets"]["value"]) names.push_back(p["presetName"]);
  // Farm and Combat stay because nothing marks them as the bot's, and the recorded Farm is not
  // added a second time. The entry without a name is dropped here too.
  EXPECT_EQ(names, (std::vector<std::string>{"Farm", "Combat", "Mine", "Other", "New", "Clash"}));
}

TEST(RestoredDocument, ZaapSelectionPutsBackOnlyTheApplicationsOptions) {
  // The options named in the reference, showUnknownZaap and sortBy, are the ones the application
  // sets. The others in the file belong to the player and must survive.
  const Value reference = parse(R"({"zaapSelectionData":{"value":{"showUnknownZaap":false,"sortBy":1}}})");
  const Value document = parse(
      R"({"zaapSelectionData":{"value":{"showUnknownZaap":false,"favoriteZaapMapIds":[7],"sortBy":1,"mine":2}}})");
  const auto with = restored_document(
      document, profile_of(R"({"zaapSelectionData":{"value":{"showUnknownZaap":true,"sortBy":0}}})"), reference);
  // Both options return to the recorded values in their old places, while favoriteZaapMapIds and
  // `mine` come from the file, although the record lacks them.
  EXPECT_EQ(with.document["zaapSelectionData"].dump(),
            parse(R"({"value":{"showUnknownZaap":true,"favoriteZaapMapIds":[7],"sortBy":0,"mine":2}})").dump());
  // Recorded without the option: it is removed, the last option taking its place.
  const auto without =
      restored_document(document, profile_of(R"({"zaapSelectionData":{"value":{"sortBy":0}}})"), reference);
  // Removing the first of four options moves the last, `mine`, into its place, which gives mine,
  // favoriteZaapMapIds, sortBy.
  EXPECT_EQ(without.document["zaapSelectionData"].dump(),
            parse(R"({"value":{"mine":2,"favoriteZaapMapIds":[7],"sortBy":0}})").dump());
  // The file lacks the setting: the record itself is the base.
  const auto missing = restored_document(Value::object(), profile_of(R"({"zaapSelectionData":{"value":{"sortBy":0}}})"),
                                         reference);
  EXPECT_EQ(missing.document["zaapSelectionData"].dump(), parse(R"({"value":{"sortBy":0}})").dump());
}

// The tests above pass small references of their own. This one checks that the real one has the
// members the merges look up; without them the bot's presets and options could not be told from
// the player's.
TEST(RestoredDocument, TheReferenceHoldsTheBotsPresetsAndZaapOptions) {
  const Value reference = recommended_reference();
  ASSERT_TRUE(reference["savedPresets"]["value"].is_array());
  std::vector<std::string> names;
  for (const auto& p : reference["savedPresets"]["value"]) names.push_back(p["presetName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Farm", "Combat"}));
  EXPECT_TRUE(reference["zaapSelectionData"]["value"].is_object());
  EXPECT_TRUE(reference.contains("bindingOverrides"));
}

}  // namespace
}  // namespace pm::dofus
