#pragma once
// The process monitor of a run (one thread: polls the child, judges liveness from the
// heartbeats, keeps bot-process.json and the session's activity current, hands the exit to the
// end recording) and the small pure helpers it and the end recording use.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/run_state.hpp"
#include "core/json/value.hpp"

namespace pm::bot {

// ---- helpers ----

// The exception line of the newest Python traceback among `lines` (oldest first): the last
// non-blank line after the newest "Traceback (most recent call last):" header, trimmed.
std::optional<StderrLine> find_last_traceback_line(const std::deque<StderrLine>& lines);

// The user folders hidden by mask_user_profile: USERPROFILE and HOME when set and at least 4
// bytes long.
std::vector<std::string> user_profile_paths();
// Every occurrence of a user folder (as written, with "/" for "\", with "\" doubled; ASCII case
// ignored) that is not followed by a letter, digit, '-', '_' or a '.' before one becomes "~";
// then trimmed and cut to 300 characters.
std::string mask_user_profile(std::string_view text, const std::vector<std::string>& profiles);
// The matching alone: every occurrence of a user folder becomes "~", nothing trimmed or cut.
std::string mask_user_folders(std::string_view text, const std::vector<std::string>& profiles);
std::string mask_user_profile(std::string_view text);

// Local date-time "%Y-%m-%dT%H:%M:%S%.6f" of epoch milliseconds.
std::string local_time_text(std::int64_t epoch_ms);

// {"responsive": bool, "lastAliveAt": ms or null}
json::Value liveness_payload(bool responsive, std::optional<std::uint64_t> last_alive_at);

// Unicode white space trimmed at both ends (ASCII and the Unicode space characters).
std::string_view trim_unicode_space(std::string_view text);

// "exit code: 3", "exit code: 0xc0000005" (top bit set), "signal: 11 (SIGSEGV)".
std::string describe_exit(const ExitInfo& info);

// ---- the rules of one tick ----

struct LivenessView {
  bool new_heartbeat = false;  // the heartbeat count changed since the previous tick
  bool responsive = true;
  bool exit_declared = false;
  bool heartbeat_seen = false;
  BotState state = BotState::Running;
  bool stdout_closed_long_ago = false;  // the standard output ended at least the grace ago
  std::chrono::nanoseconds since_sign_of_life{0};
};

struct LivenessDecision {
  std::optional<bool> responsive;          // the new value, when it changes
  std::optional<bool> active_since_write;  // the new value of the activity mark, when set
};

LivenessDecision decide_liveness(const LivenessView& view, std::chrono::nanoseconds silence_limit);

// The silence between counted heartbeats, leaving out those that span a pause or a tick gap.
class HeartbeatSilence {
 public:
  // One tick: `paused` and `gap` of this tick; `heartbeat_at` the newest heartbeat's arrival
  // when the count changed. Answers the silence measured at this tick, if any.
  std::optional<std::chrono::nanoseconds> tick(bool paused, bool gap, std::optional<SteadyTime> heartbeat_at);

 private:
  std::optional<SteadyTime> previous_;
  bool paused_since_ = false;
  bool gap_since_ = false;
};

// The monitor thread's body.
void watch_bot_process(RunEndContext ctx);

}  // namespace pm::bot
