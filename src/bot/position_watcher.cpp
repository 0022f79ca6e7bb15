/*
 * Keeps at most one current watcher child in step with the facts held in a shared record. Callers
 * change a fact under the record's mutex and then call ensure, which compares wanted with running
 * and leads to start_child or stop. A started child gets a new generation number plus a relay
 * thread for its output and a supervisor thread for its exit; both leave once the number has moved
 * on or shutdown is flagged. Threads share ownership of the record but hold the application
 * weakly, so they can outlast the manager without keeping the application alive.
 */
#include "bot/position_watcher.hpp"

#include <mutex>

#include "bot/input_reset.hpp"
#include "core/json/parse.hpp"
#include "core/text/utf8.hpp"

namespace pm::bot {

using time::SteadyTime;

json::Value serialize_game_status(const GameStatus& s) {
  // Absent values are written as null.
  auto opt = [](const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); };
  json::Value out = json::Value::object();
  out["state"] = s.state;
  out["character"] = opt(s.character);
  out["class"] = opt(s.character_class);
  out["gameVersion"] = opt(s.game_version);
  out["closed"] = s.closed;
  return out;
}

// The state shared by the manager and its threads. `mutex` guards the fields below it, while `sup`
// is const and is read without the lock.
struct WatcherRecord {
  explicit WatcherRecord(HelperSupervision s) : sup(std::move(s)) {}
  const HelperSupervision sup;
  std::mutex mutex;
  HelperChild helper;
  // Set when a run ends and not cleared afterwards; once the time has passed it no longer has any
  // effect.
  std::optional<SteadyTime> grace_deadline;
  // Raised by a start and by a stop, so a thread that compares it with its own copy can tell that
  // its child is no longer the current one.
  std::uint64_t generation = 0;
  bool in_game = false;
  bool bot_run_active = false;
  bool shut_down = false;
  // Restarts after a crash since the last reset; a changed game status, a run change or a manual
  // restart sets it back to 0.
  std::uint8_t restart_count = 0;

  SteadyTime now() const { return sup.clock_ref().now(); }
  const time::Timings& t() const { return sup.timings; }
};

std::optional<WatcherReport> watcher_report(std::string_view line) {
  constexpr std::string_view kPrefix = "@@IPC@@";
  // substr shortens itself to the available text, so a line shorter than the prefix simply fails
  // the comparison.
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto report = json::try_parse(line.substr(kPrefix.size()));
  if (!report || !report->is_object()) return std::nullopt;
  auto type = report->find("type");
  if (type == report->end() || !type->is_string()) return std::nullopt;
  // A copy, so it stays valid while the report is moved into the result.
  const std::string kind = type->get<std::string>();
  if (kind != "position" && kind != "game_route") return std::nullopt;
  return WatcherReport{kind == "position" ? "bot:position" : "bot:game_route", std::move(*report)};
}

