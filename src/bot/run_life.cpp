/*
 * Settles a run once its bot process has ended. record_bot_run_end gives the output readers a
 * bounded time to finish, then copies and classifies the facts of LiveRun under live_mutex, and
 * releases that lock before it calls the host, emits events or deletes the process file. EndGuard
 * surrounds this work, so an exception part-way still leaves the state stopped and the job closed.
 * The functions at the end wrap sessions database calls and turn their errors into log lines.
 */
#include "bot/run_life.hpp"

#include <malloc.h>

#include <thread>

#include "bot/bot_process_file.hpp"
#include "bot/liveness.hpp"
#include "bot/streams.hpp"
#include "core/log/log.hpp"

namespace pm::bot {

std::optional<data::SessionSelector> choose_session_selector(const std::optional<std::string>& explicit_id,
                                                             const std::optional<LaunchFacts>& launch) {
  if (explicit_id) return data::SessionSelector{data::SelectId{*explicit_id}};
  if (!launch) return std::nullopt;
  if (launch->continue_session) return data::SessionSelector{data::SelectId{*launch->continue_session}};
  return data::SessionSelector{data::SelectSince{launch->spawned_at_iso, launch->user_id}};
}

namespace {

std::optional<LaunchFacts> facts_of(const std::optional<LaunchRecord>& record) {
  if (!record) return std::nullopt;
  return LaunchFacts{record->spawned_at_iso, record->user_id, record->continue_session};
}

// Clears `ending` whatever happens; after an unexpected failure also puts the state back to
// stopped, tells the page and the position watcher, and closes the job.
class EndGuard {
 public:
  // Keeps only a reference, so the context must outlive the guard.
  explicit EndGuard(const RunEndContext& ctx) : ctx_(ctx) {}
  ~EndGuard() {
    ctx_.core->run.ending.store(false);
    if (done_) return;
    ctx_.core->write_state(BotState::Stopped);
    // An exception leaving a destructor during unwinding would terminate the program, so host
    // failures stop here and the job is still closed afterwards.
    try {
      emit_bot_state_changed(*ctx_.host, BotState::Stopped);
      ctx_.host->resume_position_watcher();
    } catch (...) {
    }
    ctx_.core->close_job();
  }
  void finished() { done_ = true; }

