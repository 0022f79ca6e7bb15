/*
 * Launches one bot child process, feeds it command lines on standard input, stops it and answers
 * questions about it. spawn_bot claims the run gate, installs fresh run data under a new
 * generation number, spawns the child and hands its pipes to reader and monitor threads that share
 * the Core. stop_bot takes the same gate, so a launch and a stop never overlap, and it records the
 * end before the gate opens again. The state variable and the generation tell late callers whether
 * the run they meant is still the live one. The functions at the end settle the session row, game
 * window and inputs when the application exits.
 */
#include "bot/process.hpp"

#include <fmt/format.h>

#include <cctype>
#include <thread>

#include "bot/bot_process_file.hpp"
#include "bot/game_window.hpp"
#include "bot/input_reset.hpp"
#include "bot/job_object.hpp"
#include "bot/launch.hpp"
#include "bot/liveness.hpp"
#include "bot/run_life.hpp"
#include "bot/run_state.hpp"
#include "bot/streams.hpp"
#include "core/json/read.hpp"
#include "core/log/log.hpp"

extern char** environ;

namespace pm::bot {

namespace stdfs = std::filesystem;

// ---- plumbing ----

bool start_detached_thread(std::string_view, std::function<void()> body) {
  // std::thread throws std::system_error when the system cannot create a thread. Turning that into
  // false lets callers choose a fallback, such as running the work inline or abandoning the
  // launch.
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// At most one worker runs at a time, so tasks execute one by one in posting order. A post that
// finds running_ set only enqueues, because the current worker will reach the new task.
void WorkQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (running_) return;
    running_ = true;
  }
  // The lambda owns a shared_ptr to the queue, so the queue outlives its detached worker. This
  // requires the WorkQueue itself to be held by a shared_ptr.
  auto body = [self = shared_from_this()] {
    auto* const q = self.get();
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(q->mutex_);
        // The empty check and the clearing of running_ share one lock. A concurrent post therefore
        // either adds its task before this check and is served here, or sees running_ false and
        // starts another worker. Splitting the two could strand a task.
        if (q->tasks_.empty()) {
          q->running_ = false;
          q->idle_.notify_all();
          return;
        }
        next = std::move(q->tasks_.front());
        q->tasks_.pop_front();
      }
      // A throwing task must not end the loop: running_ would stay true, later posts would only
      // enqueue, and drain would wait forever.
      try {
        next();
      } catch (...) {
      }
    }
  };
  // The starter receives a copy of body, so it can still be called here when no thread could be
  // created. In that case post returns only once the queue has been emptied on the caller's
  // thread.
  if (!starter_("store", body)) body();
}

// Must not be called from a queued task, since running_ stays true while that task runs and the
// wait could not finish.
void WorkQueue::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_ && tasks_.empty(); });
}

BotProcess::Core::Core(std::string path, Supervision s) : sup(std::move(s)), bot_path(std::move(path)) {
  // The default has to be in place before the next line, because the queue is built from the same
  // starter.
  if (!sup.start_thread) sup.start_thread = start_detached_thread;
  queue = std::make_shared<WorkQueue>(sup.start_thread);
}

bool BotProcess::Core::start_thread(std::string_view name, std::function<void()> body) const {
  return sup.start_thread(name, std::move(body));
}

std::shared_ptr<BotHost> BotProcess::Core::host_for(const runtime::AppCoreHandle& app) const {
  return sup.make_host ? sup.make_host(app) : events_only_host(app);
}

std::string BotProcess::Core::interpreter() const {
  return sup.interpreter ? sup.interpreter() : portable_python_path({});
}

BotProcess::BotProcess(std::string bot_path, Supervision supervision)
    : core_(std::make_shared<Core>(std::move(bot_path), std::move(supervision))) {}

BotProcess::~BotProcess() = default;

std::shared_ptr<BotProcess> new_bot_process(std::string bot_path, Supervision supervision) {
  return std::make_shared<BotProcess>(std::move(bot_path), std::move(supervision));
}

