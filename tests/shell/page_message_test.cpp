// The native window's message path, through the seam it shares with the browser bridge: every
// message is either invoked or answered, and its arguments are read as the bridge reads a body.
#include "shell/page_message.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"

namespace pm::shell {
namespace {

struct Routed {
  bool handled = false;
  std::map<std::int64_t, Answer> answers;
  std::optional<std::string> command;
  std::optional<json::Value> arguments;
};

Routed route(std::string_view text, bool embedded = true) {
  Routed r;
  r.handled = route_page_message(
      text, embedded, [&](std::int64_t id) { return Responder([&r, id](Answer a) { r.answers.emplace(id, std::move(a)); }); },
      [&](std::string command, Payload payload, Responder) {
        r.command = std::move(command);
        r.arguments = std::get<json::Value>(payload);
      });
  return r;
}

TEST(PageMessage, ArgumentsAreReadByTheStrictReaderAndRefusalsAreAnswered) {
  struct Case {
    std::string arguments;
    std::optional<std::string> read;  // compact form of what reaches the command, or none
    std::string error_part;           // else: part of the answer's error
  };
  const Case cases[] = {
      {R"({"a":1})", R"({"a":1})", ""},
      {"", "{}", ""},
      {R"({"a":1,"a":2})", R"({"a":1,"a":2})", ""},  // kept for the argument readers to refuse
      {R"({"n":-0})", R"({"n":-0.0})", ""},
      {R"({"s":"\ud800"})", std::nullopt, "surrogate"},  // a string cut in half by the page
      {"\xEF\xBB\xBF{}", std::nullopt, "byte order mark"},
      {std::string(200, '[') + std::string(200, ']'), std::nullopt, "nesting deeper than 128 levels"},
      {std::string("{}\0{\"x\":1}", 10), std::nullopt, "U+0000 (NUL)"},
      {R"({"a":)", std::nullopt, "JSON parse error at line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Routed r = route(R"({"id":7,"cmd":"echo"})" "\n" + c.arguments);
    EXPECT_TRUE(r.handled);
    if (c.read) {
      ASSERT_TRUE(r.arguments);
      EXPECT_EQ(*r.command, "echo");
      EXPECT_EQ(json::to_compact(*r.arguments), *c.read);
      EXPECT_TRUE(r.answers.empty());
    } else {
      EXPECT_FALSE(r.command);
      ASSERT_EQ(r.answers.count(7), 1u);
      EXPECT_FALSE(r.answers.at(7).ok);
      EXPECT_NE(r.answers.at(7).error_text().find(c.error_part), std::string::npos) << r.answers.at(7).error_text();
      // The browser bridge gives the same error for the same body.
      try {
        read_invocation_arguments(c.arguments);
        ADD_FAILURE() << "the bridge would accept it";
      } catch (const json::ParseError& e) {
        EXPECT_EQ(r.answers.at(7).error_text(), e.what());
      }
    }
  }
}

TEST(PageMessage, OtherPagesAreRefusedAndUnreadableHeadersDropped) {
  const Routed foreign = route(R"({"id":-3,"cmd":"bot_status"})" "\n{}", false);
  ASSERT_EQ(foreign.answers.count(-3), 1u);
  EXPECT_EQ(foreign.answers.at(-3).error_text(), "bot_status not allowed by ACL");
  EXPECT_FALSE(foreign.command);

  for (const std::string text : {"", "garbage", R"({"id":"1","cmd":"x"})", R"({"id":1})", R"([1,"x"])",
                                 R"({"id":1.5,"cmd":"x"})"}) {
    const Routed r = route(text);
    EXPECT_FALSE(r.handled) << text;
    EXPECT_TRUE(r.answers.empty());
    EXPECT_FALSE(r.command);
  }
}

}  // namespace
}  // namespace pm::shell
