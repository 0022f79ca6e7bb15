// The "bindingOverrides" document written for the application's key bindings.
#include "dofus/binding_overrides.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"

namespace pm::dofus {
namespace {

using json::Value;

// The overrides are JSON text stored as a string under "value", so a document is wrapped here
// without being parsed and may deliberately be malformed.
Value current_of(const std::string& document) { return Value{{"value", document}}; }

// The overrides document inside an answer.
Value document_of(const Result<Value>& built) {
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed build is
  // reported here and execution carries on to the next line.
  EXPECT_TRUE(built.ok());
  return json::parse(built.value()["value"].get<std::string>());
}

// Reads one member of an action's entries in file order. A member that is missing or not a string
// makes get throw, so ask only for members that the written entries all have.
std::vector<std::string> column(const Value& bindings, const char* key, const std::string& action) {
  std::vector<std::string> out;
  for (const auto& e : bindings)
    if (e["action"] == action) out.push_back(e[key].get<std::string>());
  return out;
}

// Besides the lower-case 8-4-4-4-12 shape, the pattern demands the version digit 4 at the start of
// the third group and one of 8, 9, a or b at the start of the fourth.
bool is_uuid_v4(const std::string& id) {
  static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(id, re);
}

// Nine entries, seven of them for "Bot/go", and one of those seven has no id, which leaves six ids
// to reuse. "Other/x" sits in the middle so that ids must be gathered from separated entries, and
// "extra" follows the list so that a lost or moved member shows.
const std::string kFile = R"({"version":2,"bindings":[)"
                          R"({"action":"Common/closeUI","id":"c1","path":"<Keyboard>/escape","interactions":"","processors":""},)"
                          R"({"action":"Bot/go","id":"g1","path":"<Keyboard>/a"},)"
                          R"({"action":"Bot/go","id":"g2","path":"DontShowBinding"},)"
                          R"({"action":"Bot/go","id":"g3","path":"DontShowBinding"},)"
                          R"({"action":"Other/x","id":"o1","path":"<Keyboard>/x"},)"
                          R"({"action":"Bot/go","id":"g4","path":"DontShowBinding"},)"
                          R"({"action":"Bot/go","path":"DontShowBinding"},)"
                          R"({"action":"Bot/go","id":"g5","path":"DontShowBinding"},)"
                          R"({"action":"Bot/go","id":"g6","path":"DontShowBinding"}],"extra":true})";

TEST(BindingOverridesDocument, ReplacedActionsKeepTheirIdsOthersStayInPlace) {
  const data::BindingMap bindings{{"Bot/go", {"KeyB", {}, "b"}}};
  const Value doc = document_of(build_binding_overrides(current_of(kFile), bindings));
  EXPECT_EQ(json::to_compact(doc).find(R"({"version":2,"bindings":[)"), 0u) << "other members stay, in place";
  EXPECT_EQ(doc["extra"], true);
  const Value& b = doc["bindings"];
  // Nine entries minus the seven old "Bot/go" ones leaves two in their old order, and six new ones
  // are appended: 2 + 6 = 8.
  ASSERT_EQ(b.size(), 8u);
  EXPECT_EQ(json::to_compact(b[0]), R"({"action":"Common/closeUI","id":"c1","path":"<Keyboard>/escape","interactions":"","processors":""})");
  EXPECT_EQ(b[1]["action"], "Other/x");
  EXPECT_EQ(column(b, "id", "Bot/go"), (std::vector<std::string>{"g1", "g2", "g3", "g4", "g5", "g6"}));
  // The real paths come first, followed by five hidden slots, so a lone key gives 1 + 5 = 6
  // entries and takes up exactly the six remembered ids.
  EXPECT_EQ(column(b, "path", "Bot/go"),
            (std::vector<std::string>{"<Keyboard>/b", "DontShowBinding", "DontShowBinding", "DontShowBinding",
                                      "DontShowBinding", "DontShowBinding"}));
  // interactions and processors are written as the string "null", not a JSON null, even though the
  // replaced entry had neither member.
  EXPECT_EQ(json::to_compact(b[2]), R"({"action":"Bot/go","id":"g1","path":"<Keyboard>/b","interactions":"null","processors":"null"})");
}

TEST(BindingOverridesDocument, ModifiersFreshIdsAndUnnamedCodes) {
  // The five modifier names yield only three modifier paths, and the key comes after them: 3 + 1 +
  // 5 hidden slots = 9 entries.
  const data::BindingMap bindings{{"Bot/go", {"Digit3", {"ctrl", "Ctrl", "super", "shift", "meta"}, "3"}},
                                  {"Other/x", {"F5", {}, "F5"}}};
  const Value doc = document_of(build_binding_overrides(current_of(kFile), bindings));
  const Value& b = doc["bindings"];
  // The old "Other/x" entry is removed before it turns out that F5 has no control name, so the
  // action ends with no entry at all rather than its previous path.
  EXPECT_TRUE(column(b, "path", "Other/x").empty()) << "a code without a control name loses its overrides";
  EXPECT_EQ(column(b, "path", "Bot/go"),
            (std::vector<std::string>{"<Keyboard>/ctrl", "<Keyboard>/shift", "<Keyboard>/leftMeta", "<Keyboard>/3",
                                      "DontShowBinding", "DontShowBinding", "DontShowBinding", "DontShowBinding",
                                      "DontShowBinding"}));
  const auto ids = column(b, "id", "Bot/go");
  // This must be fatal, because the iterator range and the indexes below rely on nine ids being
  // there.
  ASSERT_EQ(ids.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 6),
            (std::vector<std::string>{"g1", "g2", "g3", "g4", "g5", "g6"}));
  // Six ids are reused in order, so positions 6 to 8 are the ones that had to be generated.
  for (std::size_t i = 6; i < 9; ++i) EXPECT_TRUE(is_uuid_v4(ids[i])) << ids[i];
  EXPECT_NE(ids[6], ids[7]);
}

TEST(BindingOverridesDocument, AnUnreadableOrMissingValueStartsAfresh) {
  const data::BindingMap bindings{{"Bot/go", {"KeyA", {"alt"}, "a"}}};
  // Four ways for the current value to be unusable: no "value", text that does not parse, a root
  // that is an array, and a "value" that is an object instead of text. In each case the answer
  // holds "bindings" alone, with alt + a + 5 hidden slots = 7 entries.
  for (const Value& current : {Value(Value::value_t::object), current_of("{not json"), current_of("[1]"),
                               Value{{"value", Value{{"bindings", Value::array()}}}}}) {
    const Value doc = document_of(build_binding_overrides(current, bindings));
    ASSERT_EQ(doc.size(), 1u) << current.dump();
    EXPECT_EQ(doc["bindings"].size(), 7u) << current.dump();
    EXPECT_EQ(doc["bindings"][0]["path"], "<Keyboard>/alt");
  }
  // With nothing to replace, even the entry without an id passes through unchanged; ids are not
  // filled in for entries that are merely kept.
  const Value untouched = document_of(build_binding_overrides(current_of(kFile), {}));
  EXPECT_EQ(json::to_compact(untouched), json::to_compact(json::parse(kFile)))
      << "without bindings every entry stays";
}

TEST(BindingOverridesDocument, NoRandomBytesNoDocument) {
  // Returning false stands for a system that cannot supply random bytes.
  const auto no_random = [](unsigned char*, std::size_t) { return false; };
  const data::BindingMap bindings{{"Bot/go", {"KeyA", {}, "a"}}};
  // An empty current value offers no ids, so all six entries would need generated ones and the
  // build must fail instead of writing entries without proper ids.
  EXPECT_FALSE(build_binding_overrides(Value(Value::value_t::object), bindings, no_random).ok());
  EXPECT_TRUE(build_binding_overrides(current_of(kFile), bindings, no_random).ok())
      << "six remembered identifiers are enough: no random bytes needed";
  EXPECT_FALSE(random_uuid_v4(no_random).ok());
}

}  // namespace
}  // namespace pm::dofus