// Answers none both when there is no launch record and when the run was launched without an
// account.
std::optional<std::string> launch_user_id(RunState& run) {
  std::lock_guard lock(run.live_mutex);
  return run.live.launch_record ? run.live.launch_record->user_id : std::nullopt;
}

// Moves a run between Running and Paused on behalf of its own threads. spawn_bot raises the
// generation under live_mutex, so holding that lock here keeps a new launch from slipping in
// between the check and the write. A thread left over from generation 4 changes nothing once
// generation 5 is live, and a state of Starting, Stopping or Stopped is left alone.
bool transition_if_current(BotProcess::Core& core, std::uint64_t generation, BotState target) {
  std::lock_guard live(core.run.live_mutex);
  if (!core.run.current(generation) || core.run.ending.load()) return false;
  std::lock_guard state(core.state_mutex);
  if (core.state != BotState::Running && core.state != BotState::Paused) return false;
  core.state = target;
  return true;
}

std::uint64_t wall_ms(const time::Clock& clock) {
  const long long ms = clock.unix_ms();
  // A clock set before 1970 gives a negative value, which the cast alone would turn into a huge
  // number; -5 becomes 0 instead.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

namespace {

// Only s is folded to upper case, so prefix must already be upper case: "pm_combat_x" matches
// "PM_COMBAT_", but nothing containing letters matches a lower-case prefix. The cast matters
// because std::toupper is undefined for negative char values.
bool starts_with_icase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Waits for a killed child within the bound; a child that is not reaped by then is handed to a
// reaper thread so that nothing holding the run gate waits for it.
std::optional<proc::ExitStatus> wait_killed(BotProcess::Core& core, std::optional<proc::Child>& child) {
  std::optional<proc::ExitStatus> status;
  // An exception from the wait counts as "not reaped yet", so it takes the same route as a timeout
  // and the caller gets no exit status.
  try {
    status = child->wait_for(core.timings().bot_kill_wait);
  } catch (...) {
  }
  if (!status) {
    // std::function needs a copyable callable, hence the shared_ptr around the moved child.
    auto reaper = std::make_shared<std::optional<proc::Child>>(std::move(child));
    if (!core.start_thread("reaper", [reaper] { reaper->reset(); })) {
      // Left unreaped rather than waited for here: its group is already killed.
      new std::optional<proc::Child>(std::move(*reaper));
    }
  }
  // Moving from an optional leaves it engaged, so the caller's variable is emptied explicitly.
  child.reset();
  return status;
}

ExitInfo exit_info_of(const proc::ExitStatus& s) { return ExitInfo{s.code(), s.signal()}; }

// The launch's own failure after the child exists: kill it, record the end, answer the error.
void abandon_launch(BotProcess::Core& core, const RunEndContext& ctx) {
  // Called with the run gate held. The child is taken out under its lock, then killed and waited
  // for without it, so other users of child_mutex are not blocked for the whole wait.
  std::optional<proc::Child> child;
  {
    std::lock_guard lock(core.child_mutex);
    child = std::move(core.child);
    core.child.reset();
  }
  core.close_job();
  std::optional<ExitInfo> info;
  if (child) {
    // The pid check matters because kill with 0 signals the caller's own process group, and with
    // -1 nearly every process it may signal.
    if (child->pid() > 0) ::kill(child->pid(), SIGKILL);
    if (auto s = wait_killed(core, child)) info = exit_info_of(*s);
  }
  {
    // The end is described before it is recorded. Some reader threads may never have started, so
    // both output streams are marked done here, and the stop time equals the exit time because the
    // launch itself ended the run.
    std::lock_guard lock(core.run.live_mutex);
    core.run.live.exited_at = core.clock().now();
    core.run.live.exit_info = info;
    core.run.live.stop_requested_at = core.run.live.exited_at;
    core.run.live.forced_stop = true;
    core.run.live.stdout_done = core.run.live.stderr_done = true;
  }
  record_bot_run_end(ctx, core.run.finalised_generation);
}

}  // namespace

// ---- launch ----

Result<void> spawn_bot(BotProcess& bot, const runtime::AppCoreHandle& app, LaunchRequest request) {
  // A copy of the shared_ptr, not a reference, so the Core stays alive for the threads started
  // below even if the BotProcess is destroyed.
  const std::shared_ptr<BotProcess::Core> core_ptr = bot.core();
  BotProcess::Core& core = *core_ptr;
  RunState& run = core.run;
  auto refusal = [](BotState s) { return fail("Bot is already " + std::string(state_text(s))); };
  // Checked twice: here to refuse at once instead of waiting behind a launch or stop in progress,
  // and again under the gate because another launch may have completed in between.
  if (auto s = core.read_state(); s != BotState::Stopped) return refusal(s);
  std::lock_guard gate(run.run_gate);
  if (auto s = core.read_state(); s != BotState::Stopped) return refusal(s);

  const std::string folder = cached_bot_path(bot);
  // Done before anything is changed, so a bad bot folder leaves the state Stopped with nothing to
  // undo.
  if (auto r = resolve_main_py(folder); !r) return r;
  const std::shared_ptr<BotHost> host = core.host_for(app);
  host->hold_position_watcher();
  {
    // The run identity and replay buffer are replaced while the state is still Stopped. The
    // snapshot functions answer nothing in that state, so a reader that sees Starting does not get
    // the previous run's entries.
    std::lock_guard lock(core.current_run_mutex);
    core.current_run = request.run;
  }
  {
    std::lock_guard lock(core.replay_mutex);
    core.replay.clear();
  }
  core.write_state(BotState::Starting);

  proc::Command command = python_command(core.interpreter(), folder, request.data_root);
  command.args(request.args);
  command.std_in(proc::Stdio::Pipe).std_out(proc::Stdio::Pipe).std_err(proc::Stdio::Pipe);
  // An absent or empty value removes the variable rather than skipping it; otherwise the child
  // would inherit whatever this process has in its own environment.
  if (request.user_id && !request.user_id->empty()) command.env("PM_USER_ID", *request.user_id);
  else command.env_remove("PM_USER_ID");
  if (request.device_id && !request.device_id->empty()) command.env("PM_DEVICE_ID", *request.device_id);
  else command.env_remove("PM_DEVICE_ID");
  command.env("PM_PARENT_GUARDED", "1").env("SENTRY_ENVIRONMENT", "production").env_remove("PM_DEV_API_URL");
  // Drops inherited variables by prefix in any letter case, using their original spelling:
  // "pm_combat_x=1" yields the name "pm_combat_x", which is removed. An entry without '=' is taken
  // whole, because find then returns npos.
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (starts_with_icase(name, "PM_COMBAT_")) command.env_remove(std::string(name));
  }

  const stdfs::path bot_process_path = request.data_root / std::string(kBotProcessFileName);
  LaunchRecord launch{local_time_text(static_cast<std::int64_t>(wall_ms(core.clock()))), bot_process_path,
                      request.user_id, request.continue_session};
  std::uint64_t generation = 0;
  {
    // The run data and the generation change under one lock, so code that holds live_mutex and
    // sees its own generation also sees its own run's data. fetch_add returns the old value: with
    // 4 stored, 5 becomes current and is what this run's threads carry.
    LiveRun fresh;
    fresh.launch_record = launch;
    fresh.last_sign_of_life = core.clock().now();
    std::lock_guard lock(run.live_mutex);
    run.live = std::move(fresh);
    generation = run.generation.fetch_add(1) + 1;
  }

  std::optional<proc::Child> child;
  try {
    child.emplace(proc::spawn(command));
  } catch (const std::exception& e) {
    // Undoes the steps taken so far. No state event is needed, since Starting is announced only
    // after a successful spawn. The raised generation stays as it is; numbers need only differ
    // between runs.
    host->resume_position_watcher();
    core.write_state(BotState::Stopped);
    {
      std::lock_guard lock(core.current_run_mutex);
      core.current_run.reset();
    }
    return fail("Failed to spawn bot: " + spawn_failure_text(e));
  }

  {
    // Cleared only once the child exists, so a failed spawn keeps the previous run's end available
    // to the page.
    std::lock_guard lock(run.last_end_mutex);
    run.last_end.reset();
  }
  emit_bot_state_changed(*host, BotState::Starting);
  {
    auto job = attach_job_object(*child);
    std::optional<proc::Job> old;
    std::lock_guard lock(core.job_mutex);
    old = std::move(core.job);
    core.job = std::move(job);
    if (old) old->close();
  }
  const auto pid = static_cast<std::uint32_t>(child->pid());
  // The start time is stored beside the pid because the system reuses pids; the pair identifies
  // the process. Failing to write the file is logged and does not stop the launch.
  if (auto identity = process_identity(core.processes(), pid)) {
    if (auto ec = save_bot_process_file(bot_process_path, new_bot_process_file(pid, identity->start_time, launch)))
      log::warn(kProcessLogTarget, "⚠️ bot-process.json non écrit : {}", ec.message());
  } else {
    log::warn(kProcessLogTarget, "⚠️ Processus du bot illisible : bot-process.json non écrit");
  }
  // The pipe ends are taken out before the child moves into the Core, where it may be touched only
  // under child_mutex.
  proc::Fd in = std::move(child->stdin_pipe());
  proc::Fd out = std::move(child->stdout_pipe());
  proc::Fd err = std::move(child->stderr_pipe());
  {
    std::lock_guard lock(core.child_mutex);
    core.child = std::move(child);
  }
  {
    std::lock_guard lock(core.stdin_mutex);
    core.stdin_fd = std::move(in);
  }
  // Must precede the threads: transition_if_current refuses while the state is Starting, so a
  // pause reported by early output would be lost.
  core.write_state(BotState::Running);
  emit_bot_state_changed(*host, BotState::Running);

  RunEndContext ctx{host, core_ptr, generation};
  auto out_fd = std::make_shared<proc::Fd>(std::move(out));
  auto err_fd = std::make_shared<proc::Fd>(std::move(err));
  const OutputContext output{core_ptr, host, generation, request.data_root};
  const char* failed = nullptr;
  // The chain stops at the first thread that cannot start. Threads already running keep their own
  // references to the Core and host, so abandoning the launch does not pull data from under them.
  if (!core.start_thread("stdout", [output, out_fd] { run_stdout_reader(output, std::move(*out_fd)); })) failed = "stdout";
  else if (!core.start_thread("stderr", [core_ptr, host, generation, err_fd] {
             run_stderr_reader(core_ptr, host, generation, std::move(*err_fd));
           }))
    failed = "stderr";
  else if (!core.start_thread("monitor", [ctx] { watch_bot_process(ctx); }))
    failed = "monitor";
  if (failed) {
    abandon_launch(core, ctx);
    return fail(fmt::format("Failed to spawn bot: unable to start the {} thread", failed));
  }
  return {};
}

