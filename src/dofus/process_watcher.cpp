/*
 * Polls the process table on a detached thread, tells the application when the game starts or
 * ends, and publishes proxy routes. One call of look feeds both jobs, so the state and the routes
 * of a beat come from the same process list. Between beats the thread holds only a weak handle, so
 * it does not keep the application alive while it sleeps.
 */
#include "dofus/process_watcher.hpp"

#include <algorithm>
#include <thread>

#include "core/log/log.hpp"
#include "dofus/game_process.hpp"

namespace pm::dofus {

std::string_view game_process_state_text(GameProcessState s) {
  return s == GameProcessState::Running ? "Running" : "NotRunning";
}

namespace {

struct Look {
  GameProcessState state = GameProcessState::NotRunning;
  std::vector<bot::RouteProcess> processes;
};

// One matching process is enough for Running, but the walk goes on because the routes need the
// whole list.
Look look(const platform::ProcessTable& table) {
  Look out;
  for (const auto& p : table.list()) {
    if (is_dofus_process(p)) out.state = GameProcessState::Running;
    out.processes.push_back(bot::RouteProcess{p.pid, process_image_name(p)});
  }
  return out;
}

}  // namespace

void watch_game_process(std::weak_ptr<runtime::AppCore> weak, GameWatchOptions o) {
  const platform::ProcessTable& table = o.processes ? *o.processes : platform::system_processes();
  const bot::TcpTableSource tcp = o.tcp_table ? o.tcp_table : bot::system_tcp_table();
  time::Clock& clock = o.clock ? *o.clock : time::system_clock();
  // The first state is logged without an event, so a game already running at this point causes no
  // "dofus:launched".
  Look first = look(table);
  GameProcessState previous = first.state;
  log::info(kProcessWatcherLogTarget, "🔄 Watcher process Dofus démarré (état initial : {})",
            game_process_state_text(previous));
  {
    auto app = weak.lock();
    if (!app) return;
    bot::publish_proxy_routes(app, bot::compute_proxy_routes(first.processes, tcp));
  }
  for (;;) {
    clock.sleep_for(o.timings.game_process_poll);
    auto app = weak.lock();
    if (!app) return;
    Look now = look(table);
    if (now.state != previous) {
      const std::string_view event = now.state == GameProcessState::Running ? "dofus:launched" : "dofus:closed";
      log::info(kProcessWatcherLogTarget, "🔄 Transition Dofus détectée : {} → {} ({})", game_process_state_text(previous),
                game_process_state_text(now.state), event);
      // A failed emit is dropped; the state still advances, so the event is not repeated and the
      // routes are still published.
      try {
        app->emit(event, nullptr);
      } catch (...) {
      }
      previous = now.state;
    }
    bot::publish_proxy_routes(app, bot::compute_proxy_routes(now.processes, tcp));
  }
}

bool start_game_process_watcher(const runtime::AppCoreHandle& app, GameWatchOptions options) {
  try {
    // The thread captures a weak pointer; capturing the handle itself would keep the application
    // alive for good.
    std::thread([weak = std::weak_ptr<runtime::AppCore>(app), o = std::move(options)] { watch_game_process(weak, o); }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace pm::dofus
