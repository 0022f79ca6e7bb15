#include "core/json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/outcome.hpp"
#include "core/json/text_writer.hpp"
#include "core/json/write.hpp"

// Sample records, one per kind of table.
namespace sample {

// Strict: every member required, others refused.
struct Texts {
  std::string harvesting, paused, tagline, joinDiscord, visitSite;
  bool operator==(const Texts&) const = default;
};

struct Point {
  std::int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Mixed presence, nested records, unknown members skipped.
struct Job {
  std::string name;
  std::uint32_t count = 0;
  std::optional<bool> flag;
  std::vector<std::string> tags;
  std::optional<std::string> note;
  std::vector<Point> points;
  bool operator==(const Job&) const = default;
};

// All optional; a short array leaves the rest unset.
struct Profile {
  std::optional<bool> loopMode;
  std::optional<std::uint32_t> loopCount;
  std::optional<std::string> aggression;
  std::optional<std::vector<std::int64_t>> order;
  std::optional<pm::json::Value> combat;
};

// Object form only, with a field of the escape hatch: a text or an integer.
struct Binding {
  std::variant<std::string, std::int64_t> key;
  std::optional<std::string> label;
  std::string hint = "none";
};

struct One {
  std::uint8_t a = 0;
};
struct Two {
  std::uint8_t a = 0, b = 0;
};
struct Empty {};

}  // namespace sample

namespace pm::json {

template <>
struct RecordOf<sample::Texts> {
  static const auto& table() {
    using T = sample::Texts;
    static const auto t = Record<T>("PresenceTexts")
                              .refuse_unknown()
                              .required("harvesting", &T::harvesting)
                              .required("paused", &T::paused)
                              .required("tagline", &T::tagline)
                              .required("joinDiscord", &T::joinDiscord)
                              .required("visitSite", &T::visitSite);
    return t;
  }
};

template <>
struct RecordOf<sample::Point> {
  static const auto& table() {
    static const auto t = Record<sample::Point>("Point").required("x", &sample::Point::x).required("y", &sample::Point::y);
    return t;
  }
};

template <>
struct RecordOf<sample::Job> {
  static const auto& table() {
    using T = sample::Job;
    static const auto t = Record<T>("Job")
                              .required("name", &T::name)
                              .with_default("count", &T::count, 7)
                              .optional("flag", &T::flag)
                              .required("tags", &T::tags)
                              .optional("note", &T::note, WhenNone::Omit)
                              .with_default("points", &T::points);
    return t;
  }
};

template <>
struct RecordOf<sample::Profile> {
  static const auto& table() {
    using T = sample::Profile;
    static const auto t = Record<T>("Profile")
                              .short_array_leaves_rest_absent()
                              .optional("loopMode", &T::loopMode)
                              .optional("loopCount", &T::loopCount)
                              .optional("aggression", &T::aggression, WhenNone::Omit)
                              .optional("order", &T::order)
                              .optional("combat", &T::combat);
    return t;
  }
};

template <>
struct RecordOf<sample::Binding> {
  static const auto& table() {
    using T = sample::Binding;
    using Key = std::variant<std::string, std::int64_t>;
    static const auto t =
        Record<T>("Binding")
            .object_only()
            .custom(
                "key", &T::key,
                [](const Value& v) -> Key {
                  if (v.is_string()) return v.get<std::string>();
                  if (v.is_number_integer()) return read<std::int64_t>(v);
                  fail(msg::invalid_type(v, "a string or an integer"));
                },
                [](const Key& k) { return std::visit([](const auto& x) { return Value(x); }, k); })
            .optional("label", &T::label)
            .custom(
                "hint", &T::hint, [](const Value& v) { return v.is_null() ? std::string("null") : read<std::string>(v); },
                [](const std::string& h) -> std::optional<Value> {
                  if (h == "none") return std::nullopt;
                  return Value(h);
                },
                Need::Optional);
    return t;
  }
};

template <>
struct RecordOf<sample::One> {
  static const auto& table() {
    static const auto t = Record<sample::One>("One").required("a", &sample::One::a);
    return t;
  }
};
template <>
struct RecordOf<sample::Two> {
  static const auto& table() {
    static const auto t =
        Record<sample::Two>("Two").refuse_unknown().required("a", &sample::Two::a).required("b", &sample::Two::b);
    return t;
  }
};
template <>
struct RecordOf<sample::Empty> {
  static const auto& table() {
    static const auto t = Record<sample::Empty>("Empty").refuse_unknown();
    return t;
  }
};

namespace {

using testing::outcome;

struct Case {
  const char* json;
  std::string result;
};

template <class T>
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(outcome<T>(c.json), c.result) << c.json;
}

const std::string kTextsOk = R"(ok {"harvesting":"h","paused":"p","tagline":"t","joinDiscord":"j","visitSite":"v"})";
const std::string kTextsUnknown =
    "unknown field `%`, expected one of `harvesting`, `paused`, `tagline`, `joinDiscord`, `visitSite`";
std::string unknown(const std::string& key) {
  std::string s = kTextsUnknown;
  return s.replace(s.find('%'), 1, key);
}

TEST(JsonStrictRecord, ObjectForm) {
  run<sample::Texts>({
      {R"({"harvesting":"h","paused":"p","tagline":"t","joinDiscord":"j","visitSite":"v"})", kTextsOk},
      {R"({"visitSite":"v","joinDiscord":"j","tagline":"t","paused":"p","harvesting":"h"})", kTextsOk},
      {R"({"harvesting":"","paused":"","tagline":"","joinDiscord":"","visitSite":""})",
       R"(ok {"harvesting":"","paused":"","tagline":"","joinDiscord":"","visitSite":""})"},
      {R"({"harvesting":"h","paused":"p","tagline":"t","joinDiscord":"j","visitSite":"v","extra":1})",
       unknown("extra")},
      {R"({"harvesting":"h","Paused":"p"})", unknown("Paused")},
      {R"({"harvesting":"h","paused":"p","joinDiscord":"j"})", "missing field `tagline`"},
      {R"({})", "missing field `harvesting`"},
      {R"({"harvesting":"h","paused":null})", "invalid type: null, expected a string"},
      {R"({"harvesting":5})", "invalid type: integer `5`, expected a string"},
      {R"({"harvesting":"h","harvesting":"again"})", "duplicate field `harvesting`"},
      // The walk stops at the first fault, whatever comes after it.
      {R"({"harvesting":1,"zzz":2})", "invalid type: integer `1`, expected a string"},
      {R"({"zzz":2,"harvesting":1})", unknown("zzz")},
      {R"({"paused":"p","paused":"p"})", "duplicate field `paused`"},
  });
}

TEST(JsonStrictRecord, ArrayForm) {
  run<sample::Texts>({
      {R"(["h","p","t","j","v"])", kTextsOk},
      {R"(["h","p","t","j"])", "invalid length 4, expected struct PresenceTexts with 5 elements"},
      {R"([])", "invalid length 0, expected struct PresenceTexts with 5 elements"},
      {R"(["h","p","t","j","v","x"])", "invalid length 6, expected fewer elements in array"},
      {R"(["h",2,"t"])", "invalid type: integer `2`, expected a string"},
      {R"(["h","p","t","j",null,"x"])", "invalid type: null, expected a string"},
  });
}

TEST(JsonStrictRecord, OtherKindsAreTheWrongType) {
  run<sample::Texts>({
      {R"("h")", R"(invalid type: string "h", expected struct PresenceTexts)"},
      {"null", "invalid type: null, expected struct PresenceTexts"},
      {"5", "invalid type: integer `5`, expected struct PresenceTexts"},
      {"true", "invalid type: boolean `true`, expected struct PresenceTexts"},
  });
  EXPECT_EQ(expected_name<sample::Texts>(), "struct PresenceTexts");
}

TEST(JsonMixedRecord, ObjectForm) {
  run<sample::Job>({
      {R"({"tags":[],"name":"a"})", R"(ok {"name":"a","count":7,"flag":null,"tags":[],"points":[]})"},
      {R"({"name":"a","count":3,"flag":false,"tags":["x"],"note":"n","points":[{"x":1,"y":-2}]})",
       R"(ok {"name":"a","count":3,"flag":false,"tags":["x"],"note":"n","points":[{"x":1,"y":-2}]})"},
      {R"({"name":"a","tags":[],"flag":null,"note":null})",
       R"(ok {"name":"a","count":7,"flag":null,"tags":[],"points":[]})"},
      // Unknown members are skipped without looking at them.
      {R"({"name":"a","zzz":{"deep":[1,{"x":null}]},"tags":[],"Name":5})",
       R"(ok {"name":"a","count":7,"flag":null,"tags":[],"points":[]})"},
      // Missing required fields are reported in declaration order.
      {R"({})", "missing field `name`"},
      {R"({"count":1})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `tags`"},
      {R"({"tags":[]})", "missing field `name`"},
      // Null is none only for an optional field.
      {R"({"name":null,"tags":[]})", "invalid type: null, expected a string"},
      {R"({"name":"a","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"a","tags":[],"count":null})", "invalid type: null, expected u32"},
      {R"({"name":"a","tags":[],"points":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"a","tags":[],"flag":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      // The first fault in member order wins; a duplicate is found before anything missing.
      {R"({"count":-1,"name":5})", "invalid value: integer `-1`, expected u32"},
      {R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"count":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"flag":true,"flag":null})", "duplicate field `flag`"},
      {R"({"note":null,"note":"x","name":"a","tags":[]})", "duplicate field `note`"},
      // Nested records and lists of records.
      {R"({"name":"a","tags":[],"points":[[1,2],{"y":4,"x":3}]})",
       R"(ok {"name":"a","count":7,"flag":null,"tags":[],"points":[{"x":1,"y":2},{"x":3,"y":4}]})"},
      {R"({"name":"a","tags":[],"points":[{"x":1,"y":2},{"x":1}]})", "missing field `y`"},
      {R"({"name":"a","tags":[],"points":[{"x":1.5,"y":0}]})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"name":"a","tags":[],"points":[[1]]})", "invalid length 1, expected struct Point with 2 elements"},
      {R"({"name":"a","tags":[],"points":["p"]})", R"(invalid type: string "p", expected struct Point)"},
      {R"({"name":"a","tags":[],"points":{}})", "invalid type: map, expected a sequence"},
  });
}

TEST(JsonMixedRecord, ArrayForm) {
  run<sample::Job>({
      {R"(["a",3,true,["t"],"n",[]])", R"(ok {"name":"a","count":3,"flag":true,"tags":["t"],"note":"n","points":[]})"},
      {R"(["a",3,null,[],null,[[5,6]]])", R"(ok {"name":"a","count":3,"flag":null,"tags":[],"points":[{"x":5,"y":6}]})"},
      // A missing element is a length error naming the first field that has no default.
      {R"(["a",3,true,["t"],"n"])", R"(ok {"name":"a","count":3,"flag":true,"tags":["t"],"note":"n","points":[]})"},
      {R"(["a",3,true,["t"]])", "invalid length 4, expected struct Job with 6 elements"},
      {R"(["a"])", "invalid length 2, expected struct Job with 6 elements"},
      {R"([])", "invalid length 0, expected struct Job with 6 elements"},
      {R"(["a",3,true,["t"],"n",[],0])", "invalid length 7, expected fewer elements in array"},
      {R"([1,3,true,["t"],"n",[],0])", "invalid type: integer `1`, expected a string"},
      {R"(["a",null,true,["t"],"n",[]])", "invalid type: null, expected u32"},
  });
}

TEST(JsonMixedRecord, WriteThenReadGivesTheSameRecord) {
  const sample::Job jobs[] = {
      {"a", 0, std::nullopt, {}, std::nullopt, {}},
      {"b\n\"", 4294967295u, true, {"x", "", "x"}, "note", {{-1, 2}, {3, 2147483647}}},
  };
  for (const auto& j : jobs) {
    EXPECT_EQ(read<sample::Job>(write(j)), j);
    EXPECT_EQ(read<sample::Job>(parse(to_pretty(write(j)))), j);
  }
  // None is written as null, or left out, as the table says.
  EXPECT_EQ(to_compact(write(jobs[0])), R"({"name":"a","count":0,"flag":null,"tags":[],"points":[]})");
}

TEST(JsonAllOptionalRecord, EveryFieldMayBeMissing) {
  const std::string none = R"(ok {"loopMode":null,"loopCount":null,"order":null,"combat":null})";
  run<sample::Profile>({
      {"{}", none},
      {"[]", none},
      {R"({"loopMode":null,"loopCount":null,"aggression":null,"order":null,"combat":null})", none},
      {R"([true,3])", R"(ok {"loopMode":true,"loopCount":3,"order":null,"combat":null})"},
      {R"([null,null,"fight"])", R"(ok {"loopMode":null,"loopCount":null,"aggression":"fight","order":null,"combat":null})"},
      {R"([true,3,"a",[],{},0])", "invalid length 6, expected fewer elements in array"},
      {R"([true,"x","a",[],{},0])", R"(invalid type: string "x", expected u32)"},
      {R"({"loopMode":null,"loopMode":true})", "duplicate field `loopMode`"},
      {R"({"LoopMode":true,"pauseEvery":3})", none},
      {R"({"loopCount":4294967295})", R"(ok {"loopMode":null,"loopCount":4294967295,"order":null,"combat":null})"},
      {R"({"loopCount":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"order":[3,-1,3]})", R"(ok {"loopMode":null,"loopCount":null,"order":[3,-1,3],"combat":null})"},
      {R"({"order":[]})", R"(ok {"loopMode":null,"loopCount":null,"order":[],"combat":null})"},
      {R"({"order":[null]})", "invalid type: null, expected i64"},
      // Any value but null is kept as given, member order included.
      {R"({"combat":false})", R"(ok {"loopMode":null,"loopCount":null,"order":null,"combat":false})"},
      {R"({"combat":{"b":1,"a":[]}})", R"(ok {"loopMode":null,"loopCount":null,"order":null,"combat":{"b":1,"a":[]}})"},
      {R"({"combat":""})", R"(ok {"loopMode":null,"loopCount":null,"order":null,"combat":""})"},
  });
}

TEST(JsonObjectOnlyRecord, RefusesTheArrayForm) {
  run<sample::Binding>({
      {R"({"key":"F1"})", R"(ok {"key":"F1","label":null})"},
      {R"({"key":42,"label":"go","hint":"h"})", R"(ok {"key":42,"label":"go","hint":"h"})"},
      {R"({"key":"F1","hint":null})", R"(ok {"key":"F1","label":null,"hint":"null"})"},
      {R"({"key":1.5})", "invalid type: floating point `1.5`, expected a string or an integer"},
      {R"({"key":18446744073709551615})", "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"label":"x"})", "missing field `key`"},
      {R"(["F1"])", "invalid type: sequence, expected struct Binding"},
      {R"({"key":"a","key":"b"})", "duplicate field `key`"},
  });
}

TEST(JsonRecordMessages, CountsAndFieldListsFollowTheTable) {
  run<sample::One>({
      {"[]", "invalid length 0, expected struct One with 1 element"},
      {"[1,2]", "invalid length 2, expected fewer elements in array"},
      {"[256]", "invalid value: integer `256`, expected u8"},
  });
  run<sample::Two>({
      {R"({"c":1})", "unknown field `c`, expected `a` or `b`"},
      {"[1]", "invalid length 1, expected struct Two with 2 elements"},
  });
  run<sample::Empty>({
      {"{}", "ok {}"},
      {"[]", "ok {}"},
      {R"({"x":1})", "unknown field `x`, there are no fields"},
      {"[1]", "invalid length 1, expected fewer elements in array"},
  });
}

TEST(JsonRecordText, ReadFromTextRefusesDuplicatesAndTrailingBytes) {
  EXPECT_EQ(read_text<sample::Profile>(R"({"loopCount":2})").loopCount, 2u);
  EXPECT_THROW(read_text<sample::Profile>(R"({"loopMode":null,"loopMode":true})"), ReadError);
  EXPECT_THROW(read_text<sample::Profile>(R"({} x)"), ParseError);
  // A last-wins parse has no duplicate left to refuse.
  EXPECT_EQ(read<sample::Profile>(parse(R"({"loopMode":null,"loopMode":true})")).loopMode, true);
}

// The text writer against the value writer: a record, and every type around it, gives the same
// bytes either way, in both ways of handling text that is not UTF-8.
template <class T>
void expect_same_text(const T& x) {
  const Value tree = write(x);
  EXPECT_EQ(to_compact(x), to_compact(tree)) << to_compact(tree);
  TextWriter w;  // strict, as an answer is: the value writer's own error
  write_into(w, x);
  auto text = std::move(w).finish();
  std::string strict;
  try {
    strict = tree.dump(-1, ' ', false, Value::error_handler_t::strict);
  } catch (const std::exception& e) {
    strict = std::string("error JSON error: ") + e.what();
  }
  EXPECT_EQ(text ? text->json : "error " + text.error(), strict);
}

TEST(JsonRecordText, WritesWhatTheValueWriterWrites) {
  // Omitted nones, nested records, the whole u32 range, names and tags to escape.
  expect_same_text(sample::Job{"a", 0, std::nullopt, {}, std::nullopt, {}});
  expect_same_text(sample::Job{"b\n\"\x01é", 4294967295u, true, {"x", "", "😀"}, "note", {{-1, 2}, {3, 2147483647}}});
  expect_same_text(std::vector<sample::Job>{{"a", 1, false, {}, "n", {}}, {"b", 2, std::nullopt, {"t"}, std::nullopt, {{0, 0}}}});
  // A free value inside, floats in the value writer's wording, an omitted none in the middle.
  expect_same_text(sample::Profile{true, 7, std::nullopt, std::vector<std::int64_t>{-9223372036854775807 - 1, 0},
                                   parse(R"({"z":[1.5,1e300,5.0,-0.0,18446744073709551615],"a":{"":null}})")});
  expect_same_text(sample::Profile{});
  // The escape hatch: a plain written value and one whose none leaves the key out.
  expect_same_text(sample::Binding{std::int64_t{-4}, "l", "none"});
  expect_same_text(sample::Binding{std::string("k"), std::nullopt, "hint"});
  // The other shapes of the codecs.
  expect_same_text(std::map<std::string, std::vector<std::uint64_t>>{{"b", {18446744073709551615u}}, {"a", {}}});
  expect_same_text(std::pair<std::string, double>{"p", 0.1});
  expect_same_text(std::vector<std::optional<float>>{1.5f, std::nullopt, 0.1f});
  expect_same_text(std::vector<std::int8_t>{-128, 127});
  // Text that is not UTF-8: replaced, or the answer's error (first bad string).
  expect_same_text(sample::Job{"ok \xC3", 1, std::nullopt, {"\xFF"}, "\xED\xA0\x80", {}});
  expect_same_text(sample::Binding{std::string("\xF4\x90\x80\x80"), "\xC3\x28", "\xFF"});
}

TEST(JsonRecordTable, RefusesAKeyDeclaredTwice) {
  struct R {
    int a = 0, b = 0;
  };
  EXPECT_THROW(Record<R>("R").required("a", &R::a).required("a", &R::b), std::logic_error);
}

}  // namespace
}  // namespace pm::json
