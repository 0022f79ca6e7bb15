/*
 * Polls one bot child until it exits or its run is superseded, and turns what it sees into
 * liveness decisions. On a tick, watch_bot_process first asks the child for an exit status, then
 * copies the shared live state into a LivenessView under live_mutex and judges that copy with
 * decide_liveness once the lock is released. Events, session activity and the process record
 * follow from the decision and the copied values. Changes made to the live state after the
 * decision first check again that the run is still current. The text helpers beside it mask user
 * folders, pick exception lines and format exits and times.
 */
#include "bot/liveness.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bot/bot_process_file.hpp"
#include "bot/run_life.hpp"
#include "bot/streams.hpp"
#include "core/log/log.hpp"

namespace pm::bot {

using namespace std::chrono_literals;

// ---- helpers ----

namespace {

// Length of the white-space character at the start of `s` (0 when none).
std::size_t space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  static constexpr std::string_view kWide[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : kWide)
    if (s.substr(0, w.size()) == w) return w.size();
  return 0;
}

// Tries the last 1, 2 and 3 bytes until one of these tails is exactly one space character; 3 bytes
// is the longest entry in kWide. For "a\xC2\xA0" the 1-byte tail "\xA0" is no match, while the
// 2-byte tail is, so the answer is 2.
std::size_t space_suffix(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    auto tail = s.substr(s.size() - len);
    if (space_prefix(tail) == len) return len;
  }
  return 0;
}

std::string_view trim_end(std::string_view s) {
  while (std::size_t n = space_suffix(s)) s.remove_suffix(n);
  return s;
}

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
// A letter or digit at the start of `s`; characters beyond ASCII count as letters.
bool alnum_at(std::string_view s) {
  if (s.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  return c >= 0x80 || ascii_alnum(c);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x |= 0x20;
    if (y >= 'A' && y <= 'Z') y |= 0x20;
    if (x != y) return false;
  }
  return true;
}

// Copies `text` while turning free-standing matches of `folder` into "~". With folder "/home/me",
// "/home/me/x" becomes "~/x" and "/home/me." becomes "~.", but "/home/me2" and "/home/me.old"
// stay, since there the match is the start of a longer name. `folder` must not be empty: a
// zero-length match would not advance `i`, and mask_user_folders skips such paths.
std::string replace_folder(std::string_view text, std::string_view folder) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + folder.size() <= text.size() && ascii_iequal(text.substr(i, folder.size()), folder)) {
      std::string_view after = text.substr(i + folder.size());
      const bool joined = alnum_at(after) || (!after.empty() && (after[0] == '-' || after[0] == '_')) ||
                          (!after.empty() && after[0] == '.' && alnum_at(after.substr(1)));
      if (!joined) {
        out.push_back('~');
        i += folder.size();
        continue;
      }
      // A joined match is copied with the spelling found in the text, and the search resumes
      // behind it.
      out.append(text.substr(i, folder.size()));
      i += folder.size();
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::string replace_all(std::string s, char from, std::string_view to) {
  std::string out;
  for (char c : s) {
    if (c == from) out.append(to);
    else out.push_back(c);
  }
  return out;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (std::size_t n = space_prefix(text)) text.remove_prefix(n);
  return trim_end(text);
}

std::optional<StderrLine> find_last_traceback_line(const std::deque<StderrLine>& lines) {
  constexpr std::string_view kHeader = "Traceback (most recent call last):";
  std::optional<std::size_t> header;
  // Searching backwards makes the newest header win. The decrement inside the condition lets the
  // unsigned index reach 0 without wrapping into the loop body.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (trim_end(lines[i].text) == kHeader) {
      header = i;
      break;
    }
  }
  if (!header) return std::nullopt;
  // Runs from the newest line down to the one just after the header: with 5 lines and the header
  // at index 2, it looks at 4, then 3. If they are all blank the answer is none, even when an
  // older traceback is complete.
  for (std::size_t i = lines.size(); i-- > *header + 1;) {
    auto t = trim_unicode_space(lines[i].text);
    if (!t.empty()) return StderrLine{lines[i].at, std::string(t)};
  }
  return std::nullopt;
}

std::vector<std::string> user_profile_paths() {
  std::vector<std::string> out;
  for (const char* name : {"USERPROFILE", "HOME"}) {
    const char* v = std::getenv(name);
    if (v && std::strlen(v) >= 4) {
      std::string s(v);
      // Both variables may name the same folder; a second copy would only repeat the masking
      // passes.
      bool seen = false;
      for (const auto& o : out) seen = seen || o == s;
      if (!seen) out.push_back(std::move(s));
    }
  }
  return out;
}

