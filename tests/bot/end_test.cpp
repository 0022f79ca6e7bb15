// How a run's end is classified and written.
#include "bot/end.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace pm::bot {
namespace {

using namespace std::chrono_literals;

// Runs a table of run-end facts through classify_bot_end and compares the result with the expected
// end, then serialises one BotEnd and compares the exact text. The rows follow the order of
// precedence: a declared exit, a requested stop, a crash, a console interrupt, a recent error
// line, earlier heartbeats, and last the unfinalized end. Several rows set facts for two rules at
// once, so reordering the checks in the classifier shows up as a wrong cause.
TEST(ClassifyBotEnd, TheFirstMatchingRuleWins) {
  // The three lines differ only in age. The limit of 5 s is inclusive: 5000 ms still gives
  // BotError with the message, while 5001 ms counts as no error line and the heartbeat decides.
  const ErrorLine fresh{"KeyError: 'x'", 1s};
  const ErrorLine at_limit{"KeyError: 'x'", 5s};
  const ErrorLine stale{"KeyError: 'x'", 5001ms};
  struct Case {
    const char* name;
    RunEndFacts facts;
    BotEndKind kind;
    std::optional<BotEndCause> cause;
    bool visible;
    std::optional<std::string> message;
  };
  // A crash outranks a fresh traceback, and its message stays empty even though an error line was
  // there. The exit codes above 2147483647 need a field wider than a signed 32-bit integer.
  const Case cases[] = {
      {"declared wins over a stop", {.exit_declared = true, .stop_requested = true, .stop_forced = true}, BotEndKind::Declared, std::nullopt, false, std::nullopt},
      {"stop, forced", {.stop_requested = true, .stop_forced = true}, BotEndKind::Stopped, BotEndCause::StoppedForcibly, false, std::nullopt},
      {"stop, not forced", {.exit_code = 0, .stop_requested = true}, BotEndKind::Stopped, std::nullopt, false, std::nullopt},
      {"access violation with a traceback", {.exit_code = 3221225477, .error_line = fresh}, BotEndKind::Died, BotEndCause::BotCrashed, true, std::nullopt},
      {"console interrupt is no crash", {.exit_code = 3221225786, .heartbeat_seen = true}, BotEndKind::Died, BotEndCause::BotStoppedExternally, true, std::nullopt},
      {"SIGSEGV", {.signal = SIGSEGV, .error_line = fresh}, BotEndKind::Died, BotEndCause::BotCrashed, true, std::nullopt},
      {"SIGBUS", {.signal = SIGBUS}, BotEndKind::Died, BotEndCause::BotCrashed, true, std::nullopt},
      {"SIGILL", {.signal = SIGILL}, BotEndKind::Died, BotEndCause::BotCrashed, true, std::nullopt},
      {"SIGFPE", {.signal = SIGFPE}, BotEndKind::Died, BotEndCause::BotCrashed, true, std::nullopt},
      {"SIGABRT", {.signal = SIGABRT}, BotEndKind::Died, BotEndCause::BotCrashed, true, std::nullopt},
      {"SIGINT is the console interrupt", {.signal = SIGINT, .heartbeat_seen = true}, BotEndKind::Died, BotEndCause::BotStoppedExternally, true, std::nullopt},
      {"SIGKILL is no crash", {.signal = SIGKILL}, BotEndKind::Died, BotEndCause::BotEndedUnfinalized, false, std::nullopt},
      {"fresh traceback", {.exit_code = 1, .error_line = fresh}, BotEndKind::Died, BotEndCause::BotError, true, "KeyError: 'x'"},
      {"traceback 5.0 s before", {.exit_code = 1, .error_line = at_limit}, BotEndKind::Died, BotEndCause::BotError, true, "KeyError: 'x'"},
      {"traceback 5.001 s before, heartbeats", {.exit_code = 1, .error_line = stale, .heartbeat_seen = true}, BotEndKind::Died, BotEndCause::BotStoppedExternally, true, std::nullopt},
      {"traceback 5.001 s before, no heartbeat", {.exit_code = 1, .error_line = stale}, BotEndKind::Died, BotEndCause::BotEndedUnfinalized, false, std::nullopt},
      {"unknown exit after heartbeats", {.heartbeat_seen = true}, BotEndKind::Died, BotEndCause::BotStoppedExternally, true, std::nullopt},
      {"nothing known", {}, BotEndKind::Died, BotEndCause::BotEndedUnfinalized, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BotEnd end = classify_bot_end(c.facts);
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.cause, c.cause);
    EXPECT_EQ(end.visible, c.visible);
    EXPECT_EQ(end.message, c.message);
    // Exit code and signal pass through unchanged, whatever the cause. Time, replay flag and
    // session id keep their defaults, because the classifier has no facts from which to set them.
    EXPECT_EQ(end.exit_code, c.facts.exit_code);
    EXPECT_EQ(end.signal, c.facts.signal);
    EXPECT_EQ(end.at_ms, 0u);
    EXPECT_FALSE(end.replayed);
    EXPECT_FALSE(end.session_id);
  }
}

TEST(BotEndJson, KeysInOrderWithNulls) {
  BotEnd end;
  end.cause = BotEndCause::BotError;
  end.exit_code = 1;
  end.message = "boom";
  end.at_ms = 42;
  end.visible = true;
  // Comparing the dumped text also fixes the key order, and unset optionals must appear as null
  // instead of being left out. The kind is not set above, so "died" is the default of a new
  // BotEnd.
  EXPECT_EQ(bot_end_json(end).dump(),
            R"({"kind":"died","cause":"bot_error","exitCode":1,"signal":null,"message":"boom","sessionId":null,"atMs":42,"replayed":false,"visible":true})");
}

}  // namespace
}  // namespace pm::bot
