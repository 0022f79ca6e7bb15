/*
 * Turns the bot's output stream into effects on the application: read_bot_stdout splits it into
 * lines, handle_stdout_line separates log text from marked JSON, and handle_message acts on the
 * message's type. The state it changes hangs off ctx.core: the live run record, the replay buffer
 * and the game-closing mark, each under its own mutex, which is released before an event goes to
 * the page. Character stores and the config_photo call are posted to the core's queue instead of
 * being made in line. Messages without the expected shape are dropped and reading goes on.
 */
#include "bot/ipc.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "bot/streams.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "core/proc/line_reader.hpp"
#include "core/text/utf8.hpp"
#include "data/characters.hpp"

namespace pm::bot {

namespace {
// The longest "@@IPC@@" line that is parsed; the bot's messages are a few kilobytes.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
}  // namespace

namespace {

// Accepts integers from zero up: 7 passes, while -1, 7.5, a string or null give none.
std::optional<std::uint64_t> as_unsigned(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> as_signed(const json::Value& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Checked before the cast, because 9223372036854775808 fits the unsigned type but would turn
    // negative as a signed one.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// A missing or unusable number becomes an explicit null, so the key is still present in the
// payload.
json::Value unsigned_or_null(const json::Value& msg, std::string_view key) {
  auto u = as_unsigned(member_or_null(msg, key));
  return u ? json::Value(*u) : json::Value(nullptr);
}

json::Value string_or_null(const json::Value& msg, std::string_view key) {
  const auto& v = member_or_null(msg, key);
  return v.is_string() ? v : json::Value(nullptr);
}

// Runs `f` on the live record when the reader's run is still current.
template <class F>
void with_live(const OutputContext& ctx, F f) {
  // The generation is compared under the same lock that guards the write, so a reader still
  // draining an ended run's output cannot change the record of the run that followed. `f` is
  // skipped silently in that case, and it runs with the mutex held, so it should stay short.
  RunState& run = ctx.core->run;
  std::lock_guard lock(run.live_mutex);
  if (run.current(ctx.generation)) f(run.live);
}

// Stores a report in the background and announces the result. The user id is copied out under the
// lock first; it stays none when the run is no longer current or has no launch record, and the
// store is still asked and decides what to do with that.
void store_character_report(const OutputContext& ctx, const json::Value& message, bool snapshot) {
  std::optional<std::string> user_id;
  with_live(ctx, [&](LiveRun& live) {
    if (live.launch_record) user_id = live.launch_record->user_id;
  });
  const std::string event = snapshot ? "characters:changed" : "account_roster:changed";
  auto host = ctx.host;
  auto data_root = ctx.data_root;
  time::Clock* clock = &ctx.core->clock();
  // The task holds its own copies because it may run after the reader and its context are gone.
  // `clock` is the exception: it is a plain pointer, so the core's clock must still exist when the
  // task runs.
  ctx.core->queue->post([host, data_root, user_id, message, event, snapshot, clock] {
    data::StoreOutcome outcome =
        snapshot ? data::store_synced_character(data_root, user_id, message, wall_ms(*clock))
                 : data::store_account_roster(data_root, user_id, message);
    // A refusal is logged but does not end the task: the event below goes out either way, with the
    // outcome in its payload.
    if (outcome.refusal)
      log::warn(kProcessLogTarget, "⚠️ {} : écriture refusée ({})", event, outcome.refusal->display());
    host->emit_event(event, data::store_reply_json(outcome));
  });
}

// Each branch handles one type and returns; what is left over reaches the forwarding rules at the
// end. `type` must not refer into `msg`, since `msg` is moved from while the kind may still be
// needed.
void handle_message(const OutputContext& ctx, json::Value msg, const std::string& type) {
  BotProcess::Core& core = *ctx.core;
  if (type == "alive" || type == "exiting" || type == "game_topmost") {
    // Both clocks are read before the lock is taken, which leaves only plain updates inside it.
    // The steady time serves the heartbeat and sign-of-life fields, the wall time the
    // last_alive_at field.
    const SteadyTime now = core.clock().now();
    const std::uint64_t wall = wall_ms(core.clock());
    with_live(ctx, [&](LiveRun& live) {
      if (type == "exiting") {
        live.exit_declared = true;
      } else if (type == "alive") {
        live.heartbeat_count += 1;
        live.last_alive_at = wall;
        live.last_heartbeat_at = now;
        live.last_sign_of_life = now;
        live.heartbeat_seen = true;
        const auto& sid = member_or_null(msg, "session_id");
        // A heartbeat without a session id, or with an empty one, keeps the id reported earlier.
        if (sid.is_string() && !sid.get_ref<const std::string&>().empty()) live.reported_session_id = sid.get<std::string>();
      } else {
        // Unlike the session id, a missing or non-integer "hwnd" clears the stored value.
        live.game_topmost_hwnd = as_signed(member_or_null(msg, "hwnd"));
      }
    });
    return;
  }
  if (type == "paused") {
    // The events depend on the transition being made, so a late "paused" from an earlier run does
    // not reach the page.
    if (transition_if_current(core, ctx.generation, BotState::Paused)) {
      ctx.host->emit_event("bot:paused", msg);
      emit_bot_state_changed(*ctx.host, BotState::Paused);
    }
    return;
  }
  if (type == "resumed") {
    {
      std::lock_guard lock(core.replay_mutex);
      // Done before Running is announced, so that a listener reacting to that event does not find
      // the old interruption in the buffer. It does not depend on the run's generation.
      core.replay.drop_interrupted();
    }
    const SteadyTime now = core.clock().now();
    // Resuming counts as a sign of life but not as a heartbeat: heartbeat_count and
    // last_heartbeat_at stay as they are.
    with_live(ctx, [&](LiveRun& live) { live.last_sign_of_life = now; });
    if (transition_if_current(core, ctx.generation, BotState::Running))
      emit_bot_state_changed(*ctx.host, BotState::Running);
    return;
  }
  if (type == "interrupted") {
    auto payload = interrupted_payload(msg);
    if (!payload) return;
    json::Value stored = *payload;
    // Only the buffered copy carries "replayed": true; the live event goes out without the key, so
    // a receiver can tell a replay from the first delivery.
    stored["replayed"] = true;
    {
      std::lock_guard lock(core.replay_mutex);
      core.replay.record("interrupted", stored);
    }
    ctx.host->emit_event("bot:interrupted", std::move(*payload));
    return;
  }
  if (type == "close_game_done") {
    {
      std::lock_guard lock(core.closing_mutex);
      // Cleared before the event is emitted, so whoever reacts to it no longer sees the game as
      // closing.
      core.game_closing_since.reset();
    }
    ctx.host->emit_event("bot:close_game_done", msg);
    return;
  }
  if (type == "account_roster") {
    // The raw roster is not passed to the page, which hears only the result of the store as
    // "account_roster:changed".
    store_character_report(ctx, msg, false);
    return;
  }
  if (type == "character_snapshot") {
    // The snapshot is shown at once and does not wait for the store; "characters:changed" follows
    // when the queued work is done.
    ctx.host->emit_event("bot:character_snapshot", msg);
    store_character_report(ctx, msg, true);
    return;
  }
  if (type == "dofus_client_attached") {
    auto pid = as_unsigned(member_or_null(msg, "pid"));
    // Refused rather than narrowed: 4294967296 cast to 32 bits would become process id 0.
    if (!pid || *pid > std::numeric_limits<std::uint32_t>::max()) return;
    const auto pid32 = static_cast<std::uint32_t>(*pid);
    with_live(ctx, [&](LiveRun& live) { live.game_client_pid = pid32; });
    std::optional<std::string> install;
    const auto& kind = member_or_null(msg, "install");
    if (kind.is_string()) {
      const auto& k = kind.get_ref<const std::string&>();
      // Any other word leaves `install` as none; the process id is still recorded and the photo is
      // still asked for.
      if (k == "default" || k == "launcher" || k == "other") install = k;
    }
    if (core.sup.config_photo) {
      auto photo = core.sup.config_photo;
      core.queue->post([photo, pid32, install] { photo(pid32, install); });
    }
    return;
  }
  // This test comes first, so a sticky kind must be listed in kForwardedKinds as well, or it is
  // neither recorded nor emitted.
  if (!is_forwarded_kind(type)) return;
  if (is_sticky_kind(type)) {
    std::lock_guard lock(core.replay_mutex);
    // Must stay ahead of the emit below, which moves `msg` away.
    core.replay.record(type, msg);
  }
  ctx.host->emit_event("bot:" + type, std::move(msg));  // the last use: a large message is not copied
}

}  // namespace

bool is_forwarded_kind(std::string_view type) {
  return std::find(kForwardedKinds.begin(), kForwardedKinds.end(), type) != kForwardedKinds.end();
}

bool is_sticky_kind(std::string_view type) {
  return std::find(kStickyKinds.begin(), kStickyKinds.end(), type) != kStickyKinds.end();
}

void for_each_line(const proc::Fd& fd, const std::function<void(std::string_view)>& on_line,
                   const std::function<void(std::size_t)>& on_overlong, std::size_t max_line) {
  // The callback answers Continue in every case, so a line that is skipped, or one that on_line
  // ignores, does not end the reading.
  proc::read_lines(fd, max_line,
                   {.on_line =
                        [&](std::string_view line, bool terminated) {
                          if (terminated && !line.empty() && line.back() == '\r') line.remove_suffix(1);
                          // Checked per line, so one damaged line costs only itself and the JSON
                          // parser and the page are given valid text.
                          if (text::is_valid_utf8(line)) on_line(line);
                          return proc::LineVerdict::Continue;
                        },
                    .on_overlong_end = on_overlong});
}

// Renames the bot's snake_case fields for the page and checks the kind of each. Apart from
// "reason", a field that is missing or of the wrong kind becomes null and does not cost the whole
// message.
std::optional<json::Value> interrupted_payload(const json::Value& msg) {
  const auto& reason = member_or_null(msg, "reason");
  if (!reason.is_string()) return std::nullopt;
  json::Value out(json::Value::value_t::object);
  out["reason"] = reason;
  auto block = as_signed(member_or_null(msg, "block_index"));
  // Block numbers count from 1 here: 3 is passed on as 3, while 0 and negative values become null.
  out["blockIndex"] = block && *block > 0 ? json::Value(*block) : json::Value(nullptr);
  out["blockName"] = string_or_null(msg, "block_name");
  out["sessionId"] = string_or_null(msg, "session_id");
  out["memoryTotal"] = unsigned_or_null(msg, "memory_total");
  out["memoryAvailable"] = unsigned_or_null(msg, "memory_available");
  out["dungeonId"] = unsigned_or_null(msg, "dungeon_id");
  out["mapId"] = unsigned_or_null(msg, "map_id");
  out["defeats"] = unsigned_or_null(msg, "defeats");
  const auto& deadline = member_or_null(msg, "deadline_at");
  // Integers and fractions are both accepted and both leave as a floating-point number.
  out["deadlineAt"] = deadline.is_number() ? json::Value(deadline.get<double>()) : json::Value(nullptr);
  out["onSilence"] = string_or_null(msg, "on_silence");
  out["pods"] = unsigned_or_null(msg, "pods");
  out["podsMax"] = unsigned_or_null(msg, "pods_max");
  out["harvestedSinceDeposit"] = unsigned_or_null(msg, "harvested_since_deposit");
  const auto& chests = member_or_null(msg, "chests");
  // Only the array itself is checked; its elements are passed on as the bot wrote them.
  out["chests"] = chests.is_array() ? chests : json::Value(nullptr);
  return out;
}

void handle_stdout_line(const OutputContext& ctx, std::string_view line) {
  // The marker must be the very start of the line: with a single space before it, the line is log
  // text.
  if (line.size() < kIpcMarker.size() || line.substr(0, kIpcMarker.size()) != kIpcMarker) {
    emit_bot_log(*ctx.host, line, "stdout");
    return;
  }
  // The size includes the marker, and exactly 1,048,576 bytes still pass. Log text has already
  // left above, so it is bound only by the larger line limit.
  if (line.size() > kMaxMessageBytes) {  // its parsed form could take many times its size
    log::warn(kProcessLogTarget, "⚠️ Message du bot trop long ignoré ({} octets, limite 1 Mio)", line.size());
    return;
  }
  auto value = json::try_parse(line.substr(kIpcMarker.size()));
  // A marked line that does not parse to an object is dropped without a trace; it does not fall
  // back to being log text.
  if (!value || !value->is_object()) return;
  const auto& type = member_or_null(*value, "type");
  if (!type.is_string()) return;
  // A real copy is needed: `type` refers into `*value`, which the next line moves away.
  const std::string kind = type.get<std::string>();
  handle_message(ctx, std::move(*value), kind);
}

// Blocks the calling thread until the stream ends. The lambdas may hold `ctx` by reference because
// they are used only during this call.
void read_bot_stdout(const OutputContext& ctx, const proc::Fd& fd) {
  for_each_line(
      fd, [&](std::string_view line) { handle_stdout_line(ctx, line); },
      [](std::size_t bytes) { warn_overlong_line("sortie", bytes); });
}

void warn_overlong_line(std::string_view stream, std::size_t bytes) {
  // The limit is printed in whole mebibytes: 16,777,216 / 1,048,576 gives 16.
  log::warn(kProcessLogTarget, "⚠️ Ligne trop longue ignorée sur la {} du bot ({} octets, limite {} Mio)", stream, bytes,
            kMaxLineBytes / (1024 * 1024));
}

}  // namespace pm::bot