namespace {

using Rec = std::shared_ptr<WatcherRecord>;
using Weak = std::weak_ptr<runtime::AppCore>;

// Accepts an empty handle, so threads can pass weak.lock() directly, and swallows exceptions so
// that a failing emit cannot end a relay or supervisor thread.
void emit(const runtime::AppCoreHandle& app, std::string_view name, json::Value payload) {
  if (!app) return;
  try {
    app->emit(name, std::move(payload));
  } catch (...) {
  }
}

void emit_lost(const runtime::AppCoreHandle& app) { emit(app, "bot:position", json::Value{{"lost", true}}); }

// The caller must hold the record's mutex. The deadline itself is already allowed: with a deadline
// of 100, a time of 99 is too early and 100 is not.
bool wanted(const WatcherRecord& r, SteadyTime now) {
  return r.in_game && !r.bot_run_active && (!r.grace_deadline || now >= *r.grace_deadline);
}

// The caller must hold the mutex. A failed write is ignored because the child may already have
// gone, and the pipe is closed either way, so a child reading its input also meets the end of it.
void write_stop(WatcherRecord& r) {
  if (!r.helper.stdin_fd) return;
  try {
    proc::write_all(r.helper.stdin_fd, "stop\n");
  } catch (...) {
  }
  r.helper.stdin_fd.reset();
}

// Declared ahead because the calls form a circle: the supervisor restarts through ensure, which
// leads to start_child, which starts a supervisor.
void ensure(const Rec& rec, const runtime::AppCoreHandle& app);

void relay_watcher_output(Rec rec, Weak weak, proc::Fd fd, std::uint64_t generation) {
  WatcherRecord& r = *rec;
  read_bounded_lines(
      fd, kMaxWatcherLine,
      [&](std::string_view line) {
        // Invalid UTF-8 ends the relay for good, whereas a line that is merely not a report is
        // skipped.
        if (!text::is_valid_utf8(line)) return LineVerdict::Stop;
        auto report = watcher_report(line);
        if (!report) return LineVerdict::Continue;
        {
          std::lock_guard lock(r.mutex);
          // Once a stop or a newer start has moved the generation on, the next report ends this
          // relay instead of being passed on. The lock is released before emitting.
          if (r.generation != generation || r.shut_down) return LineVerdict::Stop;
        }
        emit(weak.lock(), report->event, std::move(report->payload));
        return LineVerdict::Continue;
      },
      [] { return LineVerdict::Continue; });
}

void supervise_position_watcher(Rec rec, Weak weak, std::uint64_t generation) {
  WatcherRecord& r = *rec;
  for (;;) {
    r.sup.clock_ref().sleep_for(r.t().position_watcher_poll);
    std::unique_lock lock(r.mutex);
    if (r.generation != generation || r.shut_down || !r.helper.child) return;
    std::optional<proc::ExitStatus> status;
    bool query_failed = false;
    try {
      status = r.helper.child->try_wait();
    } catch (...) {
      query_failed = true;
    }
    // Still running: the lock goes out of scope with this pass, so it is not held during the next
    // sleep.
    if (!query_failed && !status) continue;
    // The child is taken out of the record under the lock, so other callers see it as not running
    // from here on. The resets are needed because a moved-from optional still holds a value.
    proc::Child child = std::move(*r.helper.child);
    r.helper.child.reset();
    r.helper.stdin_fd.reset();
    std::optional<proc::Job> job = std::move(r.helper.job);
    r.helper.job.reset();
    if (query_failed) {
      // Killing may wait up to helper_kill_wait, so it happens without the lock. This path does
      // not restart the watcher.
      lock.unlock();
      kill_and_reap(std::move(child), std::move(job), r.t().helper_kill_wait, r.sup);
      emit_lost(weak.lock());
      return;
    }
    if (job) job->close();
    const bool unwanted = !r.in_game || r.bot_run_active;
    const std::uint8_t restarts = r.restart_count;
    lock.unlock();
    emit_lost(weak.lock());
    // An exit with code 0, a watcher no longer wanted or three restarts already counted end here.
    // With a count of 2 the restart below goes ahead and makes it 3; the next crash then stops at
    // this line.
    if (status->code() == 0 || unwanted || restarts >= 3) return;
    r.sup.clock_ref().sleep_for(r.t().position_watcher_restart);
    lock.lock();
    // The lock was free during the pause, so another caller may have started a child or shut the
    // manager down.
    if (r.shut_down || r.helper.child) return;
    ++r.restart_count;
    // ensure locks the same non-recursive mutex, so it must be released first. A successful start
    // brings its own supervisor, which is why this thread then returns.
    lock.unlock();
    ensure(rec, weak.lock());
    return;
  }
}

void start_child(const Rec& rec, const runtime::AppCoreHandle& app) {
  WatcherRecord& r = *rec;
  if (!r.sup.command) return;
  std::optional<proc::Command> command = r.sup.command(app);
  if (!command) return;
  command->arg("--position-watcher");
  command->std_in(proc::Stdio::Pipe).std_out(proc::Stdio::Pipe).std_err(proc::Stdio::Null);
  const HelperIdentity who = r.sup.identity ? r.sup.identity(app) : HelperIdentity{};
  // Without an id the variable is removed, so that the child does not inherit a value from this
  // process's environment.
  if (who.user_id && !who.user_id->empty()) command->env("PM_USER_ID", *who.user_id);
  else command->env_remove("PM_USER_ID");
  if (who.device_id && !who.device_id->empty()) command->env("PM_DEVICE_ID", *who.device_id);
  else command->env_remove("PM_DEVICE_ID");
  command->env("PM_PARENT_GUARDED", "1").env_remove("PM_DEV_API_URL");

  std::unique_lock lock(r.mutex);
  // Checked again because the mutex was free since ensure looked: of two callers arriving
  // together, the second finds a child and leaves.
  if (r.shut_down || r.helper.child || !wanted(r, r.now())) return;
  std::optional<proc::Child> child;
  try {
    child.emplace(proc::spawn(*command));
  } catch (...) {
    return;  // silent: the next evaluation tries again
  }
  // The output pipe is moved out before adopt takes over the child, and it then belongs to the
  // relay.
  auto out = std::make_shared<proc::Fd>(std::move(child->stdout_pipe()));
  const std::uint64_t generation = ++r.generation;
  r.helper.adopt(std::move(*child));
  lock.unlock();
  const Weak weak = app;
  if (!r.sup.start("position-relay", [rec, weak, out, generation] { relay_watcher_output(rec, weak, std::move(*out), generation); }) ||
      !r.sup.start("position-supervisor", [rec, weak, generation] { supervise_position_watcher(rec, weak, generation); })) {
    lock.lock();
    // If either thread could not be started, the child must not run on unattended. It is killed
    // only if it is still the one started here, and raising the generation ends a relay that did
    // start.
    if (r.generation == generation && r.helper.child) {
      ++r.generation;
      r.helper.kill(r.t().helper_kill_wait, r.sup);
    }
  }
}

void stop(const Rec& rec, const runtime::AppCoreHandle& app) {
  WatcherRecord& r = *rec;
  std::optional<proc::Child> child;
  std::optional<proc::Job> job;
  {
    std::lock_guard lock(r.mutex);
    write_stop(r);
    // Raised in the same locked section that takes the child, so the supervisor leaves instead of
    // treating the requested exit as a crash.
    ++r.generation;
    child = std::move(r.helper.child);
    r.helper.child.reset();
    job = std::move(r.helper.job);
    r.helper.job.reset();
  }
  if (child) {
    // Shared ownership keeps the child reachable here when the reaper thread cannot be started; it
    // is then killed and reaped on the calling thread.
    auto held = std::make_shared<proc::Child>(std::move(*child));
    auto held_job = std::make_shared<std::optional<proc::Job>>(std::move(job));
    const HelperSupervision& sup = r.sup;
    if (!sup.start("position-reaper", [rec, held, held_job] {
          (void)stop_child_after_grace(*held, rec->t().position_watcher_reap, rec->sup.clock_ref());
          held->wait();
          if (*held_job) (*held_job)->close();
        }))
      kill_and_reap(std::move(*held), std::move(*held_job), r.t().helper_kill_wait, sup);
  }
  // Sent even when no child was running.
  emit_lost(app);
}

// Takes a snapshot under the lock and acts after releasing it, because start_child and stop lock
// the mutex themselves. During the grace period neither branch applies: the watcher is not wanted
// yet, but a running one is not unwanted either.
void ensure(const Rec& rec, const runtime::AppCoreHandle& app) {
  WatcherRecord& r = *rec;
  bool want = false, has_child = false, unwanted = false;
  {
    std::lock_guard lock(r.mutex);
    if (r.shut_down) return;
    want = wanted(r, r.now());
    has_child = r.helper.child.has_value();
    unwanted = !r.in_game || r.bot_run_active;
  }
  if (want && !has_child) start_child(rec, app);
  else if (unwanted && has_child) stop(rec, app);
}

}  // namespace