 private:
  const RunEndContext& ctx_;
  bool done_ = false;
};

}  // namespace

void record_bot_run_end(const RunEndContext& ctx, std::uint64_t& finalised_generation) {
  // With 3 already finalised, calls for 3 or an older 2 return and 4 goes on. Generation 0 is
  // never recorded, as the counter starts there. The mark is set before the work, so a failed
  // recording is not repeated.
  if (finalised_generation >= ctx.generation) return;
  finalised_generation = ctx.generation;
  BotProcess::Core& core = *ctx.core;
  RunState& run = core.run;
  const time::Timings& t = core.timings();
  time::Clock& clock = core.clock();
  // Raised before draining: from here transition_if_current must refuse a late "paused" or
  // "resumed" from the output parser.
  run.ending.exchange(true);
  EndGuard guard(ctx);

  // The wait is bounded because a pipe stays open as long as any process holds its write end, even
  // after the bot itself is gone.
  const SteadyTime drain_until = clock.now() + t.bot_stream_drain;
  for (;;) {
    {
      // Locked anew on each turn and released before the sleep, so the readers can take the mutex
      // to set their done flags.
      std::lock_guard lock(run.live_mutex);
      if (run.live.stdout_done && run.live.stderr_done) break;
    }
    if (clock.now() >= drain_until) break;
    clock.sleep_for(t.bot_stream_drain_poll);
  }

  BotEnd end;
  std::optional<std::string> resumed_to_clear;
  std::optional<data::SessionSelector> selector;
  std::optional<std::string> ended_at;
  std::optional<std::filesystem::path> bot_process_path;
  std::optional<std::int64_t> hwnd;
  std::optional<std::uint32_t> game_pid;
  {
    std::lock_guard lock(run.live_mutex);
    LiveRun& live = run.live;
    // When no exit was noted, the present moment stands in for it and the exit code and signal are
    // treated as unknown. The lines below rely on exited_at being set.
    if (!live.exited_at) {
      live.exited_at = clock.now();
      live.exit_info.reset();
    }
    if (live.longest_silence)
      log::info(kProcessLogTarget, "⏱️ Plus long silence du battement pendant la session : {} s",
                std::chrono::duration_cast<std::chrono::seconds>(*live.longest_silence).count());
    RunEndFacts facts;
    // A line may be read after the exit was noted, during the drain; its negative age is raised to
    // zero. The user profile is masked before the text goes into the end record.
    if (auto line = find_last_traceback_line(live.recent_stderr)) {
      auto age = *live.exited_at - line->at;
      facts.error_line = ErrorLine{mask_user_profile(line->text), age.count() < 0 ? std::chrono::nanoseconds{0} : age};
    }
    if (live.exit_info) {
      facts.exit_code = live.exit_info->code;
      facts.signal = live.exit_info->signal;
    }
    facts.exit_declared = live.exit_declared;
    // A stop requested after the process had already exited did not cause the end, so it doesn't
    // count.
    facts.stop_requested = live.stop_requested_at && *live.stop_requested_at <= *live.exited_at;
    facts.stop_forced = live.forced_stop;
    facts.heartbeat_seen = live.heartbeat_seen;
    end = classify_bot_end(facts);
    end.session_id = live.reported_session_id;
    // If the bot reported no session, the one it was launched to continue is used.
    if (!end.session_id && live.launch_record) end.session_id = live.launch_record->continue_session;
    // Only when the bot confirmed the very session it was asked to continue, and its old end cause
    // has not been cleared yet.
    if (live.launch_record && live.launch_record->continue_session &&
        live.reported_session_id == live.launch_record->continue_session && !live.resumed_cause_cleared)
      resumed_to_clear = live.reported_session_id;
    selector = choose_session_selector(live.reported_session_id, facts_of(live.launch_record));
    // The session's end is dated from the last sign "alive", not from now; without one no time is
    // passed on.
    if (selector && live.last_alive_at) ended_at = local_time_text(static_cast<std::int64_t>(*live.last_alive_at));
    if (live.launch_record) bot_process_path = live.launch_record->bot_process_path;
    if (live.game_topmost_hwnd) {
      hwnd = live.game_topmost_hwnd;
      game_pid = live.game_client_pid;
    }
    // Must follow the traceback search above, which reads these lines.
    release_recent_stderr(live);
  }
  end.at_ms = wall_ms(clock);
  ::malloc_trim(0);  // the run's large buffers are gone: give their pages back to the system

  if (hwnd) ctx.host->return_game_window(*hwnd, game_pid);
  // Comes before the session is closed: in the reverse order the clearing could wipe the cause
  // that closing has just written.
  if (resumed_to_clear) (void)ctx.host->clear_resumed_end_cause(*resumed_to_clear, false);
  if (selector)
    ctx.host->close_bot_sessions(*selector, end.cause.value_or(BotEndCause::BotEndedUnfinalized), ended_at);
  {
    // An end that is not visible also erases the previous run's, so an old message can't be shown
    // for this run.
    std::lock_guard lock(run.last_end_mutex);
    if (end.visible) run.last_end = end;
    else run.last_end.reset();
  }
  ctx.host->emit_event("bot:ended", bot_end_json(end));
  if (end.kind != BotEndKind::Declared) ctx.host->reset_inputs(launch_user_id(run));
  {
    std::lock_guard lock(core.stdin_mutex);
    core.stdin_fd.reset();
  }
  // The state is written before the event goes out, so a listener that asks for it in response
  // reads stopped.
  core.write_state(BotState::Stopped);
  emit_bot_state_changed(*ctx.host, BotState::Stopped);
  ctx.host->resume_position_watcher();
  if (bot_process_path) delete_bot_process_file(*bot_process_path);
  core.close_job();
  // Last on purpose: if anything above throws, the guard still sees the run as unfinished and does
  // its own cleanup.
  guard.finished();
}

void close_bot_session(const std::filesystem::path& sessions_db, const data::SessionSelector& selector,
                       data::BotEndCause cause, const std::optional<std::string>& ended_at) {
  auto r = data::close_running_sessions(sessions_db, selector, cause, ended_at);
  if (!r) {
    // Only a failure or an actual change is logged; zero closed rows is a normal outcome and stays
    // silent.
    log::warn(kProcessLogTarget, "⚠️ Session du bot non close : {}", r.error());
  } else if (*r > 0) {
    log::info(kProcessLogTarget, "🔄 Session du bot close par l'application ({}, {})", data::end_cause_text(cause), *r);
  }
}

void note_last_active(const std::filesystem::path& sessions_db, std::string_view session_id,
                      std::string_view time_text) {
  auto r = data::write_session_last_active_at(sessions_db, session_id, time_text);
  if (!r) log::debug(kProcessLogTarget, "last_active_at non écrit : {}", r.error());
}

bool clear_resumed_end_cause(const std::filesystem::path& sessions_db, std::string_view session_id,
                             bool only_if_running) {
  auto r = data::clear_session_end_cause(sessions_db, session_id, only_if_running);
  if (!r) {
    log::warn(kProcessLogTarget, "⚠️ Cause de fin de la session reprise non effacée : {}", r.error());
    return false;
  }
  // False covers both a failed write and a session for which nothing changed; only the failure is
  // logged.
  return *r > 0;
}

}  // namespace pm::bot
