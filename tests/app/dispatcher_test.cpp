#include "app/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "app/context.hpp"
#include "core/json/parse.hpp"
#include "data/data_paths.hpp"
#include "support/temp_dir.hpp"

namespace pm::app {
namespace {

using json::Value;

// Calls one command of `table` and waits for its answer (asynchronous ones included).
struct Outcome {
  bool handled;
  shell::Answer answer;
  int answers;
};

// One temporary data root for the whole suite: the headless application prepares its folders.
const test::TempDir& data_root() {
  static const test::TempDir dir;
  return dir;
}

shell::AppHandle test_app() { return build_headless_app({.data_root = data_root().path()}); }

Outcome call(const CommandTable& table, const std::string& name, shell::Payload payload,
             shell::AppHandle app = test_app()) {
  auto count = std::make_shared<std::atomic<int>>(0);
  auto promise = std::make_shared<std::promise<shell::Answer>>();
  auto future = promise->get_future();
  shell::Invocation inv{name, std::move(payload), shell::Responder([count, promise](shell::Answer a) {
                                                    if (count->fetch_add(1) == 0) promise->set_value(std::move(a));
                                                  }),
                        app};
  const bool handled = invoke_handler(std::move(inv), table);
  if (!handled) return {false, {}, count->load()};
  shell::Answer a = future.get();
  return {true, a, count->load()};
}

Outcome call_json(const CommandTable& table, const std::string& name, const std::string& payload) {
  return call(table, name, json::parse(payload, {.duplicates = json::Duplicates::Keep}));
}

// One command per argument type; each answers the value it read, written back as JSON.
const CommandTable& reader_table() {
  static const CommandTable t = [] {
    CommandTable t;
    t.sync("take_string", [](Call& c) { return c.arg<std::string>("v"); });
    t.sync("take_bool", [](Call& c) { return c.arg<bool>("v"); });
    t.sync("take_i64", [](Call& c) { return c.arg<std::int64_t>("v"); });
    t.sync("take_opt_string", [](Call& c) { return c.arg<std::optional<std::string>>("v"); });
    t.sync("take_opt_bool", [](Call& c) { return c.arg<std::optional<bool>>("v"); });
    t.sync("take_opt_i64", [](Call& c) { return c.arg<std::optional<std::int64_t>>("v"); });
    t.sync("take_opt_i32", [](Call& c) { return c.arg<std::optional<std::int32_t>>("v"); });
    t.sync("take_value", [](Call& c) { return c.arg<Value>("v"); });
    t.sync("take_strings", [](Call& c) { return c.arg<std::vector<std::string>>("v"); });
    t.sync("take_opt_strings", [](Call& c) { return c.arg<std::optional<std::vector<std::string>>>("v"); });
    t.async("take_u64", [](Call& c) { return c.arg<std::uint64_t>("v"); });
    t.async("take_u32", [](Call& c) { return c.arg<std::uint32_t>("v"); });
    t.async("take_u16", [](Call& c) { return c.arg<std::uint16_t>("v"); });
    t.async("take_opt_u32", [](Call& c) { return c.arg<std::optional<std::uint32_t>>("v"); });
    t.async("take_opt_u64", [](Call& c) { return c.arg<std::optional<std::uint64_t>>("v"); });
    t.async("take_i64s", [](Call& c) { return c.arg<std::vector<std::int64_t>>("v"); });
    t.async("take_pair", [](Call& c) { return c.arg<std::pair<std::int32_t, std::int32_t>>("v"); });
    t.async("take_pairs", [](Call& c) { return c.arg<std::vector<std::pair<std::int32_t, std::int32_t>>>("v"); });
    t.async("take_flags", [](Call& c) { return c.arg<std::optional<std::map<std::string, bool>>>("v"); });
    t.async("take_channel", [](Call& c) { return c.channel("v").id; });
    return t;
  }();
  return t;
}

struct ReaderCase {
  std::string command;
  std::string payload;
  bool ok;
  std::string expected;  // compact JSON of the result, or the error text
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.command << ' ' << c.payload; }

class ArgumentReaders : public testing::TestWithParam<ReaderCase> {};

TEST_P(ArgumentReaders, AnswerTheValueOrTheExactMessage) {
  const auto& c = GetParam();
  const auto out = call_json(reader_table(), c.command, c.payload);
  ASSERT_TRUE(out.handled);
  EXPECT_EQ(out.answer.ok, c.ok) << out.answer.json;
  EXPECT_EQ(c.ok ? out.answer.json : out.answer.error_text(), c.expected);
  EXPECT_EQ(out.answers, 1);
}

std::string prefix(const std::string& command) { return "invalid args `v` for command `" + command + "`: "; }
std::string missing(const std::string& command) {
  return prefix(command) + "command " + command + " missing required key v";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentReaders,
    testing::Values(
        // string
        ReaderCase{"take_string", R"({"v":"x"})", true, R"("x")"},
        ReaderCase{"take_string", R"({})", false, missing("take_string")},
        ReaderCase{"take_string", R"({"V":"x"})", false, missing("take_string")},
        ReaderCase{"take_string", R"({"v":null})", false, prefix("take_string") + "invalid type: null, expected a string"},
        ReaderCase{"take_string", R"({"v":5})", false, prefix("take_string") + "invalid type: integer `5`, expected a string"},
        ReaderCase{"take_string", R"({"v":[]})", false, prefix("take_string") + "invalid type: sequence, expected a string"},
        ReaderCase{"take_string", R"({"v":{}})", false, prefix("take_string") + "invalid type: map, expected a string"},
        ReaderCase{"take_string", R"([1])", false, missing("take_string")},  // not an object: no members
        // boolean
        ReaderCase{"take_bool", R"({"v":true})", true, "true"},
        ReaderCase{"take_bool", R"({})", false, missing("take_bool")},
        ReaderCase{"take_bool", R"({"v":null})", false, prefix("take_bool") + "invalid type: null, expected a boolean"},
        ReaderCase{"take_bool", R"({"v":"true"})", false, prefix("take_bool") + "invalid type: string \"true\", expected a boolean"},
        // signed 64-bit
        ReaderCase{"take_i64", R"({"v":-9223372036854775808})", true, "-9223372036854775808"},
        ReaderCase{"take_i64", R"({"v":9223372036854775807})", true, "9223372036854775807"},
        ReaderCase{"take_i64", R"({"v":9223372036854775808})", false, prefix("take_i64") + "invalid value: integer `9223372036854775808`, expected i64"},
        ReaderCase{"take_i64", R"({"v":1.5})", false, prefix("take_i64") + "invalid type: floating point `1.5`, expected i64"},
        ReaderCase{"take_i64", R"({"v":1.0})", false, prefix("take_i64") + "invalid type: floating point `1.0`, expected i64"},
        ReaderCase{"take_i64", R"({"v":1e3})", false, prefix("take_i64") + "invalid type: floating point `1000.0`, expected i64"},
        ReaderCase{"take_i64", R"({"v":null})", false, prefix("take_i64") + "invalid type: null, expected i64"},
        ReaderCase{"take_i64", R"({})", false, missing("take_i64")},
        // optional forms: absent and null give none, a wrong type is still an error
        ReaderCase{"take_opt_string", R"({})", true, "null"},
        ReaderCase{"take_opt_string", R"({"v":null})", true, "null"},
        ReaderCase{"take_opt_string", R"({"v":"a"})", true, R"("a")"},
        ReaderCase{"take_opt_string", R"({"v":5})", false, prefix("take_opt_string") + "invalid type: integer `5`, expected a string"},
        ReaderCase{"take_opt_bool", R"({"v":"yes"})", false, prefix("take_opt_bool") + "invalid type: string \"yes\", expected a boolean"},
        ReaderCase{"take_opt_bool", R"({"v":null})", true, "null"},
        ReaderCase{"take_opt_i64", R"({"v":12})", true, "12"},
        ReaderCase{"take_opt_i64", R"({"v":12.0})", false, prefix("take_opt_i64") + "invalid type: floating point `12.0`, expected i64"},
        ReaderCase{"take_opt_i32", R"({"v":-2147483648})", true, "-2147483648"},
        ReaderCase{"take_opt_i32", R"({"v":2147483648})", false, prefix("take_opt_i32") + "invalid value: integer `2147483648`, expected i32"},
        ReaderCase{"take_opt_i32", R"({})", true, "null"},
        // JSON value: anything, null passed on
        ReaderCase{"take_value", R"({"v":null})", true, "null"},
        ReaderCase{"take_value", R"({"v":{"b":1,"a":[true]}})", true, R"({"b":1,"a":[true]})"},
        ReaderCase{"take_value", R"({})", false, missing("take_value")},
        // lists of strings
        ReaderCase{"take_strings", R"({"v":["a","b","a"]})", true, R"(["a","b","a"])"},
        ReaderCase{"take_strings", R"({"v":"a"})", false, prefix("take_strings") + "invalid type: string \"a\", expected a sequence"},
        ReaderCase{"take_strings", R"({"v":["a",1]})", false, prefix("take_strings") + "invalid type: integer `1`, expected a string"},
        ReaderCase{"take_strings", R"({"v":null})", false, prefix("take_strings") + "invalid type: null, expected a sequence"},
        ReaderCase{"take_opt_strings", R"({"v":null})", true, "null"},
        ReaderCase{"take_opt_strings", R"({"v":[null]})", false, prefix("take_opt_strings") + "invalid type: null, expected a string"},
        // unsigned integers (asynchronous routes)
        ReaderCase{"take_u64", R"({"v":18446744073709551615})", true, "18446744073709551615"},
        ReaderCase{"take_u64", R"({"v":-1})", false, prefix("take_u64") + "invalid value: integer `-1`, expected u64"},
        ReaderCase{"take_u64", R"({"v":2.5})", false, prefix("take_u64") + "invalid type: floating point `2.5`, expected u64"},
        ReaderCase{"take_u64", R"({"v":null})", false, prefix("take_u64") + "invalid type: null, expected u64"},
        ReaderCase{"take_u64", R"({})", false, missing("take_u64")},
        ReaderCase{"take_u32", R"({"v":4294967295})", true, "4294967295"},
        ReaderCase{"take_u32", R"({"v":4294967296})", false, prefix("take_u32") + "invalid value: integer `4294967296`, expected u32"},
        ReaderCase{"take_u32", R"({"v":"7"})", false, prefix("take_u32") + "invalid type: string \"7\", expected u32"},
        ReaderCase{"take_u16", R"({"v":65535})", true, "65535"},
        ReaderCase{"take_u16", R"({"v":65536})", false, prefix("take_u16") + "invalid value: integer `65536`, expected u16"},
        ReaderCase{"take_opt_u32", R"({"v":null})", true, "null"},
        ReaderCase{"take_opt_u32", R"({"v":-3})", false, prefix("take_opt_u32") + "invalid value: integer `-3`, expected u32"},
        ReaderCase{"take_opt_u64", R"({})", true, "null"},
        // integer lists, pairs and lists of pairs
        ReaderCase{"take_i64s", R"({"v":[1,-2,1]})", true, "[1,-2,1]"},
        ReaderCase{"take_i64s", R"({"v":[1,1.5]})", false, prefix("take_i64s") + "invalid type: floating point `1.5`, expected i64"},
        ReaderCase{"take_i64s", R"({"v":[9223372036854775808]})", false, prefix("take_i64s") + "invalid value: integer `9223372036854775808`, expected i64"},
        ReaderCase{"take_pair", R"({"v":[3,-7]})", true, "[3,-7]"},
        ReaderCase{"take_pair", R"({"v":[3]})", false, prefix("take_pair") + "invalid length 1, expected a tuple of size 2"},
        ReaderCase{"take_pair", R"({"v":[]})", false, prefix("take_pair") + "invalid length 0, expected a tuple of size 2"},
        ReaderCase{"take_pair", R"({"v":[1,2,3]})", false, prefix("take_pair") + "invalid length 3, expected fewer elements in array"},
        ReaderCase{"take_pair", R"({"v":[1,2147483648]})", false, prefix("take_pair") + "invalid value: integer `2147483648`, expected i32"},
        ReaderCase{"take_pair", R"({"v":{"x":1}})", false, prefix("take_pair") + "invalid type: map, expected a tuple of size 2"},
        ReaderCase{"take_pairs", R"({"v":[[1,2],[3,4]]})", true, "[[1,2],[3,4]]"},
        ReaderCase{"take_pairs", R"({"v":[[1,2],[3]]})", false, prefix("take_pairs") + "invalid length 1, expected a tuple of size 2"},
        // map from name to boolean
        ReaderCase{"take_flags", R"({"v":{"a":true,"b":false}})", true, R"({"a":true,"b":false})"},
        ReaderCase{"take_flags", R"({"v":{"a":1}})", false, prefix("take_flags") + "invalid type: integer `1`, expected a boolean"},
        ReaderCase{"take_flags", R"({"v":[]})", false, prefix("take_flags") + "invalid type: sequence, expected a map"},
        ReaderCase{"take_flags", R"({"v":null})", true, "null"},
        // channel
        ReaderCase{"take_channel", R"({"v":"__CHANNEL__:12"})", true, "12"},
        ReaderCase{"take_channel", R"({"v":"__CHANNEL__:x"})", false, "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format"},
        ReaderCase{"take_channel", R"({"v":5})", false, prefix("take_channel") + "invalid type: integer `5`, expected a string"},
        ReaderCase{"take_channel", R"({})", false, missing("take_channel")}));

// ---- name matching ----

TEST(Dispatcher, MatchesNamesExactlyByteForByte) {
  CommandTable t;
  t.sync("bot_stop", [] (Call&) { return std::string("Bot stopped"); });
  t.sync("bot_stop_all", [] (Call&) { return std::string("all"); });
  for (const char* name : {"Bot_stop", "bot_stop ", "bot_sto", "BOT_STOP", " bot_stop", "bot_stoq", ""}) {
    EXPECT_FALSE(call(t, name, Value::object()).handled) << "'" << name << "'";
  }
  EXPECT_FALSE(call(t, std::string("bot_stop\0", 9), Value::object()).handled);
  EXPECT_FALSE(call(t, std::string(200, 'b'), Value::object()).handled);
  EXPECT_EQ(call(t, "bot_stop", Value::object()).answer.json, R"("Bot stopped")");
  EXPECT_EQ(call(t, "bot_stop_all", Value::object()).answer.json, R"("all")");
}

TEST(Dispatcher, UnknownNameIsAnsweredByTheShellWithTheNameAsSent) {
  auto app = test_app();
  std::promise<shell::Answer> p;
  app->invoke({"bot_stop ", Value::object(), shell::Responder([&](shell::Answer a) { p.set_value(a); }), app});
  const auto a = p.get_future().get();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error_text(), "Command bot_stop  not found");
}

TEST(Dispatcher, RegisteringANameTwiceIsRefused) {
  CommandTable t;
  t.constant("x_command", true);
  EXPECT_THROW(t.constant("x_command", false), std::logic_error);
}

// ---- exactly one answer on every path ----

TEST(Dispatcher, EveryPathAnswersExactlyOnce) {
  CommandTable t;
  t.sync("throws_std", [](Call&) -> int { throw std::runtime_error("boom"); });
  t.sync("throws_other", [](Call&) -> int { throw 42; });
  t.async("async_throws", [](Call&) -> int { throw std::runtime_error("late boom"); });
  t.sync("fails", [](Call&) { return fail("❌ Utilisateur non authentifié"); });
  t.sync("returns_void", [](Call& c) { (void)c.arg<std::optional<bool>>("x"); });
  t.sync("bad_utf8", [](Call&) { return std::string("\xff"); });
  t.sync("result_value", [](Call&) -> Result<std::int64_t> { return std::int64_t{7}; });
  t.sync("result_void_fail", [](Call&) -> Result<void> { return fail("nope"); });
  t.sync("optional_none", [](Call&) { return std::optional<std::string>{}; });

  struct Case {
    const char* name;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"throws_std", false, "❌ Erreur interne de la commande throws_std : boom"},
      {"throws_other", false, "❌ Erreur interne de la commande throws_other"},
      {"async_throws", false, "❌ Erreur interne de la commande async_throws : late boom"},
      {"fails", false, "❌ Utilisateur non authentifié"},
      {"returns_void", true, "null"},
      {"result_value", true, "7"},
      {"result_void_fail", false, "nope"},
      {"optional_none", true, "null"},
  };
  for (const auto& c : cases) {
    const auto out = call(t, c.name, Value::object());
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.answers, 1) << c.name;
    EXPECT_EQ(out.answer.ok, c.ok) << c.name;
    EXPECT_EQ(c.ok ? out.answer.json : out.answer.error_text(), c.text) << c.name;
  }
  const auto bad = call(t, "bad_utf8", Value::object());
  EXPECT_FALSE(bad.answer.ok);
  EXPECT_THAT(bad.answer.error_text(), testing::StartsWith("JSON error: "));
}

