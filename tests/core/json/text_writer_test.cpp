// The streaming writer against the value writer: the same value gives the same bytes, whatever
// the strings and numbers hold, and a taken-back value leaves no trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/answer.hpp"
#include "core/json/text_writer.hpp"
#include "core/json/write.hpp"

namespace pm::json {
namespace {

// Writes `v` through the streaming writer, member by member.
void stream(const Value& v, TextWriter& w) {
  // Integers in the cases below come from signed C++ types, so they arrive as number_integer; null
  // reaches the default branch.
  switch (v.type()) {
    case Value::value_t::object:
      w.begin_object();
      for (const auto& [k, m] : v.items()) {
        // The key must be written before its value; the recursive call then writes exactly one
        // value and closes whatever containers it opened before the next key.
        w.key(k);
        stream(m, w);
      }
      w.end_object();
      break;
    case Value::value_t::array:
      w.begin_array();
      for (const auto& m : v) stream(m, w);
      w.end_array();
      break;
    case Value::value_t::string: w.string(v.get_ref<const std::string&>()); break;
    case Value::value_t::boolean: w.boolean(v.get<bool>()); break;
    case Value::value_t::number_integer: w.integer(v.get<std::int64_t>()); break;
    case Value::value_t::number_float: w.number(v.get<double>()); break;
    default: w.null(); break;
  }
}

std::string streamed(const Value& v, TextWriter::BadUtf8 bad = TextWriter::BadUtf8::fail) {
  TextWriter w(bad);
  stream(v, w);
  auto r = std::move(w).finish();
  // The walk itself checks no result: a failure only shows once finish() is called. Both helpers
  // give errors the same prefix, so one comparison covers bytes and messages alike.
  return r ? r->json : "error: " + r.error();
}

// What a command answers for `v` today: its compact text, or the value writer's error.
std::string answered(const Value& v) {
  const auto a = app::success_answer(v);
  return a.ok ? a.json : "error: " + a.error_text();
}

// The cases hold only valid UTF-8, so the failing and the replacing mode must both match the value
// writer. Non-finite doubles, signed zero, the int64 limits and the smallest and largest doubles
// try number formatting at its edges.
TEST(TextWriter, WritesWhatTheValueWriterWrites) {
  const double inf = std::numeric_limits<double>::infinity();
  // The NUL case passes its length, 7, because a plain literal would end at the zero byte.
  const Value cases[] = {
      Value::object(),
      Value::array(),
      {{"a", 1}, {"b", {true, false, nullptr}}, {"c", Value::object()}, {"d", Value::array()}},
      {{"z", 1}, {"a", 2}},  // members in the order written
      "plain", "", "quote \" backslash \\ slash /", "\b\f\n\r\t", std::string("nul \0 x", 7), "\x01\x1f\x7f",
      "été 😀 €", "\xF4\x8F\xBF\xBF",
      std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0, -1,
      0.0, -0.0, 5.0, 0.1, 30.0, 1e20, 1e21, 1e-7, 123456.789, -2.5e-300, 5e-324, 1.7976931348623157e308,
      std::nan(""), inf, -inf,
      {{"rows", {{{"id", "r1"}, {"durationS", 12.5}, {"n", nullptr}}, {{"id", "r2"}, {"durationS", 3.0}}}}},
  };
  for (const Value& v : cases) {
    EXPECT_EQ(streamed(v), answered(v)) << v.dump();
    EXPECT_EQ(streamed(v, TextWriter::BadUtf8::replace), to_compact(v)) << v.dump();
  }
}

TEST(TextWriter, TextThatIsNotUtf8FailsAsAnAnswerOrIsReplaced) {
  const std::string cases[] = {
      "\xFF",          "ok \xC3",        "\xC3\x28",     "\xE0\x80\x80",  // lone, cut, bad follower, overlong
      "\xED\xA0\x80",  "\xF4\x90\x80\x80", "a\xC0\xAF", "é\xE2\x82",      // surrogate, past U+10FFFF
  };
  for (const std::string& s : cases) {
    // A second bad text follows the first, so both writers must agree on which failure they
    // report, and replace mode has to handle more than one.
    const Value v = {{"k", "fine"}, {"bad", s}, {"later", std::string("\xFF")}};
    // The message is built with replacement because a strict dump of this text would itself throw.
    EXPECT_EQ(streamed(v), answered(v)) << Value(s).dump(-1, ' ', false, Value::error_handler_t::replace);
    EXPECT_EQ(streamed(v, TextWriter::BadUtf8::replace), to_compact(v));
  }
}

TEST(TextWriter, ATakenBackValueLeavesNoTrace) {
  TextWriter w;
  w.begin_array().integer(1);
  // The mark is taken after [1 with the array still open. Rewinding must restore the text, the
  // open containers and the failure state; otherwise finish() would return the error from \xFF.
  auto mark = w.mark();
  w.begin_object().key("half").string("\xFF");  // cut short, with a failure inside
  w.rewind(mark);
  w.begin_object().key("whole").integer(2).end_object();
  // Taken after the second element, so this rewind drops only the string: [1,{"whole":2},"dropped"
  // goes back to [1,{"whole":2} and is then closed.
  mark = w.mark();
  w.string("dropped");
  w.rewind(mark);
  w.end_array();
  auto r = std::move(w).finish();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->json, R"([1,{"whole":2}])");
}

TEST(TextWriter, ATypedAnswerIsWrittenAsItsValueWouldBe) {
  using Rows = std::vector<std::map<std::string, std::optional<std::string>>>;
  // std::map sorts its keys, so in the second case "a" (null) is visited before "b", whatever the
  // order here.
  const Rows cases[] = {
      {},
      {{{"b", "é \" \x01"}, {"a", std::nullopt}}, {}},
      {{{"k", "fine"}}, {{"bad", "\xC3\x28"}, {"later", "\xFF"}}},  // the first bad text is the error
  };
  for (const Rows& rows : cases) {
    const auto typed = app::to_answer(Result<Rows>(rows));
    const auto valued = app::success_answer(write(rows));
    EXPECT_EQ(typed.ok, valued.ok);
    EXPECT_EQ(typed.json, valued.json);
  }
}

// Text already holds JSON, so it must not be quoted or escaped again; a failed result keeps its
// message.
TEST(TextWriter, ATextAnswerPassesThroughUnchanged) {
  const auto a = app::to_answer(Result<Text>(Text{R"({"a":[1,2]})"}));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, R"({"a":[1,2]})");
  const auto e = app::to_answer(Result<Text>(pm::fail("❌ non")));
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error_text(), "❌ non");
}

}  // namespace
}  // namespace pm::json
