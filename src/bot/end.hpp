#pragma once
// How a run ended: the end record shown to the page and its classification from what the
// monitor and the stream readers saw.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "data/sessions_db.hpp"

namespace pm::bot {

using data::BotEndCause;

enum class BotEndKind { Declared, Stopped, Died };
std::string_view end_kind_text(BotEndKind kind);  // "declared", "stopped", "died"

struct BotEnd {
  BotEndKind kind = BotEndKind::Died;
  std::optional<BotEndCause> cause;
  std::optional<std::int64_t> exit_code{};
  std::optional<std::int32_t> signal;  // the fatal signal of a run killed by one
  std::optional<std::string> message;  // bot_error only: the bot's last error line
  std::optional<std::string> session_id;
  std::uint64_t at_ms = 0;
  bool replayed = false;
  bool visible = false;
  bool operator==(const BotEnd&) const = default;
};

// {"kind","cause","exitCode","signal","message","sessionId","atMs","replayed","visible"},
// absent values as null.
json::Value bot_end_json(const BotEnd& end);

struct ErrorLine {
  std::string text;
  std::chrono::nanoseconds age{0};  // from its arrival to the exit, never negative
};

struct RunEndFacts {
  std::optional<std::int64_t> exit_code{};
  std::optional<std::int32_t> signal{};
  std::optional<ErrorLine> error_line{};
  bool exit_declared = false;
  bool stop_requested = false;  // before the exit
  bool stop_forced = false;
  bool heartbeat_seen = false;
};

// The error line must be at most this old at the exit to make the end a bot error.
inline constexpr std::chrono::seconds kErrorLineMaxAge{5};

// A crash: a Windows exception-class exit code (not the console interrupt), or death by
// SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT. SIGINT is the console interrupt, not a crash.
bool is_crash(const std::optional<std::int64_t>& exit_code, const std::optional<std::int32_t>& signal);

// Pure: the first matching rule wins (declared, stopped, crashed, error, stopped externally,
// ended unfinalized). at_ms is 0, session_id none and replayed false.
BotEnd classify_bot_end(const RunEndFacts& facts,
                        std::chrono::nanoseconds max_error_age = kErrorLineMaxAge);

}  // namespace pm::bot