TEST(Dispatcher, AsyncCommandReturnsBeforeItsAnswerAndRunsConcurrently) {
  CommandTable t;
  auto gate = std::make_shared<std::latch>(2);
  t.async("meet", [gate](Call&) {
    gate->arrive_and_wait();  // both tasks must be running at once to get past here
    return true;
  });
  auto app = test_app();
  std::promise<void> first, second;
  std::atomic<int> n{0};
  auto responder = [&](shell::Answer a) {
    EXPECT_TRUE(a.ok);
    (++n == 1 ? first : second).set_value();
  };
  EXPECT_TRUE(invoke_handler({"meet", Value::object(), shell::Responder(responder), app}, t));
  EXPECT_TRUE(invoke_handler({"meet", Value::object(), shell::Responder(responder), app}, t));
  first.get_future().wait();
  second.get_future().wait();
  EXPECT_EQ(n.load(), 2);
}

TEST(Dispatcher, AsyncArgumentErrorStillCountsAsHandled) {
  const auto out = call_json(reader_table(), "take_u64", R"({"v":-1})");
  EXPECT_TRUE(out.handled);
  EXPECT_EQ(out.answer.error_text(), prefix("take_u64") + "invalid value: integer `-1`, expected u64");
}

// ---- parameter order, states, raw payloads ----

