// The settings document: which texts read (and as what), which make the whole document
// unreadable, and the exact file layout.
#include "data/user_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/write.hpp"

namespace pm::data {
namespace {

// Folds success and failure into one comparable string. A readable text becomes "ok " plus the
// document rewritten in compact form, so two texts that differ only in spacing or member order
// give the same outcome; a refusal becomes "error " plus the exception's message.
std::string outcome(const std::string& text) {
  try {
    return "ok " + json::to_compact(json::write(parse_user_settings(text)));
  } catch (const std::exception& e) {
    return std::string("error ") + e.what();
  }
}

// The arrays are balanced, so depth is the sole reason such a text can be refused: nested(3) gives
// "[[[]]]".
std::string nested(std::size_t arrays) { return std::string(arrays, '[') + std::string(arrays, ']'); }

TEST(UserSettingsReading, AcceptedDocuments) {
  const std::string empty = outcome("{}");
  ASSERT_TRUE(empty.starts_with("ok ")) << empty;
  struct Case {
    std::string text;
    std::string same_as;  // another text that must read the same
  };
  // A struct may also arrive as an array whose elements fill its members in order, with defaults
  // for the rest. So [{"loopMode":true},null,{"a":{}}] sets global, leaves app unset and fills
  // sequences. Unknown members such as "future" are skipped. A repeated key inside a map keeps its
  // last value (loopCount 2 for "7"), unlike a repeated struct field, which is refused.
  const Case cases[] = {
      {"{}", "[]"},
      {R"({"future":{"x":[1]},"global":{}})", "{}"},
      {R"({"app":null})", "{}"},
      {"{} \n\t\r\n", "{}"},
      {R"({"zaap_tours":{"1":{}},"global":{"loopMode":true}})", R"({"global":{"loopMode":true},"zaap_tours":{"1":{}}})"},
      {R"({"hunts":{"7":{"loopCount":1},"7":{"loopCount":2}}})", R"({"hunts":{"7":{"loopCount":2}}})"},
      {R"({"global":[true]})", R"({"global":{"loopMode":true}})"},
      {R"([{"loopMode":true},null,{"a":{}}])", R"({"global":{"loopMode":true},"sequences":{"a":{}}})"},
      {R"({"circuit_sequences":{"c1_s2":[]}})", R"({"circuit_sequences":{"c1_s2":{}}})"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome(c.text);
    // Equality alone is not enough here: two texts refused with the same message would also
    // compare equal.
    EXPECT_TRUE(got.starts_with("ok ")) << c.text << " -> " << got;
    EXPECT_EQ(got, outcome(c.same_as)) << c.text;
  }
}

TEST(UserSettingsReading, DefaultDocumentHasEightMembers) {
  const UserSettings doc = parse_user_settings("{}");
  EXPECT_EQ(doc, UserSettings{});
  const json::Value written = json::write(doc);
  std::vector<std::string> keys;
  // Collects the names in written order, so the comparison below pins the order in the file as
  // well as the set of names.
  for (const auto& [k, v] : written.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"global", "app", "sequences", "circuits", "circuit_sequences", "hunts",
                                            "dungeons", "zaap_tours"}));
  // Unset options are still written, so the default global object has its full 43 members rather
  // than none.
  EXPECT_EQ(written["global"].size(), 43u);
  EXPECT_TRUE(written["app"].is_null());
  EXPECT_EQ(written["zaap_tours"], json::Value::object());
}

TEST(UserSettingsReading, RefusedDocuments) {
  struct Case {
    std::string text;
    std::string reason;  // part of the message
  };
  // Null is accepted for app but not for global, for a map or for a profile inside a map. Reading
  // stops at the first problem met: with masterEnabled given as 1 and then 2, the wrong type of
  // the first value is reported before the repetition. An array with nine elements is one too long
  // for the eight members.
  const Case cases[] = {
      {"", "error JSON parse error"},
      {"{} x", "error JSON parse error"},
      {"\xEF\xBB\xBF{}", "byte order mark"},
      {R"({"global":{}, /* c */ "app":null})", "error JSON parse error"},
      {R"({"global":{},})", "error JSON parse error"},
      {R"({"global":null})", "invalid type: null, expected struct BotOptionsData"},
      {R"({"global":5})", "invalid type: integer `5`, expected struct BotOptionsData"},
      {R"({"global":{},"global":{}})", "duplicate field `global`"},
      {R"({"sequences":null})", "invalid type: null, expected a map"},
      {R"({"sequences":[]})", "invalid type: sequence, expected a map"},
      {R"({"circuits":{"3":null}})", "invalid type: null, expected struct BotOptionsData"},
      {R"({"circuits":{"3":{"loopCount":-1}}})", "invalid value: integer `-1`, expected u32"},
      {R"({"hunts":{"7":{"loopMode":true,"loopMode":true}}})", "duplicate field `loopMode`"},
      {R"({"app":{"locale":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"app":{"schedule":{"masterEnabled":1,"masterEnabled":2}}})", "invalid type: integer `1`, expected a boolean"},
      {"[{},null,{},{},{},{},{},{},{}]", "invalid length 9, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct UserSettings"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome(c.text);
    // The reason is searched for anywhere in the message, so wording or positions around it may
    // change without breaking a case.
    EXPECT_NE(got.find(c.reason), std::string::npos) << c.text << " -> " << got;
  }
}

TEST(UserSettingsReading, NestingIsBoundedAt127LevelsCountingTheDocument) {
  // document (1) > global (2) > combat's arrays (3 ...)
  auto doc = [](std::size_t arrays) { return R"({"global":{"combat":)" + nested(arrays) + "}}"; };
  // The two enclosing objects count as levels: 125 arrays + 2 = 127 is the deepest text that
  // reads, and 126 + 2 = 128 is refused. The failure message is cut to 200 characters because the
  // text is mostly brackets.
  EXPECT_TRUE(outcome(doc(125)).starts_with("ok ")) << outcome(doc(125)).substr(0, 200);
  EXPECT_NE(outcome(doc(126)).find("nesting deeper than 127 levels"), std::string::npos);
}

// Checks the layout by fragments that include the line breaks and indentation, so each fragment
// fixes both the depth of a member and its neighbours.
TEST(UserSettingsWriting, IndentsByTwoAndEndsAtTheClosingBrace) {
  UserSettings doc;
  doc.global.loopMode = true;
  doc.app = AppSettings{};
  doc.app->locale = "fr";
  doc.hunts["7"] = BotOptionsData{};
  // A list that is set but empty must be written as [], while an unset list would be null; keeping
  // the two apart is what lets the round trip at the end compare equal.
  doc.hunts["7"].disabledMapIds = std::vector<std::string>{};
  const std::string text = user_settings_text(doc);

  EXPECT_TRUE(text.starts_with("{\n  \"global\": {\n    \"loopMode\": true,\n    \"loopCount\": null,\n")) << text;
  EXPECT_NE(text.find("\n  \"app\": {\n    \"display\": null,\n"), std::string::npos);
  // "discord" has no comma after it and the closing brace follows, so this also pins it as the
  // last member of app.
  EXPECT_NE(text.find("\n    \"locale\": \"fr\",\n    \"discord\": null\n  },\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"sequences\": {},\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"hunts\": {\n    \"7\": {\n      \"loopMode\": null,\n"), std::string::npos);
  EXPECT_NE(text.find("\n      \"disabledMapIds\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n      \"zaapTourShowDiscovered\": null\n    }\n  },\n"), std::string::npos);
  // The text stops at the closing brace, with no line break after it.
  EXPECT_TRUE(text.ends_with("\n  \"dungeons\": {},\n  \"zaap_tours\": {}\n}")) << text.substr(text.size() - 60);
  EXPECT_EQ(text.find("aggression"), std::string::npos);

  // Reading the text back must give an equal document, so unset, empty and set values all survive
  // being written.
  EXPECT_EQ(parse_user_settings(text), doc);
}

TEST(UserSettingsWriting, AbsentApplicationSettingsAreWrittenAsNull) {
  // An unset app keeps its place in the file as an explicit null instead of being left out.
  const std::string text = user_settings_text(parse_user_settings(R"({"app":null})"));
  EXPECT_NE(text.find("\n  \"app\": null,\n"), std::string::npos);
}

TEST(ScopeMaps, SixResourceTypesNameAMap) {
  UserSettings doc;
  // The expected values are addresses of maps inside doc, so a match proves that scope_map hands
  // back the live map, not a copy or a neighbouring one. Names are singular and case-sensitive:
  // "Hunt" and "hunts" give a null pointer.
  const std::pair<const char*, ProfileMap*> cases[] = {
      {"sequence", &doc.sequences}, {"circuit", &doc.circuits}, {"circuit_sequence", &doc.circuit_sequences},
      {"hunt", &doc.hunts},         {"dungeon", &doc.dungeons}, {"zaap_tour", &doc.zaap_tours},
      {"global", nullptr},          {"Hunt", nullptr},          {"hunts", nullptr},
      {"", nullptr}};
  for (const auto& [type, map] : cases) {
    EXPECT_EQ(scope_map(doc, type), map) << type;
    // is_scope_type has to agree with scope_map for every name in the table; if the two drifted
    // apart, an accepted type could lead to a null map.
    EXPECT_EQ(is_scope_type(type), map != nullptr) << type;
  }
}

}  // namespace
}  // namespace pm::data
