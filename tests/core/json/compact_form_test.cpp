// The compact-form check against the value writer: whatever it accepts, parsing and writing the
// text again gives it back unchanged; what it refuses is left to the parser.
#include "core/json/compact_form.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"

namespace pm::json {
namespace {

TEST(CompactForm, AcceptsOnlyWhatTheWriterGivesBack) {
  struct Case {
    std::string text;
    bool compact;
  };
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  const std::string deeper = std::string(129, '[') + std::string(129, ']');
  const Case cases[] = {
      {R"({"level":12})", true},
      {R"([{"coords":[3,-4]}])", true},
      {R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})", true},  // the same key in other objects
      {R"([true,false,null,"",0,-1,123456789012345678])", true},
      {R"({"":"\"\\\b\f\n\r\t\u0000\u001f\u0001 / é 😀"})", true},
      {"\"\x7f\"", true},
      {"5", true},
      {deep, true},
      {"[]", true},
      {"{}", true},
      // Repeats, blanks and other wordings the writer changes.
      {R"({"a":1,"a":2})", false},
      {R"({"a":{"b":1,"b":1}})", false},
      {R"({"a": 1})", false},
      {" 1", false},
      {"1 ", false},
      {"-0", false},
      {"01", false},
      {"1.5", false},
      {"1e3", false},
      {"1234567890123456789", false},
      {"18446744073709551615", false},
      {R"("\u00E9")", false},
      {R"("\u00e9")", false},
      {R"("\u000a")", false},
      {R"("\u001F")", false},
      {R"("\/")", false},
      {R"("\ud83d\ude00")", false},
      // Not JSON at all.
      {"", false},
      {"\"\x01\"", false},
      {"\"\xC3\x28\"", false},
      {"\"\xED\xA0\x80\"", false},
      {R"("open)", false},
      {R"("\)", false},
      {R"("\u00)", false},
      {"[1,]", false},
      {"[1", false},
      {R"({"a"})", false},
      {R"({"a":})", false},
      {R"({1:2})", false},
      {"-", false},
      {"tru", false},
      {"nul", false},
      {std::string("[0]\0", 4), false},
      {deeper, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_compact_form(c.text), c.compact);
    if (c.compact) EXPECT_EQ(to_compact(parse(c.text)), c.text);
  }
  // An object past the keys searched for repeats is left to the parser.
  std::string wide = "{";
  for (int i = 0; i < 65; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  EXPECT_FALSE(is_compact_form(wide + "}"));
}

}  // namespace
}  // namespace pm::json