struct Missing {};

TEST(Dispatcher, FirstFailingParameterInDeclarationOrderIsReported) {
  CommandTable t;
  t.sync("delete_thing", [](Call& c) {
    (void)c.arg<std::string>("resourceType");
    (void)c.arg<std::string>("resourceId");
    (void)c.state<Missing>("settingsManager");
  });
  EXPECT_EQ(call_json(t, "delete_thing", "{}").answer.error_text(),
            "invalid args `resourceType` for command `delete_thing`: command delete_thing missing required key resourceType");
  EXPECT_EQ(call_json(t, "delete_thing", R"({"resourceType":"hunt"})").answer.error_text(),
            "invalid args `resourceId` for command `delete_thing`: command delete_thing missing required key resourceId");
  EXPECT_EQ(call_json(t, "delete_thing", R"({"resourceType":"hunt","resourceId":"7","extra":1})").answer.error_text(),
            "state not managed for field `settingsManager` on command `delete_thing`. The state must be registered "
            "with the application before this command is used.");
}

TEST(Dispatcher, RawBytesPayloadFailsEveryArgumentButStatesStillWork) {
  CommandTable t;
  t.sync("needs_arg", [](Call& c) { return c.arg<std::optional<std::string>>("name"); });
  t.sync("states_only", [](Call& c) { return c.state<data::DataPaths>("dataPaths")->root.string(); });
  EXPECT_EQ(call(t, "needs_arg", shell::RawBytes{"abc"}).answer.error_text(),
            "invalid args `name` for command `needs_arg`: command needs_arg expected a value for key name but the IPC "
            "call used a bytes payload");
  EXPECT_EQ(call(t, "states_only", shell::RawBytes{"abc"}).answer.json, json::to_compact(data_root().path().string()));
}

TEST(Dispatcher, DuplicateArgumentMemberCountsWithItsLastValue) {
  EXPECT_EQ(call_json(reader_table(), "take_string", R"({"v":"a","v":"b"})").answer.json, R"("b")");
}

}  // namespace
}  // namespace pm::app
