#include "core/json/read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/outcome.hpp"

namespace pm::json {
namespace {

using testing::outcome;
using testing::outcome_of;

TEST(JsonDescribeFound, NamesEachKindOfValue) {
  struct Case {
    const char* json;
    std::string found;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"0", "integer `0`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"1.5", "floating point `1.5`"},
      {"1.0", "floating point `1.0`"},
      {"-2.5", "floating point `-2.5`"},
      {"1e5", "floating point `100000.0`"},
      {"1E2", "floating point `100.0`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"1e16", "floating point `10000000000000000.0`"},
      {"1e300", "floating point `1" + std::string(300, '0') + ".0`"},
      {"1.25e300", "floating point `125" + std::string(298, '0') + ".0`"},
      {"0.001", "floating point `0.001`"},
      {"0.00001", "floating point `0.00001`"},
      {"1e-6", "floating point `0.000001`"},
      {"1e-7", "floating point `0.0000001`"},
      {"-2.5e-10", "floating point `-0.00000000025`"},
      {"1.7976931348623157e308", "floating point `17976931348623157" + std::string(292, '0') + ".0`"},
      {"5e-324", "floating point `0." + std::string(323, '0') + "5`"},
      {"123456.789e3", "floating point `123456789.0`"},
      {"1.5e-7", "floating point `0.00000015`"},
      {"-0", "floating point `-0.0`"},
      {"0.0", "floating point `0.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"\"x\"", "string \"x\""},
      {"\"\"", "string \"\""},
      {R"("say \"hi\"")", R"(string "say \"hi\"")"},
      {R"("a\\b")", R"(string "a\\b")"},
      {R"("line\nnext\r\tend")", R"(string "line\nnext\r\tend")"},
      {R"("\u0000\u001f\u007f")", R"(string "\0\u{1f}\u{7f}")"},
      {R"("caf\u00e9 \u00a0 e\u0301")", "string \"caf\xC3\xA9 \\u{a0} e\\u{301}\""},
      {R"("it's / ok")", R"(string "it's / ok")"},
      {"[]", "sequence"},
      {"[1,2]", "sequence"},
      {"{}", "map"},
      {R"({"a":1})", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_found(parse(c.json)), c.found) << c.json;
}

TEST(JsonDescribeFound, IntegersBuiltInCodeReadTheSameAsParsedOnes) {
  EXPECT_EQ(describe_found(Value(5)), "integer `5`");
  EXPECT_EQ(describe_found(Value(-7)), "integer `-7`");
  EXPECT_EQ(describe_found(Value(3u)), "integer `3`");
  EXPECT_EQ(describe_found(Value(2.0)), "floating point `2.0`");
}

// Shortest round-trip digits in plain decimal, never an exponent, at least one decimal place.
TEST(JsonFormatFloat, ShortestDigitsInPlainDecimal) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {123.456, "123.456"},
      {-1e21, "-1000000000000000000000.0"},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0') + ".0"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {1234567890123456.0, "1234567890123456.0"},
      {12345678901234567.0, "12345678901234568.0"},
      {1e16, "10000000000000000.0"},
      {1e-7, "0.0000001"},
      {0.000123, "0.000123"},
      {std::nan(""), "NaN"},
      {-INFINITY, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.text;
}

// One row: a reader, the JSON it is given, and what comes of it.
struct ReadCase {
  std::function<std::string(std::string_view)> reader;
  const char* json;
  std::string result;
};

template <class T>
std::function<std::string(std::string_view)> as() {
  return [](std::string_view text) { return outcome<T>(text); };
}

void run(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.reader(c.json), c.result) << c.json;
}

TEST(JsonScalarReaders, StringAndBoolean) {
  run({
      {as<std::string>(), R"("x")", R"(ok "x")"},
      {as<std::string>(), R"("")", R"(ok "")"},
      {as<std::string>(), "5", "invalid type: integer `5`, expected a string"},
      {as<std::string>(), "null", "invalid type: null, expected a string"},
      {as<std::string>(), "true", "invalid type: boolean `true`, expected a string"},
      {as<std::string>(), "[]", "invalid type: sequence, expected a string"},
      {as<std::string>(), "{}", "invalid type: map, expected a string"},
      {as<bool>(), "true", "ok true"},
      {as<bool>(), "false", "ok false"},
      {as<bool>(), R"("true")", R"(invalid type: string "true", expected a boolean)"},
      {as<bool>(), "1", "invalid type: integer `1`, expected a boolean"},
      {as<bool>(), "null", "invalid type: null, expected a boolean"},
  });
}

TEST(JsonScalarReaders, SignedIntegers) {
  run({
      {as<std::int64_t>(), "5", "ok 5"},
      {as<std::int64_t>(), "-5", "ok -5"},
      {as<std::int64_t>(), "9223372036854775807", "ok 9223372036854775807"},
      {as<std::int64_t>(), "-9223372036854775808", "ok -9223372036854775808"},
      {as<std::int64_t>(), "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {as<std::int64_t>(), "-9223372036854775809",
       "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {as<std::int64_t>(), "18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected i64"},
      {as<std::int64_t>(), "5.0", "invalid type: floating point `5.0`, expected i64"},
      {as<std::int64_t>(), "1e3", "invalid type: floating point `1000.0`, expected i64"},
      {as<std::int64_t>(), "2.5", "invalid type: floating point `2.5`, expected i64"},
      {as<std::int64_t>(), R"("5")", R"(invalid type: string "5", expected i64)"},
      {as<std::int64_t>(), "null", "invalid type: null, expected i64"},
      {as<std::int32_t>(), "2147483647", "ok 2147483647"},
      {as<std::int32_t>(), "-2147483648", "ok -2147483648"},
      {as<std::int32_t>(), "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {as<std::int32_t>(), "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {as<std::int16_t>(), "-32768", "ok -32768"},
      {as<std::int16_t>(), "-32769", "invalid value: integer `-32769`, expected i16"},
      {as<std::int8_t>(), "127", "ok 127"},
      {as<std::int8_t>(), "128", "invalid value: integer `128`, expected i8"},
      {as<std::int8_t>(), "-0", "invalid type: floating point `-0.0`, expected i8"},
  });
}

TEST(JsonScalarReaders, UnsignedIntegers) {
  run({
      {as<std::uint64_t>(), "18446744073709551615", "ok 18446744073709551615"},
      {as<std::uint64_t>(), "0", "ok 0"},
      {as<std::uint64_t>(), "18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {as<std::uint64_t>(), "-1", "invalid value: integer `-1`, expected u64"},
      {as<std::uint64_t>(), "1.0", "invalid type: floating point `1.0`, expected u64"},
      {as<std::uint32_t>(), "4294967295", "ok 4294967295"},
      {as<std::uint32_t>(), "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {as<std::uint32_t>(), "-1", "invalid value: integer `-1`, expected u32"},
      {as<std::uint32_t>(), "2.5", "invalid type: floating point `2.5`, expected u32"},
      {as<std::uint32_t>(), "1e2", "invalid type: floating point `100.0`, expected u32"},
      {as<std::uint32_t>(), R"("12")", R"(invalid type: string "12", expected u32)"},
      {as<std::uint32_t>(), "null", "invalid type: null, expected u32"},
      {as<std::uint16_t>(), "65535", "ok 65535"},
      {as<std::uint16_t>(), "65536", "invalid value: integer `65536`, expected u16"},
      {as<std::uint8_t>(), "255", "ok 255"},
      {as<std::uint8_t>(), "256", "invalid value: integer `256`, expected u8"},
  });
}

TEST(JsonScalarReaders, FloatsAndFreeFormValues) {
  run({
      {as<double>(), "1.5", "ok 1.5"},
      {as<double>(), "5", "ok 5.0"},
      {as<double>(), "-3", "ok -3.0"},
      {as<double>(), "1e300", "ok 1e+300"},
      {as<double>(), R"("x")", R"(invalid type: string "x", expected f64)"},
      {as<double>(), "null", "invalid type: null, expected f64"},
      {as<Value>(), "null", "ok null"},
      {as<Value>(), R"({"b":[1,{"c":null}],"a":2.5})", R"(ok {"b":[1,{"c":null}],"a":2.5})"},
      {as<Value>(), R"({"a":1,"b":{"x":1,"x":2},"a":3})", R"(ok {"a":3,"b":{"x":2}})"},
  });
}

TEST(JsonOptionalReaders, NullIsNoneAndAnythingElseIsReadByTheInnerType) {
  run({
      {as<std::optional<std::string>>(), "null", "ok null"},
      {as<std::optional<std::string>>(), R"("x")", R"(ok "x")"},
      {as<std::optional<std::string>>(), "5", "invalid type: integer `5`, expected a string"},
      {as<std::optional<bool>>(), R"("yes")", R"(invalid type: string "yes", expected a boolean)"},
      {as<std::optional<std::int32_t>>(), "null", "ok null"},
      {as<std::optional<std::int32_t>>(), "-7", "ok -7"},
      {as<std::optional<std::int32_t>>(), "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {as<std::optional<std::uint64_t>>(), "-1", "invalid value: integer `-1`, expected u64"},
      {as<std::optional<std::map<std::string, bool>>>(), "null", "ok null"},
      {as<std::optional<Value>>(), "null", "ok null"},
      {as<std::optional<Value>>(), "false", "ok false"},
  });
}

TEST(JsonListReaders, EveryElementIsReadByTheElementType) {
  run({
      {as<std::vector<std::string>>(), "[]", "ok []"},
      {as<std::vector<std::string>>(), R"(["a","b","a"])", R"(ok ["a","b","a"])"},
      {as<std::vector<std::string>>(), R"(["a",1])", "invalid type: integer `1`, expected a string"},
      {as<std::vector<std::string>>(), R"(["a",null])", "invalid type: null, expected a string"},
      {as<std::vector<std::string>>(), "null", "invalid type: null, expected a sequence"},
      {as<std::vector<std::string>>(), R"("a")", R"(invalid type: string "a", expected a sequence)"},
      {as<std::vector<std::string>>(), "{}", "invalid type: map, expected a sequence"},
      {as<std::vector<std::int64_t>>(), "[1,-2]", "ok [1,-2]"},
      {as<std::vector<std::int64_t>>(), "[1,9223372036854775808]",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {as<std::vector<std::int64_t>>(), "[1.5]", "invalid type: floating point `1.5`, expected i64"},
      {as<std::vector<std::uint32_t>>(), "[1,null,3]", "invalid type: null, expected u32"},
  });
}

TEST(JsonPairReaders, ExactlyTwoElements) {
  using P = std::pair<std::int32_t, std::int32_t>;
  run({
      {as<P>(), "[1,2]", "ok [1,2]"},
      {as<P>(), "[-2147483648,2147483647]", "ok [-2147483648,2147483647]"},
      {as<P>(), "[]", "invalid length 0, expected a tuple of size 2"},
      {as<P>(), "[1]", "invalid length 1, expected a tuple of size 2"},
      {as<P>(), "[1,2,3]", "invalid length 3, expected fewer elements in array"},
      {as<P>(), R"(["a",2,3])", R"(invalid type: string "a", expected i32)"},
      {as<P>(), "[1,2147483648]", "invalid value: integer `2147483648`, expected i32"},
      {as<P>(), "[1.0,2]", "invalid type: floating point `1.0`, expected i32"},
      {as<P>(), R"({"0":1,"1":2})", "invalid type: map, expected a tuple of size 2"},
      {as<P>(), "null", "invalid type: null, expected a tuple of size 2"},
      {as<std::vector<P>>(), "[[1,2],[3,4]]", "ok [[1,2],[3,4]]"},
      {as<std::vector<P>>(), "[[1,2],[3]]", "invalid length 1, expected a tuple of size 2"},
      {as<std::vector<P>>(), "[[1,2],5]", "invalid type: integer `5`, expected a tuple of size 2"},
  });
}

TEST(JsonMapReaders, ObjectsOnly) {
  using M = std::map<std::string, bool>;
  run({
      {as<M>(), "{}", "ok {}"},
      {as<M>(), R"({"b":true,"a":false})", R"(ok {"a":false,"b":true})"},
      {as<M>(), R"({"a":true,"a":false})", R"(ok {"a":false})"},
      {as<M>(), R"({"a":1})", "invalid type: integer `1`, expected a boolean"},
      {as<M>(), R"({"a":null})", "invalid type: null, expected a boolean"},
      {as<M>(), "[]", "invalid type: sequence, expected a map"},
      {as<M>(), "[[\"a\",true]]", "invalid type: sequence, expected a map"},
      {as<M>(), "null", "invalid type: null, expected a map"},
  });
}

TEST(JsonExpectedName, NamesTheType) {
  EXPECT_EQ(expected_name<std::string>(), "a string");
  EXPECT_EQ(expected_name<bool>(), "a boolean");
  EXPECT_EQ(expected_name<std::int8_t>(), "i8");
  EXPECT_EQ(expected_name<std::int16_t>(), "i16");
  EXPECT_EQ(expected_name<int>(), "i32");
  EXPECT_EQ(expected_name<long>(), "i64");
  EXPECT_EQ(expected_name<long long>(), "i64");
  EXPECT_EQ(expected_name<std::uint8_t>(), "u8");
  EXPECT_EQ(expected_name<std::uint16_t>(), "u16");
  EXPECT_EQ(expected_name<std::uint32_t>(), "u32");
  EXPECT_EQ(expected_name<std::uint64_t>(), "u64");
  EXPECT_EQ(expected_name<double>(), "f64");
  EXPECT_EQ(expected_name<std::optional<std::uint32_t>>(), "u32");
  EXPECT_EQ(expected_name<std::vector<int>>(), "a sequence");
  EXPECT_EQ((expected_name<std::pair<int, int>>()), "a tuple of size 2");
  EXPECT_EQ((expected_name<std::map<std::string, bool>>()), "a map");
}

TEST(JsonReadability, OnlyTypesWithACodecAreReadableOrWritable) {
  struct Unknown {};
  static_assert(Readable<std::vector<std::optional<std::string>>>);
  static_assert(Writable<std::map<std::string, std::vector<std::int64_t>>>);
  static_assert(!Readable<Unknown>);
  static_assert(!Writable<std::optional<Unknown>>);
  static_assert(!Readable<std::vector<Unknown>>);
  static_assert(!Readable<char>);
  SUCCEED();
}

TEST(JsonUnknownFieldText, ListsTheKnownFields) {
  EXPECT_EQ(msg::unknown_field("x", {}), "unknown field `x`, there are no fields");
  EXPECT_EQ(msg::unknown_field("x", {"a"}), "unknown field `x`, expected `a`");
  EXPECT_EQ(msg::unknown_field("x", {"a", "b"}), "unknown field `x`, expected `a` or `b`");
  EXPECT_EQ(msg::unknown_field("x", {"a", "b", "c"}), "unknown field `x`, expected one of `a`, `b`, `c`");
}

TEST(JsonChannel, AcceptsOnlyThePrefixFollowedByAnId) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> id;
  };
  const Case cases[] = {
      {"__CHANNEL__:5", 5u},
      {"__CHANNEL__:0", 0u},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", std::nullopt},
      {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:x", std::nullopt},
      {"__CHANNEL__:-1", std::nullopt},
      {"__CHANNEL__:+1", std::nullopt},
      {"__CHANNEL__:5 ", std::nullopt},
      {"__channel__:5", std::nullopt},
      {"x__CHANNEL__:5", std::nullopt},
      {"5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_channel_id(c.text), c.id) << c.text;
}

TEST(JsonChannel, WrongKindIsAReadErrorAndWrongFormIsItsOwnAnswer) {
  EXPECT_EQ(read_channel(Value("__CHANNEL__:12")), 12u);
  try {
    read_channel(Value(5));
    FAIL();
  } catch (const ReadError& e) {
    EXPECT_STREQ(e.what(), "invalid type: integer `5`, expected a string");
  }
  try {
    read_channel(Value("chan 7"));
    FAIL();
  } catch (const ReadError&) {
    FAIL() << "a malformed channel string is not an argument error";
  } catch (const ChannelError& e) {
    EXPECT_STREQ(e.what(), "invalid channel value `chan 7`, expected a string in the `__CHANNEL__:ID` format");
  }
}

TEST(JsonDuplicateMembers, FreeFormValuesFoldThemLastWins) {
  // Large enough objects take the indexed path.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k5":"again","nested":[{"x":1,"x":[2]}]})";
  const Value kept = parse(text, {.duplicates = Duplicates::Keep});
  ASSERT_EQ(kept.size(), 42u);
  const Value folded = read<Value>(kept);
  EXPECT_EQ(folded.size(), 41u);
  EXPECT_EQ(folded.begin().key(), "k0");
  EXPECT_EQ(std::next(folded.begin(), 5).key(), "k5");
  EXPECT_EQ(folded["k5"], "again");
  EXPECT_EQ(to_compact(folded["nested"]), R"([{"x":[2]}])");
  EXPECT_EQ(folded, parse(text));  // the same as a last-wins parse
}

}  // namespace
}  // namespace pm::json
