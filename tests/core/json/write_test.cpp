/*
 * Pins the exact text that to_compact and to_pretty give for a value by comparing it with
 * literals. Values are built directly or read with parse, and the last test sends the pretty form
 * through the parser again to show that layout does not change the content.
 */
#include "core/json/write.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"

namespace pm::json {
namespace {

TEST(JsonToPretty, TwoBlanksPerLevelAndNoTrailingLineBreak) {
  const Value v = parse(R"({"z":1,"list":[true,null,{"x":"y"},[]],"empty":{},"n":{"deep":[1.5]}})");
  EXPECT_EQ(to_pretty(v),
            "{\n"
            "  \"z\": 1,\n"
            "  \"list\": [\n"
            "    true,\n"
            "    null,\n"
            "    {\n"
            "      \"x\": \"y\"\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"n\": {\n"
            "    \"deep\": [\n"
            "      1.5\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(JsonToPretty, EmptyContainersAndScalarsStayOnOneLine) {
  EXPECT_EQ(to_pretty(Value::object()), "{}");
  EXPECT_EQ(to_pretty(Value::array()), "[]");
  EXPECT_EQ(to_pretty(Value("x")), "\"x\"");
  EXPECT_EQ(to_pretty(Value(nullptr)), "null");
}

TEST(JsonToCompact, KeepsMemberOrderWithoutBlanks) {
  Value v = Value::object();
  v["b"] = 1;
  v["a"] = Value::array({1, 2, Value::object()});
  v["c"] = "x";
  v["b"] = 2;  // set again: keeps its place
  EXPECT_EQ(to_compact(v), R"({"b":2,"a":[1,2,{}],"c":"x"})");
  // Blanks in the parsed text are not kept, but "y" stays ahead of "x", so members are not sorted.
  EXPECT_EQ(to_compact(parse(R"( { "y" : 1 , "x" : [ ] } )")), R"({"y":1,"x":[]})");
}

// A whole double keeps its .0 and zero its sign; 18446744073709551615 is 2^64 - 1, too large for a
// signed 64-bit integer. Slashes and non-ASCII text pass unescaped.
TEST(JsonWriters, NumbersAndEscapes) {
  struct Case {
    Value value;
    const char* compact;
  };
  const Case cases[] = {
      {Value(1.0), "1.0"},
      {Value(1.5), "1.5"},
      {Value(-0.0), "-0.0"},
      {Value(-3), "-3"},
      {Value(18446744073709551615u), "18446744073709551615"},
      {Value("q\"b\\s/n\nt\tc\x01"), R"("q\"b\\s/n\nt\tc\u0001")"},
      {Value("caf\xC3\xA9 \xF0\x9F\x98\x80"), "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_compact(c.value), c.compact);
}

TEST(JsonWriters, InvalidUtf8IsReplacedNotThrown) {
  // The literal is split because \xFFb would be read as one hex escape. \xFF and the cut-off \xC3
  // each become U+FFFD, the bytes EF BF BD.
  const Value v = Value::array({std::string("a\xFF" "b"), std::string("\xC3")});
  EXPECT_EQ(to_compact(v), "[\"a\xEF\xBF\xBD" "b\",\"\xEF\xBF\xBD\"]");
  EXPECT_NO_THROW(to_pretty(v));
}

TEST(JsonWriters, RoundTrip) {
  const char* text = R"({"k":[1,-2,3.25,"s",{"":null}],"e":{},"b":false})";
  const Value v = parse(text);
  EXPECT_EQ(to_compact(v), text);
  EXPECT_EQ(parse(to_pretty(v)), v);
}

}  // namespace
}  // namespace pm::json