PositionWatcherManager::PositionWatcherManager(HelperSupervision supervision)
    : record_(std::make_shared<WatcherRecord>(std::move(supervision))) {}

// Threads still running keep the record alive through their shared pointer and leave when they see
// shut_down.
PositionWatcherManager::~PositionWatcherManager() { shutdown_position_watcher(*this); }

std::shared_ptr<PositionWatcherManager> new_position_watcher_manager(HelperSupervision supervision) {
  return std::make_shared<PositionWatcherManager>(std::move(supervision));
}

void start_position_watcher(PositionWatcherManager& manager, const runtime::AppCoreHandle& app, bool bot_run_active) {
  const Rec& rec = manager.record();
  WatcherRecord& r = *rec;
  bool just_ended = false;
  {
    std::lock_guard lock(r.mutex);
    // Only the change from active to inactive starts a grace period; repeating "inactive" does not
    // extend it.
    just_ended = r.bot_run_active && !bot_run_active;
    if (just_ended) r.grace_deadline = r.now() + r.t().position_watcher_grace;
    r.bot_run_active = bot_run_active;
    r.restart_count = 0;
  }
  ensure(rec, app);
  if (!just_ended) return;
  const Weak weak = app;
  (void)r.sup.start("position-grace", [rec, weak] {
    // This wait begins after the deadline was set, so the deadline has passed on waking. If
    // another run has ended meanwhile, its later deadline still holds and its own thread looks
    // again.
    rec->sup.clock_ref().sleep_for(rec->t().position_watcher_grace);
    ensure(rec, weak.lock());
  });
}

