#pragma once
// A bot left running by an earlier start (the application died or was killed): at start-up it
// is recognised from bot-process.json (pid, start time and entry-script argument, never the pid
// alone), given a moment to leave, stopped with its descendants, cleaned up after (game window,
// inputs, its session's end cause), and every session still marked running is closed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bot/game_window.hpp"
#include "bot/process.hpp"
#include "platform/process_table.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"

namespace pm::bot {

inline constexpr std::string_view kGhostLogTarget = "app_lib::bot::ghost";

struct StartupNotice {
  std::string code;  // "ghostBotStopped" or "sessionClosedOnStartup"
  std::optional<std::string> session_id;
  std::optional<std::string> cause;
  bool operator==(const StartupNotice&) const = default;
};

// {"code", "sessionId" when set, "cause" when set}
json::Value startup_notice_json(const StartupNotice& notice);

struct LeftoverEnv {
  time::Timings timings = time::Timings::defaults();
  time::Clock* clock = nullptr;            // system clock when null
  const platform::ProcessTable* processes = nullptr; // /proc when null
  WindowSystem* windows = nullptr;         // system_windows() when null
  std::function<std::string()> interpreter;  // for the input reset; empty: portable_python_path
  ThreadStarter start_thread;              // empty: start_detached_thread
};

// Never fails; the notices in the order they were made.
std::vector<StartupNotice> stop_leftover_bot(const std::filesystem::path& data_root,
                                             const std::optional<std::string>& bot_dir,
                                             const std::filesystem::path& sessions_db, const LeftoverEnv& env = {});

}  // namespace pm::bot