// ---- standard-input lines ----

Result<void> send_bot_line(BotProcess& bot, std::string_view line, std::initializer_list<BotState> accepted) {
  BotProcess::Core& core = *bot.core();
  // A run that is ending counts as Stopped even before the state says so. A resume sent at that
  // moment fails with "Bot is not paused (state: stopped)". The word "active" is used instead when
  // Running is among the accepted states.
  const BotState state = core.run.ending.load() ? BotState::Stopped : core.read_state();
  bool ok = false, running_accepted = false;
  for (BotState s : accepted) {
    ok = ok || s == state;
    running_accepted = running_accepted || s == BotState::Running;
  }
  if (!ok)
    return fail(fmt::format("Bot is not {} (state: {})", running_accepted ? "active" : "paused", state_text(state)));
  // Held for the whole write, so lines from different threads cannot interleave in the pipe.
  std::lock_guard lock(core.stdin_mutex);
  if (!core.stdin_fd) return fail("No stdin pipe available");
  try {
    proc::write_all(core.stdin_fd, line);
  } catch (const std::system_error& e) {
    return fail("Failed to write to stdin: " + e.code().message());
  }
  return {};
}

Result<void> send_pause(BotProcess& bot) { return send_bot_line(bot, "pause\n", {BotState::Running, BotState::Paused}); }
Result<void> send_resume(BotProcess& bot) { return send_bot_line(bot, "resume\n", {BotState::Paused}); }
Result<void> send_give_up(BotProcess& bot) { return send_bot_line(bot, "give_up\n", {BotState::Paused}); }

