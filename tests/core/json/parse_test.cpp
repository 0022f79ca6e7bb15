/*
 * Pins down what the JSON parser accepts, the values it builds and the place and reason it gives
 * for a refusal. Tests of accepted text parse it and compare types, members or the text written
 * back; tests of refused text catch ParseError and look at its reason, line, column and offset.
 * Options change two rules, what happens to repeated members and how deep nesting may go. Stored
 * files and messages may rely on these limits, so a loosened rule shows up here first.
 */
#include "core/json/parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json/write.hpp"

namespace pm::json {
namespace {

// The last value wins but stays where the key first stood, so "a" comes out before "b".
TEST(JsonParse, DuplicateKeysLastWinsKeepsTheFirstPlace) {
  const Value v = parse(R"({"a":1,"b":2,"a":{"c":3}})");
  EXPECT_EQ(to_compact(v), R"({"a":{"c":3},"b":2})");
}

TEST(JsonParse, DuplicateKeysKeepLeavesEveryMemberInOrder) {
  const Value v = parse(R"({"a":1,"b":2,"a":3,"n":{"x":1,"x":null}})", {.duplicates = Duplicates::Keep});
  // Four members: a, b, a and n. The repeat inside "n" belongs to the inner object and is kept
  // there too.
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(to_compact(v), R"({"a":1,"b":2,"a":3,"n":{"x":1,"x":null}})");
}

// Enough keys that a parser which looks up repeats differently in large objects is tested as well.
// The text has k0 to k99 and then k0, k99 and k50 again: 100 members when the last wins, 103 when
// all are kept.
TEST(JsonParse, DuplicateKeysInLargeObjects) {
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k0":"first","k99":"last","k50":[]})";
  const Value last = parse(text);
  ASSERT_EQ(last.size(), 100u);
  EXPECT_EQ(last.begin().key(), "k0");
  EXPECT_EQ(last["k0"], "first");
  EXPECT_EQ(last["k99"], "last");
  EXPECT_TRUE(last["k50"].is_array());
  EXPECT_EQ(last["k51"], 51);
  EXPECT_EQ(parse(text, {.duplicates = Duplicates::Keep}).size(), 103u);
}

TEST(JsonParse, IntegersStayApartFromFractionsAndExponents) {
  struct Case {
    const char* text;
    Value::value_t type;
  };
  // The spelling decides: any fraction or exponent gives a float, even for a whole value such as
  // 5e0. Integers past the 64-bit ranges, above 2^64-1 or below -2^63, turn into floats instead of
  // wrapping round. "-0" is a float because no integer could keep its sign.
  const Case cases[] = {
      {"5", Value::value_t::number_unsigned},
      {"0", Value::value_t::number_unsigned},
      {"-5", Value::value_t::number_integer},
      {"5.0", Value::value_t::number_float},
      {"5e0", Value::value_t::number_float},
      {"5E+1", Value::value_t::number_float},
      {"18446744073709551615", Value::value_t::number_unsigned},
      {"18446744073709551616", Value::value_t::number_float},
      {"-9223372036854775808", Value::value_t::number_integer},
      {"-9223372036854775809", Value::value_t::number_float},
      {"-0", Value::value_t::number_float},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).type(), c.type) << c.text;
  EXPECT_TRUE(std::signbit(parse("-0").get<double>()));
}

TEST(JsonParse, StringsAreDecoded) {
  EXPECT_EQ(parse(R"("caf\u00e9\n\"\\\/")").get<std::string>(), "caf\xC3\xA9\n\"\\/");
  // Two escapes form one surrogate pair and must be joined into a single character, U+1F600, of
  // four UTF-8 bytes.
  EXPECT_EQ(parse(R"("\ud83d\ude00")").get<std::string>(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(parse("\"\xE2\x82\xAC\"").get<std::string>(), "\xE2\x82\xAC");
  // An escaped NUL is allowed and becomes a real byte inside the string, whereas a raw one is
  // refused further down.
  EXPECT_EQ(parse(R"("a\u0000b")").get<std::string>(), std::string("a\0b", 3));
}

TEST(JsonParse, OnlyJsonWhiteSpaceAroundTheValue) {
  EXPECT_EQ(parse(" \t\r\n{}\n ").size(), 0u);
  EXPECT_EQ(parse("\n[ 1 ,\t2 ]\r\n"), Value::array({1, 2}));
}

// Builds "[[1]]" for a depth of 2, or {"k":{"k":1}} with objects, so the depth equals the number
// of containers around the 1.
std::string nested(std::size_t depth, bool objects = false) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += objects ? "{\"k\":" : "[";
  s += "1";
  for (std::size_t i = 0; i < depth; ++i) s += objects ? "}" : "]";
  return s;
}

TEST(JsonParse, NestingDepthIsBounded) {
  EXPECT_NO_THROW(parse(nested(128)));
  EXPECT_NO_THROW(parse(nested(128, true)));
  try {
    parse(nested(129));
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.reason(), "nesting deeper than 128 levels");
    EXPECT_EQ(e.line(), 1u);
    // All brackets stand on one line, so the 129th, the first one too deep, is at column 129.
    EXPECT_EQ(e.column(), 129u);
  }
  EXPECT_THROW(parse(nested(129, true)), ParseError);
  EXPECT_THROW(parse(nested(100000)), ParseError);  // no recursion to overflow

  const ParseOptions shallow{.max_depth = 2};
  // Two levels fit the limit of 2; the empty object in the next text is a third level and is
  // refused even though it holds nothing.
  EXPECT_NO_THROW(parse(R"({"a":[1]})", shallow));
  EXPECT_THROW(parse(R"({"a":[{}]})", shallow), ParseError);
  // Brackets inside strings do not count.
  EXPECT_NO_THROW(parse(R"(["[[[{{{\"["])", shallow));
}

TEST(JsonParse, RefusesEverythingElse) {
  struct Case {
    std::string text;
    const char* reason_part;
  };
  // The parts are the beginning or middle of a reason, so wording around them may change. Texts
  // with a NUL carry an explicit length, as a plain literal would end at that byte. "01" is read
  // as a complete 0 followed by something unexpected.
  const Case cases[] = {
      {"", "unexpected end of input"},
      {"   ", "unexpected end of input"},
      {"1 2", "expected end of input"},
      {"{} x", "expected end of input"},
      {"{}{}", "expected end of input"},
      {"[1,]", "unexpected ']'"},
      {"{\"a\":1,}", "unexpected '}'"},
      {"{'a':1}", "invalid literal"},
      {"tru", "invalid literal"},
      {"NaN", "invalid literal"},
      {"01", "expected end of input"},
      {"/*c*/1", "invalid literal"},
      {"\xEF\xBB\xBF{}", "byte order mark"},
      {"\f{}", "invalid literal"},
      {"\xC2\xA0{}", "invalid literal"},
      {"\"\xFF\"", "ill-formed UTF-8 byte"},
      {"\"\xC3\"", "ill-formed UTF-8 byte"},
      {"\"\xED\xA0\x80\"", "ill-formed UTF-8 byte"},
      {"\"\xC0\xAF\"", "ill-formed UTF-8 byte"},
      {R"("\ud800")", "surrogate"},
      {R"("\ud800x")", "surrogate"},
      {R"("\udc00")", "surrogate"},
      {"\"a\x01\"", "control character"},
      {"\"a\nb\"", "control character"},
      {R"("\x")", "after backslash"},
      {"[1e400]", "number overflow"},
      {"{\"a\" 1}", "expected ':'"},
      {"[1", "unexpected end of input"},
      // A raw NUL never ends the text early, wherever it stands.
      {std::string("{\"blob\":{\"x\":1}}\0{\"blob\":{\"y\":2}}", 33), "U+0000 (NUL)"},
      {std::string("{\"global\":{},\"app\":null}\0 trailing junk", 39), "U+0000 (NUL)"},
      {std::string("\0", 1), "U+0000 (NUL)"},
      {std::string("\0{}", 3), "U+0000 (NUL)"},
      {std::string("[1,\0 2]", 7), "U+0000 (NUL)"},
      {std::string("tr\0ue", 5), "U+0000 (NUL)"},
      {std::string("\"a\0b\"", 5), "control character U+0000"},
      {std::string("[1,]\0", 5), "unexpected ']'"},  // an earlier error stands
  };
  for (const auto& c : cases) {
    try {
      parse(c.text);
      // A non-fatal failure, so that the remaining rows are still checked.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ParseError& e) {
      EXPECT_NE(e.reason().find(c.reason_part), std::string::npos) << c.text << " -> " << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with("JSON parse error at line ")) << e.what();
    }
  }
}

TEST(JsonParse, ErrorsGiveLineAndColumn) {
  try {
    parse("{\n  \"a\": 1,\n  \"b\": tru\n}");
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.line(), 3u);
    EXPECT_EQ(e.column(), 11u);  // the line break that ends "tru"
    EXPECT_EQ(std::string(e.what()).substr(0, 37), "JSON parse error at line 3, column 11");
  }
  try {
    parse("[1] x");
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.line(), 1u);
    EXPECT_EQ(e.column(), 5u);
    // Offsets count from 0, lines and columns from 1.
    EXPECT_EQ(e.offset(), 4u);
  }
}

TEST(JsonParse, ANulIsRefusedAtItsLineAndColumn) {
  // 21 bytes in all: 11 up to the second line break, the closing brace at offset 11, the NUL at
  // 12, then 8 more. The second object must not be ignored silently, as it would be if the NUL
  // ended the text.
  const std::string text("{\n  \"a\": 1\n}\0{\"b\": 2}", 21);
  try {
    parse(text);
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.offset(), 12u);
    EXPECT_EQ(e.line(), 3u);
    EXPECT_EQ(e.column(), 2u);
  }
  std::string error;
  EXPECT_EQ(try_parse(text, &error), std::nullopt);
  EXPECT_TRUE(error.starts_with("JSON parse error at line 3, column 2: ")) << error;
  // Deep nesting before a NUL is still the depth error; after it, the NUL comes first.
  EXPECT_THROW(parse(std::string("[[[1]]]\0", 8), {.max_depth = 2}), ParseError);
  try {
    // The NUL at offset 3 comes before the nesting that would exceed the limit of 2, so the first
    // error in reading order is the one reported.
    parse(std::string("[1]\0[[[1]]]", 11), {.max_depth = 2});
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.offset(), 3u);
  }
}

TEST(JsonParse, MessagesStayValidUtf8) {
  try {
    parse("\"ab\xFF\"");
    FAIL();
  } catch (const ParseError& e) {
    // dump() throws on ill-formed UTF-8, so this would fail if the message quoted the bad byte
    // 0xFF as it stands.
    EXPECT_NO_THROW((void)Value(std::string(e.what())).dump());
  }
}

TEST(JsonTryParse, GivesNoneAndTheMessage) {
  std::string error;
  EXPECT_EQ(try_parse("[1, 2]", &error), Value::array({1, 2}));
  EXPECT_EQ(try_parse("[1, 2", &error), std::nullopt);
  EXPECT_TRUE(error.starts_with("JSON parse error at line 1, column ")) << error;
  // The message pointer may be left out when the reason does not matter.
  EXPECT_EQ(try_parse("{}{}"), std::nullopt);
  EXPECT_EQ(try_parse(R"({"a":1,"a":2})", nullptr, {.duplicates = Duplicates::Keep})->size(), 2u);
}

}  // namespace
}  // namespace pm::json
