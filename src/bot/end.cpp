/*
 * Turns the facts gathered about a finished run into one end record, and that record into JSON.
 * classify_bot_end copies the exit code and signal, then walks a chain of tests in which the first
 * match fills in kind, cause, message and visibility; is_crash is one link of it. The functions
 * share no state, and the fields the classifier leaves at their defaults are for the caller to
 * fill before bot_end_json writes the record.
 */
#include "bot/end.hpp"

#include <csignal>

namespace pm::bot {

std::string_view end_kind_text(BotEndKind kind) {
  switch (kind) {
    case BotEndKind::Declared:
      return "declared";
    case BotEndKind::Stopped:
      return "stopped";
    default:
      return "died";
  }
}

json::Value bot_end_json(const BotEnd& end) {
  // Writes an empty optional as an explicit null, so each key is present in the object whatever is
  // known.
  auto opt = [](const auto& o) { return o ? json::Value(*o) : json::Value(nullptr); };
  json::Value out(json::Value::value_t::object);
  out["kind"] = std::string(end_kind_text(end.kind));
  out["cause"] = end.cause ? json::Value(std::string(data::end_cause_text(*end.cause))) : json::Value(nullptr);
  out["exitCode"] = opt(end.exit_code);
  out["signal"] = opt(end.signal);
  out["message"] = opt(end.message);
  out["sessionId"] = opt(end.session_id);
  out["atMs"] = end.at_ms;
  out["replayed"] = end.replayed;
  out["visible"] = end.visible;
  return out;
}

bool is_crash(const std::optional<std::int64_t>& exit_code, const std::optional<std::int32_t>& signal) {
  constexpr std::int64_t kConsoleInterrupt = 0xC000013A;
  // 0xC0000005 shifted right by 28 bits leaves 0xC and counts as a crash. The upper bound is
  // needed because the mask drops higher bits: 0x1C0000005 would also give 0xC.
  if (exit_code && ((*exit_code >> 28) & 0xF) == 0xC && *exit_code <= 0xFFFFFFFF && *exit_code != kConsoleInterrupt)
    return true;
  if (signal) {
    switch (*signal) {
      case SIGSEGV:
      case SIGBUS:
      case SIGILL:
      case SIGFPE:
      case SIGABRT:
        return true;
      default:
        break;
    }
  }
  return false;
}

BotEnd classify_bot_end(const RunEndFacts& f, std::chrono::nanoseconds max_error_age) {
  BotEnd end;
  end.exit_code = f.exit_code;
  end.signal = f.signal;
  // Comes first, so a run that declared its exit stays Declared even if a stop was requested or
  // its exit code looks like a crash.
  if (f.exit_declared) {
    end.kind = BotEndKind::Declared;
  } else if (f.stop_requested) {
    end.kind = BotEndKind::Stopped;
    if (f.stop_forced) end.cause = BotEndCause::StoppedForcibly;
  } else if (is_crash(f.exit_code, f.signal)) {
    end.cause = BotEndCause::BotCrashed;
    end.visible = true;
  } else if (f.error_line && f.error_line->age <= max_error_age) {
    // The age limit is inclusive: with the default, a line exactly 5 s old still counts. An older
    // one falls through to the heartbeat test. The kind stays Died, the default of BotEnd, here
    // and in the other branches that set only a cause.
    end.cause = BotEndCause::BotError;
    end.message = f.error_line->text;
    end.visible = true;
  } else if (f.heartbeat_seen) {
    end.cause = BotEndCause::BotStoppedExternally;
    end.visible = true;
  } else {
    // The one Died branch that leaves visible false.
    end.cause = BotEndCause::BotEndedUnfinalized;
  }
  return end;
}

}  // namespace pm::bot