Result<void> close_game_request(BotProcess& bot) {
  auto r = send_bot_line(bot, "close_game\n", {BotState::Paused});
  // The time is noted only after the line was written. stop_bot reads it to give the game time to
  // close before stopping the bot.
  if (r) {
    BotProcess::Core& core = *bot.core();
    std::lock_guard lock(core.closing_mutex);
    core.game_closing_since = core.clock().now();
  }
  return r;
}

Result<void> send_finish_command(BotProcess& bot, bool sell, bool deposit, bool close) {
  // Selling and closing without a deposit gives "finish:sell,close\n"; with no option set the line
  // is "finish:\n".
  std::string parts;
  for (auto [on, name] : {std::pair{sell, "sell"}, std::pair{deposit, "deposit"}, std::pair{close, "close"}}) {
    if (!on) continue;
    if (!parts.empty()) parts += ',';
    parts += name;
  }
  return send_bot_line(bot, "finish:" + parts + "\n", {BotState::Running, BotState::Paused});
}

Result<void> send_dofus_settings_ready(BotProcess& bot, std::uint32_t id, std::string_view outcome) {
  // The line is split by colons and ended by a newline, so the outcome may contain neither. Id 7
  // with "ok" sends "dofus_settings_ready:7:ok\n"; an empty outcome, 33 characters or an
  // upper-case letter is refused before anything is written.
  bool ok = !outcome.empty() && outcome.size() <= 32;
  for (char c : outcome) ok = ok && ((c >= 'a' && c <= 'z') || c == '-');
  if (!ok) return fail("Issue de réglages Dofus mal formée : " + json::debug_quoted(outcome));
  return send_bot_line(bot, fmt::format("dofus_settings_ready:{}:{}\n", id, outcome),
                       {BotState::Running, BotState::Paused});
}

