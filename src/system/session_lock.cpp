// The session lock: the query behind is_session_locked and the watcher that asks a running bot to
// pause while the session is locked (never resuming it).
#include "system/session_lock.hpp"

#include <thread>

#include "bot/process.hpp"
#include "core/log/log.hpp"
#include "platform/logind.hpp"

namespace pm::system {

std::optional<bool> is_session_locked(const time::Timings& timings) {
  auto facts = platform::query_logind_session(timings.session_bus_call);
  if (!facts) return std::nullopt;
  return facts->locked_hint || !facts->active;
}

// The log line is written even when app is null; only the event needs the handle. Whatever emit
// throws is dropped, so a failed announcement cannot end the watcher's loop.
void emit_session_lock(const runtime::AppCoreHandle& app, bool held) {
  log::info(kSessionLockLogTarget, "🔒 Verrou de session {}", held ? "tenu" : "levé");
  if (!app) return;
  try {
    app->emit("session-lock", json::Value{{"held", held}});
  } catch (...) {
  }
}

void watch_session_lock(std::weak_ptr<runtime::AppCore> weak, SessionLockWatch w) {
  time::Clock& clock = w.clock ? *w.clock : time::system_clock();
  auto query = w.query ? w.query : [t = w.timings] { return is_session_locked(t); };
  bool seen = false;
  std::optional<time::SteadyTime> last_pause;
  // Announces the end of a lock only if its start was announced, and clears last_pause so that the
  // next lock gets its pause request at once.
  auto release = [&](const runtime::AppCoreHandle& app) {
    if (seen) {
      last_pause.reset();
      emit_session_lock(app, false);
    }
    seen = false;
  };
  for (;;) {
    clock.sleep_for(w.timings.session_lock_poll);
    // The strong handle lasts for one round only, so the sleeping thread does not keep the
    // application alive.
    auto app = weak.lock();
    if (!app) return;
    auto bot = app->states().try_get<bot::BotProcess>();
    const bot::BotState state = bot ? bot::bot_state(*bot) : bot::BotState::Stopped;
    // A stopped bot ends the announced lock even while the session stays locked; a bot started
    // later gets a new announcement.
    if (state == bot::BotState::Stopped) {
      release(app);
      continue;
    }
    const time::SteadyTime now = clock.now();
    // A lock state that cannot be told counts as unlocked.
    if (!query().value_or(false)) {
      release(app);
      continue;
    }
    if (!seen) emit_session_lock(app, true);
    seen = true;
    if (state != bot::BotState::Running) continue;
    // With an interval of 10 s, a pause asked at 0 s is not repeated at 4 s, but is at 10 s if the
    // bot still runs. A refused request waits as long, since last_pause is set either way.
    if (last_pause && now - *last_pause < w.timings.session_lock_pause_every) continue;
    if (auto sent = bot::send_pause(*bot)) {
      log::info(kSessionLockLogTarget, "⏸️ Verrou de session : pause demandée au bot");
      try {
        app->emit("session-lock-pause", nullptr);
      } catch (...) {
      }
    } else {
      log::warn(kSessionLockLogTarget, "⚠️ Verrou de session : pause refusée ({})", sent.error());
    }
    last_pause = now;
  }
}

bool start_session_lock_watcher(const runtime::AppCoreHandle& app, SessionLockWatch watch) {
  try {
    std::thread([weak = std::weak_ptr<runtime::AppCore>(app), w = std::move(watch)] { watch_session_lock(weak, w); }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace pm::system
