// The text each key position types under the X server's keyboard layout, and the layout family.
#include "dofus/keyboard_layout.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/proc/proc.hpp"
#include "support/scoped_env.hpp"
#include "support/xvfb.hpp"

namespace pm::dofus {
namespace {

using json::Value;

// Checks the path from a physical key to the text it types: JSON key positions are read, scan
// codes become X keycodes, and a layout turns them into printable text and a family. Layouts come
// either from an XKB name, which needs no server, or from the X server that DISPLAY points to.
// Answers are compared as dumped JSON, so the names appear sorted and not in the order of the keys
// asked.
TEST(KeyboardLayout, PrintableTexts) {
  struct Case {
    const char* text;
    bool kept;
  };
  // A text of blanks alone is refused, including the no-break space U+00A0 and the ideographic
  // space U+3000, but a blank before a letter is kept. One control character refuses the whole
  // text, as in "a" followed by U+0085.
  const Case cases[] = {{"a", true},     {"^", true},      {"ab", true},         {"", false},
                        {" ", false},    {"\t", false},    {"\x1b", false},      {"\r", false},
                        {"\u00A0", false}, {"\u3000", false}, {"a\u0085", false},  {"\x7f", false},
                        {" a", true},    {"é", true}};
  for (const auto& c : cases) EXPECT_EQ(printable_key_text(c.text).has_value(), c.kept) << "[" << c.text << "]";
}

TEST(KeyboardLayout, KeyPositionsInBothFormsAndTheirRefusals) {
  // A position is either an object or an array in the order code, windowsScan, macosKey.
  const auto keys = json::read<std::vector<KeyPosition>>(
      json::parse(R"([{"code":"KeyQ","windowsScan":16,"macosKey":12},["Digit1",2,18]])"));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].code, "Digit1");
  EXPECT_EQ(keys[1].windowsScan, 2u);
  // In turn: a missing macosKey, a negative scan code, 65536 as the first value past 16 bits, an
  // array that is too short, and a code that is not a string.
  for (const char* bad : {R"([{"code":"KeyQ","windowsScan":16}])", R"([{"code":"KeyQ","windowsScan":-1,"macosKey":12}])",
                          R"([{"code":"KeyQ","windowsScan":16,"macosKey":65536}])", R"([["KeyQ",16]])",
                          R"([{"code":7,"windowsScan":16,"macosKey":12}])"})
    EXPECT_THROW(json::read<std::vector<KeyPosition>>(json::parse(bad)), json::ReadError) << bad;
}

TEST(KeyboardLayout, ScanCodesOfTheExtendedKeys) {
  // Plain scan codes are shifted by 8: 16 + 8 = 24. The shift fails for extended keys: 0x48 + 8
  // would be 80, while the arrow is 111.
  EXPECT_EQ(platform::x_keycode_of_scan_code(16), 24u);
  EXPECT_EQ(platform::x_keycode_of_scan_code(0xE048), 111u);  // arrow up
  EXPECT_EQ(platform::x_keycode_of_scan_code(0), std::nullopt);
  EXPECT_EQ(platform::x_keycode_of_scan_code(0xE0FF), std::nullopt);
}

TEST(KeyboardLayout, NoDisplayMeansNoTexts) {
  // A display number where no server is expected, so the connection fails and current() gives
  // null.
  test::ScopedEnv none("DISPLAY", ":9999");
  const auto layout = platform::KeyboardLayout::current();
  EXPECT_EQ(layout, nullptr);
  const std::vector<KeyPosition> keys{{"KeyQ", 16, 12}};
  // The null layout is passed on as it is; the reader answers a null family and an empty names
  // object.
  EXPECT_EQ(keyboard_layout_json(read_keyboard_layout(keys, layout.get())).dump(), R"({"family":null,"names":{}})");
}

// Built once and shared by reference. Space and Escape type only a blank and a control character,
// so they stay out of the names, as do the arrow and 0x7E.
const std::vector<KeyPosition>& probe_keys() {
  static const std::vector<KeyPosition> keys{{"KeyQ", 16, 12},   {"BracketLeft", 26, 33}, {"Space", 57, 49},
                                             {"Escape", 1, 53},  {"ArrowUp", 0xE048, 126}, {"Digit1", 2, 18},
                                             {"KeyQ", 30, 0},    {"Nowhere", 0x7E, 0}};
  return keys;
}

// The layouts as the X server loads them from the XKB data: the key right of Tab, a dead key,
// a Cyrillic layout, and keys that type nothing printable. The second "KeyQ" (scan code 30)
// replaces the first in the names.
TEST(KeyboardLayout, LayoutsOfTheXkbData) {
  struct Case {
    const char* layout;
    const char* answer;
    const char* probe;  // what the key right of Tab types
  };
  // The family goes with the probe text: "a" gives azerty, "q" gives qwerty, and "й" gives none.
  // German therefore counts as qwerty.
  const Case cases[] = {
      {"fr", R"({"family":"azerty","names":{"BracketLeft":"^","Digit1":"&","KeyQ":"q"}})", "a"},
      {"us", R"({"family":"qwerty","names":{"BracketLeft":"[","Digit1":"1","KeyQ":"a"}})", "q"},
      {"ru", R"({"family":null,"names":{"BracketLeft":"х","Digit1":"1","KeyQ":"ф"}})", "й"},
      {"de", R"({"family":"qwerty","names":{"BracketLeft":"ü","Digit1":"1","KeyQ":"a"}})", "q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const auto layout = platform::KeyboardLayout::from_names(c.layout);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(keyboard_layout_json(read_keyboard_layout(probe_keys(), layout.get())).dump(), c.answer);
    EXPECT_EQ(platform::scan_code_text(kProbeScanCode, *layout), std::optional<std::string>(c.probe));
  }
  const auto fr = platform::KeyboardLayout::from_names("fr");
  EXPECT_EQ(platform::scan_code_text(26, *fr), "^") << "a dead key answers its spacing character";
  EXPECT_EQ(platform::scan_code_text(0x7F, *fr), std::nullopt);
  // With no keys asked the family is still found, so it does not depend on the caller's list.
  EXPECT_EQ(keyboard_layout_json(read_keyboard_layout({}, fr.get())).dump(), R"({"family":"azerty","names":{}})");
}

// The layout the X server uses, read over the X connection (Xvfb starts with the US layout).
TEST(KeyboardLayout, TheXServersLayout) {
  const auto xvfb = test::program("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  test::VirtualScreen screen;
  ASSERT_TRUE(screen.start(*xvfb));
  // Declared after the screen, so it is destroyed while the screen object still exists.
  test::ScopedEnv display("DISPLAY", screen.display());
  const auto layout = platform::KeyboardLayout::current();
  ASSERT_NE(layout, nullptr);
  // The same answer as "us" above, this time obtained from the running server.
  EXPECT_EQ(keyboard_layout_json(read_keyboard_layout(probe_keys(), layout.get())).dump(),
            R"({"family":"qwerty","names":{"BracketLeft":"[","Digit1":"1","KeyQ":"a"}})");
}

}  // namespace
}  // namespace pm::dofus
