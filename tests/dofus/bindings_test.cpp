// The key-binding codec between the game's control paths and the page's descriptors.
#include "dofus/bindings.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"

namespace pm::dofus {
namespace {

using json::Value;
using Paths = std::vector<std::string>;

std::string kb(std::string_view name) { return "<Keyboard>/" + std::string(name); }

// Builds the setting as the game stores it, with the list serialised to text inside "value" rather
// than nested as JSON.
Value overrides(const Value& bindings) { return Value{{"value", json::to_compact(Value{{"bindings", bindings}})}}; }

// Separates elements that are skipped from actions that are kept without paths. An empty, numeric
// or missing action and a bare string leave no trace, while a hidden, missing or empty path still
// leaves its action with an empty list.
TEST(BindingOverrides, DecodesActionsAndTheirPaths) {
  const Value setting = overrides(Value::parse(R"([
    {"action":"a1","path":"<Keyboard>/leftCtrl"},
    {"action":"a1","path":"<Keyboard>/a","interactions":"x"},
    {"action":"hidden","path":"DontShowBinding"},
    {"action":"","path":"<Keyboard>/b"},
    {"action":7,"path":"<Keyboard>/b"},
    {"path":"<Keyboard>/b"},
    {"action":"nopath"},
    "not an element",
    {"action":"a2","path":""}
  ])"));
  const ActionPaths decoded = decode_binding_overrides(setting);
  EXPECT_EQ(decoded, (ActionPaths{{"a1", {kb("leftCtrl"), kb("a")}}, {"hidden", {}}, {"nopath", {}}, {"a2", {}}}));
  const auto collected = collect_decoded_bindings(decoded);
  // The second stage drops the three actions that have no path, so only a1 gets a descriptor.
  ASSERT_EQ(collected.size(), 1u) << "actions without a key are dropped";
  EXPECT_EQ(collected.at("a1"), (data::BindingDescriptor{"KeyA", {"ctrl"}, "a"}));
  EXPECT_EQ(json::to_compact(serialize_binding_descriptor(collected.at("a1"))),
            R"({"code":"KeyA","modifiers":["ctrl"],"displayKey":"a"})");

  // The five unreadable forms are a "value" that is not text, text that does not parse, "bindings"
  // that is not an array, no "value", and a setting that is not an object. They decode to an empty
  // result, not an error.
  for (const Value& unreadable : {Value{{"value", Value{{"bindings", Value::array()}}}}, Value{{"value", "{not json"}},
                                  Value{{"value", R"({"bindings":{}})"}}, Value{{"other", 1}}, Value("text")})
    EXPECT_TRUE(decode_binding_overrides(unreadable).empty()) << unreadable.dump();
}

TEST(BindingPaths, DecodeWithTheTableAndTheLastKeyWins) {
  struct Case {
    Paths paths;
    std::vector<std::string> modifiers;
    std::optional<std::string> code;
    std::string display;
  };
  // Modifiers are appended in path order with repeats kept, so cmd and rightCommand give "meta"
  // twice. Another key replaces the one before it: a then b ends as KeyB. An unknown name such as
  // f5 serves as both code and display text. The prefix is matched with its case, so
  // "<keyboard>/a" stays whole. An empty name still sets an empty code, unlike having no key at
  // all.
  const Case cases[] = {
      {{kb("leftCtrl"), kb("a")}, {"ctrl"}, "KeyA", "a"},
      {{kb("A")}, {}, "KeyA", "A"},
      {{kb("7")}, {}, "Digit7", "7"},
      {{kb("a"), kb("b")}, {}, "KeyB", "b"},
      {{kb("f5")}, {}, "f5", "f5"},
      {{"<keyboard>/a"}, {}, "<keyboard>/a", "<keyboard>/a"},
      {{"<Mouse>/leftButton"}, {}, "<Mouse>/leftButton", "<Mouse>/leftButton"},
      {{kb("")}, {}, "", ""},
      {{kb("rightShift"), kb("cmd"), kb("leftAlt"), kb("rightCommand")}, {"shift", "meta", "alt", "meta"}, std::nullopt, ""},
      {{kb("equals")}, {}, "Equal", "="},
      {{kb("backquote")}, {}, "Backquote", "`"},
      {{kb("backslash")}, {}, "Backslash", "\\"},
      {{kb("leftBracket")}, {}, "BracketLeft", "["},
      {{kb("space")}, {}, "Space", " "},
      {{kb("enter")}, {}, "Enter", "⏎"},
      {{kb("tab")}, {}, "Tab", "⇥"},
      {{kb("escape")}, {}, "Escape", "⎋"},
      {{}, {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto d = decode_binding_paths(c.paths);
    // The last case has no paths, so the message must test for that before taking the first one.
    EXPECT_EQ(d.modifiers, c.modifiers) << (c.paths.empty() ? "" : c.paths[0]);
    EXPECT_EQ(d.code, c.code) << (c.paths.empty() ? "" : c.paths[0]);
    EXPECT_EQ(d.displayKey, c.display) << (c.paths.empty() ? "" : c.paths[0]);
  }
}

TEST(BindingChord, SortedModifiersThenTheCode) {
  // Modifiers are sorted by name, so the order in which the slots were filled does not change the
  // chord.
  EXPECT_EQ(binding_chord({"shift", "ctrl"}, "KeyA"), "ctrl+shift+KeyA");
  EXPECT_EQ(binding_chord({}, "Escape"), "Escape");
  EXPECT_EQ(binding_chord({"alt"}, std::nullopt), "alt");
  EXPECT_EQ(binding_chord({}, std::nullopt), "");
  EXPECT_EQ(binding_paths_chord({kb("leftCtrl"), kb("rightCtrl"), kb("s")}), "ctrl+ctrl+KeyS");
  // Sorting does not remove repeats: both ctrl keys give "ctrl+ctrl+KeyS", which differs from
  // "ctrl+KeyS".
  EXPECT_NE(binding_paths_chord({kb("leftCtrl"), kb("rightCtrl"), kb("s")}), binding_paths_chord({kb("ctrl"), kb("s")}));
  // No paths at all means no chord, whereas binding_chord with neither modifiers nor a code gives
  // an empty string.
  EXPECT_EQ(binding_paths_chord({}), std::nullopt);
  EXPECT_EQ(binding_paths_chord({kb("leftShift")}), "shift");
}

TEST(ControlNameForCode, InvertsTheKeyRows) {
  // The pattern rows accept exactly one character of the right kind after the prefix: KeyAB is too
  // long, Key1 has a digit where a letter belongs, and Digitx the reverse. F5 and "ctrl" have no
  // control name either.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"KeyQ", "q"},     {"Digit0", "0"},        {"Equal", "equals"}, {"BracketLeft", "leftBracket"},
      {"Space", "space"}, {"Escape", "escape"},   {"KeyAB", std::nullopt}, {"F5", std::nullopt},
      {"ctrl", std::nullopt}, {"Key1", std::nullopt}, {"Digitx", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(control_name_for_code(code), name) << code;
  // Every named key goes there and back.
  for (const char* control : {"period", "comma", "minus", "equals", "semicolon", "quote", "backquote", "leftBracket",
                              "rightBracket", "backslash", "slash", "space", "enter", "tab", "escape"}) {
    const auto code = decode_binding_paths({kb(control)}).code;
    // Fatal because the next line dereferences the code.
    ASSERT_TRUE(code);
    EXPECT_EQ(control_name_for_code(*code), control);
  }
}

}  // namespace
}  // namespace pm::dofus
