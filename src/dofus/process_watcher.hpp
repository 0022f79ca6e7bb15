#pragma once
// The game-process watcher: a thread that sees the game client start and end ("dofus:launched",
// "dofus:closed") and, on the same beat, keeps the proxy routes up to date.
#include <memory>

#include "platform/process_table.hpp"
#include "bot/proxy_route.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"
#include "core/runtime/app_core.hpp"

namespace pm::dofus {

inline constexpr std::string_view kProcessWatcherLogTarget = "app_lib::dofus::process_watcher";

enum class GameProcessState { NotRunning, Running };
std::string_view game_process_state_text(GameProcessState state);  // "NotRunning", "Running"

struct GameWatchOptions {
  const platform::ProcessTable* processes = nullptr;  // /proc when null
  bot::TcpTableSource tcp_table;                 // the system's when empty
  time::Timings timings = time::Timings::defaults();
  time::Clock* clock = nullptr;                  // the system clock when null
};

// Thread body: the first look, its log line and the first routes, then a poll every
// game_process_poll. Ends once the application is gone.
void watch_game_process(std::weak_ptr<runtime::AppCore> app, GameWatchOptions options = {});

// Starts watch_game_process on a detached thread; false when the thread cannot start.
bool start_game_process_watcher(const runtime::AppCoreHandle& app, GameWatchOptions options = {});

}  // namespace pm::dofus