void ensure_position_watcher(PositionWatcherManager& manager, const runtime::AppCoreHandle& app) {
  ensure(manager.record(), app);
}

// Leaves the facts as they are, so a later ensure may start the watcher again.
void stop_position_watcher(PositionWatcherManager& manager, const runtime::AppCoreHandle& app) {
  stop(manager.record(), app);
}

void restart_position_watcher(PositionWatcherManager& manager, const runtime::AppCoreHandle& app) {
  WatcherRecord& r = *manager.record();
  bool has_child = false;
  {
    std::lock_guard lock(r.mutex);
    r.restart_count = 0;
    has_child = r.helper.child.has_value();
  }
  // stop empties the record at once, so the ensure below can start a successor while the reaper
  // still waits for the old child.
  if (has_child) stop(manager.record(), app);
  ensure(manager.record(), app);
}

void shutdown_position_watcher(PositionWatcherManager& manager) {
  WatcherRecord& r = *manager.record();
  std::lock_guard lock(r.mutex);
  // Set under the lock and not undone, so a start that is still preparing its command finds it and
  // gives up. The kill below also runs under the lock, so other callers wait for it.
  r.shut_down = true;
  write_stop(r);
  r.helper.kill(r.t().helper_kill_wait, r.sup);
}

void note_game_status(PositionWatcherManager& manager, const runtime::AppCoreHandle& app, const GameStatus& status) {
  {
    std::lock_guard lock(manager.record()->mutex);
    // Any state other than "in_game" clears the fact, so ensure then stops a running watcher.
    manager.record()->in_game = status.state == "in_game";
    manager.record()->restart_count = 0;
  }
  ensure(manager.record(), app);
}

void poll_game_status(std::weak_ptr<runtime::AppCore> weak, GameStatusCheck check) {
  std::optional<std::string> previous;
  for (;;) {
    // Defaults apply while no manager is registered; it is looked up on each pass, so one added
    // later is picked up.
    time::Timings timings = time::Timings::defaults();
    time::Clock* clock = &time::system_clock();
    {
      // The strong handle lives in this inner block alone, so the application is not kept alive
      // during the sleep.
      auto app = weak.lock();
      if (!app) return;
      auto manager = app->states().try_get<PositionWatcherManager>();
      if (manager) {
        timings = manager->record()->sup.timings;
        clock = &manager->record()->sup.clock_ref();
      }
      const GameStatus status = check();
      // An in-game character "Ayla" gives "in_game|Ayla|false". Class and game version are left
      // out, so a change in those alone is not announced.
      std::string key = status.state + "|" + status.character.value_or("") + "|" + (status.closed ? "true" : "false");
      if (key != previous) {
        emit(app, "game:status", serialize_game_status(status));
        if (manager) note_game_status(*manager, app, status);
        previous = std::move(key);
      }
    }
    clock->sleep_for(timings.game_status_poll);
  }
}

}  // namespace pm::bot