// ---- stop ----

Result<void> stop_bot(BotProcess& bot, const runtime::AppCoreHandle& app) {
  const std::shared_ptr<BotProcess::Core> core_ptr = bot.core();
  BotProcess::Core& core = *core_ptr;
  RunState& run = core.run;
  const time::Timings& t = core.timings();
  time::Clock& clock = core.clock();
  const std::shared_ptr<BotHost> host = core.host_for(app);
  const Failure not_running{"Bot is not running"};

  const BotState first = core.read_state();
  if (first == BotState::Stopped) return not_running;
  // Noted before waiting for the gate, to recognise the run the caller meant. If it changes from 4
  // to 5 during the wait, the old run is over and the new one must not be stopped. Starting is
  // exempt: that launch holds the gate and may raise the number itself, so the change still
  // belongs to the same run.
  const std::uint64_t noted = run.generation.load();
  std::unique_lock gate(run.run_gate);
  if (first != BotState::Starting && run.generation.load() != noted) return not_running;
  if (core.read_state() == BotState::Stopped) return not_running;
  const std::uint64_t generation = run.generation.load();
  {
    std::lock_guard lock(run.live_mutex);
    // An earlier request keeps its time.
    if (!run.live.stop_requested_at) run.live.stop_requested_at = clock.now();
  }
  core.write_state(BotState::Stopping);
  emit_bot_state_changed(*host, BotState::Stopping);

  bool running = false;
  {
    // A child that has already exited needs neither the stop line nor the grace period. If
    // try_wait throws, the child is treated as running and goes through the full stop.
    std::lock_guard lock(core.child_mutex);
    if (core.child) {
      std::optional<proc::ExitStatus> status;
      try {
        status = core.child->try_wait();
      } catch (...) {
      }
      if (status) {
        {
          std::lock_guard live(run.live_mutex);
          // The first recorded exit wins, so a time and status already stored by another thread
          // are kept.
          if (!run.live.exited_at) {
            run.live.exited_at = clock.now();
            run.live.exit_info = exit_info_of(*status);
          }
        }
        core.child.reset();
      } else {
        running = true;
      }
    }
  }
  if (running) {
    std::optional<SteadyTime> closing;
    {
      std::lock_guard lock(core.closing_mutex);
      closing = core.game_closing_since;
    }
    // The delay counts from the close request, not from this stop: with a bound of 10 s and a
    // request made 4 s ago, about 6 s remain. The loop also ends early if game_closing_since is
    // cleared. No lock but the run gate is held while sleeping.
    if (closing && clock.now() - *closing < t.bot_close_game_wait) {
      log::info(kProcessLogTarget, "🔄 Fermeture du jeu en cours, arrêt différé...");
      for (;;) {
        {
          std::lock_guard lock(core.closing_mutex);
          if (!core.game_closing_since || clock.now() - *closing >= t.bot_close_game_wait) break;
        }
        clock.sleep_for(t.bot_close_game_poll);
      }
    }
    {
      std::lock_guard lock(core.stdin_mutex);
      if (core.stdin_fd) {
        // A broken pipe is ignored here because the grace period and kill below end the child
        // anyway.
        try {
          proc::write_all(core.stdin_fd, "stop\n");
        } catch (...) {
        }
      }
    }
    {
      std::lock_guard lock(core.child_mutex);
      // Checked again because child_mutex was released since the first look and the child may have
      // been taken meanwhile.
      if (core.child) {
        const bool killed = stop_child_after_grace(*core.child, t.bot_stop_grace, clock);
        std::optional<proc::Child> child = std::move(core.child);
        core.child.reset();
        std::optional<ExitInfo> info;
        if (auto s = wait_killed(core, child)) info = exit_info_of(*s);
        // Taken while child_mutex is held, which follows the child-then-live lock order.
        std::lock_guard live(run.live_mutex);
        if (!run.live.exited_at) {
          run.live.exited_at = clock.now();
          run.live.exit_info = info;
        }
        run.live.forced_stop = killed;
      }
    }
  }
  // The run gate is still held, so no new launch can install its job or run data before this end
  // is recorded.
  core.close_job();
  record_bot_run_end(RunEndContext{host, core_ptr, generation}, run.finalised_generation);
  return {};
}

