// Overrides of the limits read from a JSON text: all or nothing, with a clear error.
#include <gtest/gtest.h>

#include "core/time/timings.hpp"

namespace pm::time {
namespace {

using namespace std::chrono_literals;

TEST(TimingOverrides, ReplaceTheNamedLimitsOnly) {
  Timings t{};
  ASSERT_EQ(apply_timing_overrides(t, R"({"bot_heartbeat_silence":1500,"bot_close_game_wait":0})"), std::nullopt);
  EXPECT_EQ(t.bot_heartbeat_silence, 1500ms);
  EXPECT_EQ(t.bot_close_game_wait, 0ms);
  EXPECT_EQ(t.bot_monitor_poll, 500ms);
  EXPECT_EQ(t.presence_connect_wait, 5000ms);  // the last limit has its name too
  ASSERT_EQ(apply_timing_overrides(t, R"({"presence_connect_wait":7})"), std::nullopt);
  EXPECT_EQ(t.presence_connect_wait, 7ms);
}

TEST(TimingOverrides, ABadTextChangesNothing) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"bot_monitor_poll":100,"bot_monitor_pol":5})", "unknown limit `bot_monitor_pol`"},
      {R"({"bot_monitor_poll":100,"bot_stop_grace":-1})", "limit `bot_stop_grace` must be a whole number of milliseconds from 0 to 86400000"},
      {R"({"bot_monitor_poll":100,"bot_stop_grace":1.5})", "limit `bot_stop_grace` must be a whole number of milliseconds from 0 to 86400000"},
      {R"({"bot_monitor_poll":100,"bot_stop_grace":"2000"})", "limit `bot_stop_grace` must be a whole number of milliseconds from 0 to 86400000"},
      {R"({"bot_stop_grace":86400001})", "limit `bot_stop_grace` must be a whole number of milliseconds from 0 to 86400000"},
      {R"([1500])", "expected an object of limits in milliseconds"},
  };
  for (const auto& c : cases) {
    Timings t{};
    EXPECT_EQ(apply_timing_overrides(t, c.text), std::optional<std::string>(c.error)) << c.text;
    EXPECT_EQ(t.bot_monitor_poll, 500ms) << c.text;
  }
  Timings t{};
  const auto error = apply_timing_overrides(t, R"({"bot_monitor_poll":)");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("parse error"), std::string::npos) << *error;
}

}  // namespace
}  // namespace pm::time