std::string mask_user_folders(std::string_view text, const std::vector<std::string>& profiles) {
  std::string out(text);
  for (std::string path : profiles) {
    if (path.size() < 4) continue;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    // A path made of separators alone, such as "////", passes the length check but is empty by
    // now, and replace_folder cannot take an empty folder.
    if (path.empty()) continue;
    // For "C:\Users\me" the passes look for that text, "C:/Users/me" and "C:\\Users\\me", the last
    // being how the path appears inside JSON or quoted strings. Each pass works on the output of
    // the one before.
    for (const std::string& form : {path, replace_all(path, '\\', "/"), replace_all(path, '\\', "\\\\")})
      out = replace_folder(out, form);
  }
  return out;
}

std::string mask_user_profile(std::string_view text, const std::vector<std::string>& profiles) {
  // Masking comes before the cut, so a folder name that crosses the 300-character limit is
  // replaced whole instead of leaving a fragment that no longer matches.
  const std::string out = mask_user_folders(text, profiles);
  std::string_view trimmed = trim_unicode_space(out);
  std::size_t chars = 0, end = 0;
  while (end < trimmed.size() && chars < 300) {
    const unsigned char c = static_cast<unsigned char>(trimmed[end]);
    // The lead byte gives the length of a UTF-8 character, so the cut falls between characters:
    // "é" starts with 0xC3 and moves `end` by 2 while counting as one. A sequence broken off at
    // the end of the text can push `end` past it, which the std::min below corrects.
    end += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return std::string(trimmed.substr(0, std::min(end, trimmed.size())));
}

std::string mask_user_profile(std::string_view text) { return mask_user_profile(text, user_profile_paths()); }

std::string local_time_text(std::int64_t epoch_ms) {
  std::int64_t secs = epoch_ms / 1000, rem = epoch_ms % 1000;
  // Division truncates towards zero, so times before 1970 need a borrow: -1 ms gives secs 0 and
  // rem -1, which becomes secs -1 and rem 999.
  if (rem < 0) {
    rem += 1000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // A time that cannot be expressed as a calendar date falls back to the current time, with the
  // fraction dropped because it belonged to the rejected value.
  if (!::localtime_r(&t, &tm)) {
    t = std::time(nullptr);
    rem = 0;
    ::localtime_r(&t, &tm);
  }
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // Milliseconds are scaled to the six-digit fraction: rem 7 becomes ".007000".
  return fmt::format("{}.{:06}", buf, rem * 1000);
}

json::Value liveness_payload(bool responsive, std::optional<std::uint64_t> last_alive_at) {
  json::Value out(json::Value::value_t::object);
  out["responsive"] = responsive;
  out["lastAliveAt"] = last_alive_at ? json::Value(*last_alive_at) : json::Value(nullptr);
  return out;
}

// A signal takes precedence over a code, and when neither is present the text reads "exit code:
// 0". Codes from 0x80000000 to 0xFFFFFFFF are shown in hex, so 3221225477 reads 0xc0000005; those
// outside that range stay decimal.
std::string describe_exit(const ExitInfo& info) {
  if (info.signal) {
    const char* abbrev = ::sigabbrev_np(*info.signal);
    return abbrev ? fmt::format("signal: {} (SIG{})", *info.signal, abbrev) : fmt::format("signal: {}", *info.signal);
  }
  const std::int64_t code = info.code.value_or(0);
  if (code >= 0x80000000LL && code <= 0xFFFFFFFFLL) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", code);
}

// ---- rules ----

LivenessDecision decide_liveness(const LivenessView& v, std::chrono::nanoseconds silence_limit) {
  // Both fields start empty, meaning "no change"; the monitor acts on a field only when it is set.
  LivenessDecision d;
  // Without a new heartbeat the answer can only be a turn to unresponsive, and only for a bot that
  // has sent a heartbeat before and has not declared its exit. A long-closed standard output
  // counts in any state but Stopping, whereas silence counts in Running alone, so a paused bot may
  // stay quiet. The limit is strict: silence exactly equal to it still passes.
  if (!v.new_heartbeat) {
    if (v.responsive && !v.exit_declared &&
        ((v.stdout_closed_long_ago && v.heartbeat_seen && v.state != BotState::Stopping) ||
         (v.state == BotState::Running && v.heartbeat_seen && v.since_sign_of_life > silence_limit)))
      d.responsive = false;
    return d;
  }
  if (!v.responsive) d.responsive = true;
  // A heartbeat received while paused sets the mark to false, which also drops activity noted
  // earlier but not yet written.
  d.active_since_write = v.state != BotState::Paused;
  return d;
}

std::optional<std::chrono::nanoseconds> HeartbeatSilence::tick(bool paused, bool gap,
                                                                std::optional<SteadyTime> heartbeat_at) {
  // Both flags stick until the next heartbeat, so a pause or gap on any tick in between spoils the
  // measurement. Heartbeats at 10 s and 14 s give 4 s; after a pause at 16 s, one at 40 s gives
  // nothing but becomes the new starting point.
  if (paused) paused_since_ = true;
  if (gap) gap_since_ = true;
  if (!heartbeat_at) return std::nullopt;
  std::optional<std::chrono::nanoseconds> silence;
  if (previous_ && !paused_since_ && !gap_since_) silence = *heartbeat_at - *previous_;
  paused_since_ = gap_since_ = false;
  previous_ = heartbeat_at;
  return silence;
}

// ---- the monitor ----

void watch_bot_process(RunEndContext ctx) {
  BotProcess::Core& core = *ctx.core;
  RunState& run = core.run;
  const time::Timings& t = core.timings();
  time::Clock& clock = core.clock();
  BotHost& host = *ctx.host;

  SteadyTime previous_tick = clock.now();
  // Starting from 0 makes heartbeats that arrived before the first tick count as new.
  std::uint64_t previous_count = 0;
  HeartbeatSilence silence;
  bool active_since_write = false;
  std::optional<SteadyTime> last_write;
  // The values last handed to the process record. They start empty, like the live fields they are
  // compared with when nothing has been reported, so no update is made until there is something to
  // store.
  std::optional<std::int64_t> written_hwnd;
  std::optional<std::uint32_t> written_pid;
  std::optional<std::string> written_session;
  bool resumed_attempted = false;

  for (;;) {
    clock.sleep_for(t.bot_monitor_poll);
    // A superseded run ends the thread here without recording an end.
    if (!run.current(ctx.generation)) return;
    const SteadyTime now = clock.now();
    const bool gap = now - previous_tick > t.bot_tick_gap;
    previous_tick = now;

    bool ended = false;
    std::optional<std::string> query_error;
    std::optional<ExitInfo> exit;
    {
      // Declared before the lock so that it is destroyed after it: the finished child is torn down
      // once child_mutex is free.
      std::optional<proc::Child> gone;
      std::lock_guard child_lock(core.child_mutex);
      if (!core.child) return;
      try {
        if (auto st = core.child->try_wait()) {
          ended = true;
          exit = ExitInfo{st->code(), st->signal()};
        }
      } catch (const std::exception& e) {
        // A failed status query is treated as an exit, since the child can no longer be followed.
        // `exit` then stays empty, which is why the log text below tests query_error before it
        // reads `exit`.
        ended = true;
        query_error = e.what();
      }
      if (ended) {
        {
          std::lock_guard live_lock(run.live_mutex);
          // An exit time that is already set is kept, together with its exit information.
          if (!run.live.exited_at) {
            run.live.exited_at = now;
            run.live.exit_info = exit;
          }
        }
        gone = std::move(core.child);
        // A moved-from optional still holds a value, so without this reset the test for a missing
        // child would not notice that it is gone.
        core.child.reset();
      }
    }
    if (ended) {
      emit_bot_log(host,
                   query_error ? "⚠️ Moniteur process en erreur (" + *query_error + "), émission forcée de stopped"
                               : "Bot exited with status: " + describe_exit(*exit),
                   "system");
      // Both inner locks have been released by now; run_gate is held for the whole end recording.
      std::lock_guard gate(run.run_gate);
      record_bot_run_end(ctx, run.finalised_generation);
      return;
    }

    const BotState state = core.read_state();
    LivenessView view;
    view.state = state;
    std::optional<std::chrono::nanoseconds> measured;
    std::optional<std::string> session_id, clear_id;
    std::optional<std::int64_t> hwnd;
    std::optional<std::uint32_t> game_pid;
    std::optional<std::uint64_t> last_alive;
    {
      std::lock_guard live_lock(run.live_mutex);
      LiveRun& live = run.live;
      // Time in which the monitor itself did not tick must not count as silence of the bot, or the
      // first tick after a long gap could declare it unresponsive.
      if (gap) live.last_sign_of_life = now;
      const std::uint64_t count = live.heartbeat_count;
      view.new_heartbeat = count != previous_count;
      previous_count = count;
      measured = silence.tick(state == BotState::Paused, gap,
                              view.new_heartbeat ? live.last_heartbeat_at : std::nullopt);
      // Keeps the maximum over the run; ticks without a measurement leave it alone.
      if (measured && (!live.longest_silence || *measured > *live.longest_silence)) live.longest_silence = measured;
      view.responsive = live.responsive;
      view.heartbeat_seen = live.heartbeat_seen;
      view.exit_declared = live.exit_declared;
      // With no sign of life recorded the silence is zero, so the silence rule cannot fire.
      view.since_sign_of_life = live.last_sign_of_life ? now - *live.last_sign_of_life : std::chrono::nanoseconds{0};
      view.stdout_closed_long_ago = live.stdout_closed_at && now - *live.stdout_closed_at >= t.bot_stdout_closed_grace;
      session_id = live.reported_session_id;
      hwnd = live.game_topmost_hwnd;
      game_pid = live.game_client_pid;
      last_alive = live.last_alive_at;
      // Applies when the bot reports the very session this run was launched to continue, and waits
      // for a heartbeat as proof that it is working there.
      if (live.launch_record && live.launch_record->continue_session && live.reported_session_id ==
              live.launch_record->continue_session && view.new_heartbeat && !resumed_attempted)
        clear_id = live.reported_session_id;
    }
    if (measured && *measured >= t.bot_silence_log)
      log::info(kProcessLogTarget, "⏱️ Battement du bot après {} s de silence",
                std::chrono::duration_cast<std::chrono::seconds>(*measured).count());

    const LivenessDecision decision = decide_liveness(view, t.bot_heartbeat_silence);
    if (decision.active_since_write) active_since_write = *decision.active_since_write;
    if (decision.responsive) {
      bool own = false;
      {
        std::lock_guard live_lock(run.live_mutex);
        // The lock was free while the decision was made, so the run may have been replaced. The
        // event and the input reset below depend on `own`, so a stale monitor announces nothing.
        if (run.current(ctx.generation)) {
          run.live.responsive = *decision.responsive;
          own = true;
        }
      }
      if (own) {
        host.emit_event("bot:liveness", liveness_payload(*decision.responsive, last_alive));
        if (!*decision.responsive) host.reset_inputs(launch_user_id(run));
      }
    }

    // The first write happens as soon as a session and an alive time are known; later ones wait
    // for the interval and for a fresh heartbeat, because the mark is cleared after each write.
    // The stored time is that of the last sign of being alive, not of this tick.
    if (active_since_write && state == BotState::Running && (!last_write || now - *last_write >= t.bot_activity_write) &&
        session_id && last_alive) {
      host.mark_session_active(*session_id, local_time_text(static_cast<std::int64_t>(*last_alive)));
      active_since_write = false;
      last_write = now;
    }

    if (clear_id) {
      // Set before the call, so clearing is attempted once per monitor whatever the result.
      resumed_attempted = true;
      if (host.clear_resumed_end_cause(*clear_id, true)) {
        std::lock_guard live_lock(run.live_mutex);
        if (run.current(ctx.generation)) run.live.resumed_cause_cleared = true;
      }
    }

    // The pair is remembered even when the check below skips the update. The session further down
    // is remembered only after its update, so a skipped one is tried again on the next tick.
    if (hwnd != written_hwnd || game_pid != written_pid) {
      std::lock_guard live_lock(run.live_mutex);
      if (run.current(ctx.generation) && !run.ending.load() && run.live.launch_record)
        update_bot_process_game_fields(run.live.launch_record->bot_process_path, hwnd, game_pid);
      written_hwnd = hwnd;
      written_pid = game_pid;
    }
    if (session_id && session_id != written_session) {
      std::lock_guard live_lock(run.live_mutex);
      if (run.current(ctx.generation) && !run.ending.load() && run.live.launch_record) {
        update_bot_process_session(run.live.launch_record->bot_process_path, *session_id);
        written_session = session_id;
      }
    } else if (!session_id) {
      // Forgetting the stored id lets the same session be written again if it is reported anew.
      written_session.reset();
    }
  }
}

}  // namespace pm::bot