// ---- reads ----

BotState bot_state(BotProcess& bot) { return bot.core()->read_state(); }

BotStatus bot_status_snapshot(BotProcess& bot) {
  BotProcess::Core& core = *bot.core();
  BotStatus status;
  status.state = core.read_state();
  std::lock_guard live(core.run.live_mutex);
  // While stopped, the defaults (responsive, no last sign of life) are reported, because the live
  // record may still describe the finished run.
  if (status.state != BotState::Stopped) {
    status.responsive = core.run.live.responsive;
    status.last_alive_at = core.run.live.last_alive_at;
  }
  std::lock_guard end(core.run.last_end_mutex);
  status.last_end = core.run.last_end;
  // Set on the copy only; the held end keeps its own flag.
  if (status.last_end) status.last_end->replayed = true;
  return status;
}

json::Value bot_status_json(const BotStatus& status) {
  json::Value out(json::Value::value_t::object);
  out["state"] = std::string(state_text(status.state));
  out["responsive"] = status.responsive;
  out["lastAliveAt"] = status.last_alive_at ? json::Value(*status.last_alive_at) : json::Value(nullptr);
  out["lastEnd"] = status.last_end ? bot_end_json(*status.last_end) : json::Value(nullptr);
  return out;
}

std::optional<CurrentRun> bot_current_run_snapshot(BotProcess& bot) {
  BotProcess::Core& core = *bot.core();
  if (core.read_state() == BotState::Stopped) return std::nullopt;
  std::lock_guard lock(core.current_run_mutex);
  return core.current_run;
}

