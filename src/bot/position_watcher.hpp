#pragma once
// The position watcher: a bot child ("--position-watcher") that reports where the player stands
// while the game is in game and no bot run is active. The manager starts and stops it as those
// two facts change, relays its "@@IPC@@" reports as "bot:position" / "bot:game_route", restarts
// it after a crash (three times in a row at most) and sends "bot:position" {"lost": true} when
// the reports stop. A run's end holds it back for a grace period. The game-status poller feeds
// the in-game fact and announces "game:status".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bot/helper_process.hpp"
#include "core/json/value.hpp"
#include "core/runtime/app_core.hpp"

namespace pm::bot {

// Watcher lines longer than this are dropped.
inline constexpr std::size_t kMaxWatcherLine = 1u << 20;

struct GameStatus {
  std::string state = "offline";  // "offline", "lobby" or "in_game"
  std::optional<std::string> character;
  std::optional<std::string> character_class;
  std::optional<std::string> game_version;
  bool closed = false;
  bool operator==(const GameStatus&) const = default;
};

// {"state","character","class","gameVersion","closed"}, every key written.
json::Value serialize_game_status(const GameStatus& status);

// A line of the watcher that is a report: "@@IPC@@" and a JSON object of type "position" or
// "game_route", with the event it is relayed as ("bot:position" / "bot:game_route"). Any other
// line is none.
struct WatcherReport {
  std::string event;
  json::Value payload;
};
std::optional<WatcherReport> watcher_report(std::string_view line);

struct WatcherRecord;

class PositionWatcherManager {
 public:
  explicit PositionWatcherManager(HelperSupervision supervision = {});
  ~PositionWatcherManager();  // shutdown_position_watcher
  PositionWatcherManager(const PositionWatcherManager&) = delete;
  PositionWatcherManager& operator=(const PositionWatcherManager&) = delete;
  const std::shared_ptr<WatcherRecord>& record() const { return record_; }

 private:
  std::shared_ptr<WatcherRecord> record_;
};

std::shared_ptr<PositionWatcherManager> new_position_watcher_manager(HelperSupervision supervision = {});

// Whether a bot run is active, then the watcher brought in line; a run that just ended holds it
// back for the grace period, after which it is looked at again.
void start_position_watcher(PositionWatcherManager& manager, const runtime::AppCoreHandle& app, bool bot_run_active);
// Starts it when wanted and not running; stops it when the game left "in_game" or a run is active.
void ensure_position_watcher(PositionWatcherManager& manager, const runtime::AppCoreHandle& app);
// "stop\n", the child handed to a reaper (terminated after its grace), {"lost": true}.
void stop_position_watcher(PositionWatcherManager& manager, const runtime::AppCoreHandle& app);
// The restart count cleared, a running watcher stopped, then ensure.
void restart_position_watcher(PositionWatcherManager& manager, const runtime::AppCoreHandle& app);
// Final: "stop\n", the child killed and reaped within a bound, no event.
void shutdown_position_watcher(PositionWatcherManager& manager);

// The in-game fact of a new game status: the restart count cleared, then ensure.
void note_game_status(PositionWatcherManager& manager, const runtime::AppCoreHandle& app, const GameStatus& status);

using GameStatusCheck = std::function<GameStatus()>;
// Thread body: runs `check` every game_status_poll, emits "game:status" and tells the watcher
// whenever the status key (state, character, closed) changes; the first poll always does. Ends
// once the application is gone.
void poll_game_status(std::weak_ptr<runtime::AppCore> app, GameStatusCheck check);

}  // namespace pm::bot