std::vector<ReplayEntry> bot_replay_snapshot(BotProcess& bot) {
  BotProcess::Core& core = *bot.core();
  // The state decides first, so leftovers of a finished run are not handed out.
  if (core.read_state() == BotState::Stopped) return {};
  std::lock_guard lock(core.replay_mutex);
  return core.replay.snapshot();
}

void ack_bot_end(BotProcess& bot, std::uint64_t at_ms) {
  BotProcess::Core& core = *bot.core();
  std::lock_guard lock(core.run.last_end_mutex);
  // The time serves as the end's identity: a late acknowledgement of 1000 does not drop a newer
  // end stamped 2000.
  if (core.run.last_end && core.run.last_end->at_ms == at_ms) core.run.last_end.reset();
}

std::string cached_bot_path(BotProcess& bot) {
  BotProcess::Core& core = *bot.core();
  // The lock covers the lookup too, so simultaneous callers wait for one result instead of each
  // searching. An empty result is not stored, and the next call tries again.
  std::lock_guard lock(core.bot_path_mutex);
  if (core.bot_path.empty() && core.sup.find_bot_path) {
    std::string found = core.sup.find_bot_path();
    if (!found.empty()) core.bot_path = std::move(found);
  }
  return core.bot_path;
}

// ---- the exit hook ----

Result<std::int64_t> close_live_session(BotProcess& bot, const stdfs::path& sessions_db) {
  BotProcess::Core& core = *bot.core();
  if (core.read_state() == BotState::Stopped) return std::int64_t{0};
  std::optional<data::SessionSelector> selector;
  std::optional<std::string> ended_at;
  {
    // Everything needed is copied under the lock, and the database is touched only after it is
    // released. The end time is the bot's last sign of life rather than now, and stays empty if
    // there was none.
    std::lock_guard live(core.run.live_mutex);
    const LiveRun& l = core.run.live;
    std::optional<LaunchFacts> facts;
    if (l.launch_record)
      facts = LaunchFacts{l.launch_record->spawned_at_iso, l.launch_record->user_id, l.launch_record->continue_session};
    selector = choose_session_selector(l.reported_session_id, facts);
    if (l.last_alive_at) ended_at = local_time_text(static_cast<std::int64_t>(*l.last_alive_at));
  }
  if (!selector) return std::int64_t{0};
  auto r = data::close_running_sessions(sessions_db, *selector, BotEndCause::AppClosed, ended_at);
  if (!r) return fail(r.error());
  return *r;
}

void release_game_window_on_exit(BotProcess& bot, WindowSystem& windows) {
  BotProcess::Core& core = *bot.core();
  if (core.read_state() == BotState::Stopped) return;
  std::optional<std::int64_t> hwnd;
  std::optional<std::uint32_t> pid;
  {
    // Copied out so that the window call runs without live_mutex. Without a recorded window there
    // is nothing to give back.
    std::lock_guard live(core.run.live_mutex);
    hwnd = core.run.live.game_topmost_hwnd;
    pid = core.run.live.game_client_pid;
  }
  if (hwnd) give_back_game_window(windows, *hwnd, pid, std::nullopt);
}

void release_inputs_on_exit(BotProcess& bot, const stdfs::path& data_root) {
  BotProcess::Core& core = *bot.core();
  if (core.read_state() == BotState::Stopped) return;
  const auto user = launch_user_id(core.run);
  // The pid comes from the file rather than from core.child, whose lock stop_bot can hold through
  // the whole grace period. Without a readable record, the reset goes ahead with no pid.
  const auto record = read_bot_process_file(data_root / std::string(kBotProcessFileName));
  InputReset reset{cached_bot_path(bot), data_root, user,
                   record ? std::optional<std::uint32_t>(record->pid) : std::nullopt, core.timings().input_reset_life};
  release_stuck_inputs(reset, core.interpreter(), core.sup.start_thread);
}

}  // namespace pm::bot
