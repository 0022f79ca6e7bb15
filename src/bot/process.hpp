#pragma once
// The bot supervisor (managed state `BotProcess`): one bot child at a time, its state machine,
// the current run, the replay buffer of sticky events and the record of how the last run ended.
//
// What the bot commands use:
//   spawn_bot       start a run (argv after the entry script, data root, account, run identity)
//   send_*          the standard-input lines, each accepted in its states
//   stop_bot        "stop", a grace period, then the kill; the end is recorded before it answers
//   bot_status_snapshot / bot_status_json, bot_current_run_snapshot, bot_replay_snapshot,
//   ack_bot_end     the read side behind bot_status, bot_current_run, bot_replay_state, bot_ack_end
//   close_live_session, release_game_window_on_exit, release_inputs_on_exit: the exit hook's steps
//
// Events go to the page through the run's BotHost (see host.hpp): "bot:state-changed",
// "bot:log", "bot:liveness", "bot:ended", "bot:paused", "bot:interrupted", "bot:<kind>", ...
// Their payloads carry bot output verbatim: they are data and the page must render them as
// text, never as markup.
//
// Locks (in this order, never the other way): the run gate (a whole launch, stop or end
// recording), child, live, then state or last end. All functions are thread-safe.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/end.hpp"
#include "bot/host.hpp"
#include "bot/state.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"
#include "core/runtime/app_core.hpp"

namespace pm::platform {
class ProcessTable;
}

namespace pm::bot {

class WindowSystem;

// Starts a detached thread; false when it cannot be created. `name` says which one ("stdout",
// "stderr", "monitor", "store", "input-reset").
using ThreadStarter = std::function<bool(std::string_view name, std::function<void()> body)>;
bool start_detached_thread(std::string_view name, std::function<void()> body);

// Everything the supervision takes from its surroundings; the defaults are the real ones.
struct Supervision {
  time::Timings timings = time::Timings::defaults();
  time::Clock* clock = nullptr;                 // the system clock when null
  std::function<std::string()> interpreter;     // empty: portable_python_path()
  std::function<std::string()> find_bot_path;   // looks the bot folder up again; empty: never
  HostFactory make_host;                        // empty: events_only_host
  const platform::ProcessTable* processes = nullptr;      // /proc when null
  ThreadStarter start_thread;                   // empty: start_detached_thread
  // Configuration snapshot of the game client a bot attached to (pid, installation kind);
  // run on the supervision's worker queue. Empty: nothing is taken.
  std::function<void(std::uint32_t, std::optional<std::string>)> config_photo;
};

class BotProcess {
 public:
  // `bot_path`: the bot folder found at start (may be empty: looked up again on first use).
  explicit BotProcess(std::string bot_path = {}, Supervision supervision = {});
  ~BotProcess();
  BotProcess(const BotProcess&) = delete;
  BotProcess& operator=(const BotProcess&) = delete;

  struct Core;  // bot/run_state.hpp; shared with the threads of each run
  const std::shared_ptr<Core>& core() const { return core_; }

 private:
  std::shared_ptr<Core> core_;
};

std::shared_ptr<BotProcess> new_bot_process(std::string bot_path, Supervision supervision = {});

// ---- launch ----

struct LaunchRequest {
  std::vector<std::string> args;                // after the entry script, in order
  std::filesystem::path data_root;              // PM_DATA_ROOT of the child; holds bot-process.json
  CurrentRun run;
  std::optional<std::string> continue_session;  // sessions.db id of the run being continued
  std::optional<std::string> user_id;           // the signed-in account (PM_USER_ID)
  std::optional<std::string> device_id;         // the stored device id (PM_DEVICE_ID)
};

// Refuses with "Bot is already <state>", the bot-folder error texts of resolve_main_py, or
// "Failed to spawn bot: <system error>". On success the state is running and the run's three
// threads follow it; when one of them cannot be started the child is killed, the end recorded
// and "Failed to spawn bot: unable to start the <name> thread" answered.
Result<void> spawn_bot(BotProcess& bot, const runtime::AppCoreHandle& app, LaunchRequest request);

// ---- standard-input lines ----

// "Bot is not <active|paused> (state: <state>)", "No stdin pipe available",
// "Failed to write to stdin: <system error>".
Result<void> send_bot_line(BotProcess& bot, std::string_view line, std::initializer_list<BotState> accepted);
Result<void> send_pause(BotProcess& bot);     // "pause\n", running or paused
Result<void> send_resume(BotProcess& bot);    // "resume\n", paused
Result<void> send_give_up(BotProcess& bot);   // "give_up\n", paused
Result<void> close_game_request(BotProcess& bot);  // "close_game\n", paused; defers a stop
Result<void> send_finish_command(BotProcess& bot, bool sell, bool deposit, bool close);
// Outcome: 1 to 32 of a-z and '-', else "Issue de réglages Dofus mal formée : <debug form>".
Result<void> send_dofus_settings_ready(BotProcess& bot, std::uint32_t id, std::string_view outcome);

// ---- stop ----

// "Bot is not running" when there is nothing to stop. Otherwise: state stopping, "stop\n", the
// grace period, a kill when needed (waited for within a bound), the job closed and the end
// recorded ("bot:ended", "bot:state-changed" "stopped") before it answers.
Result<void> stop_bot(BotProcess& bot, const runtime::AppCoreHandle& app);

// ---- reads ----

BotState bot_state(BotProcess& bot);

struct BotStatus {
  BotState state = BotState::Stopped;
  bool responsive = true;
  std::optional<std::uint64_t> last_alive_at;
  std::optional<BotEnd> last_end;  // replayed is true here
};
BotStatus bot_status_snapshot(BotProcess& bot);
// {"state","responsive","lastAliveAt","lastEnd"}
json::Value bot_status_json(const BotStatus& status);

// None while stopped.
std::optional<CurrentRun> bot_current_run_snapshot(BotProcess& bot);

struct ReplayEntry {
  std::string name;  // without "bot:"
  json::Value payload;
  bool operator==(const ReplayEntry&) const = default;
};
// Empty while stopped; re-emit each as "bot:" + name.
std::vector<ReplayEntry> bot_replay_snapshot(BotProcess& bot);

// Drops the held end when its atMs is exactly `at_ms`.
void ack_bot_end(BotProcess& bot, std::uint64_t at_ms);

// The bot folder: the one held, else looked up again (an empty result is not kept).
std::string cached_bot_path(BotProcess& bot);

// ---- the exit hook ----

// Closes the live run's sessions.db row with the cause app_closed; answers the rows closed.
// Closes the live run's row with the end cause "app_closed"; answers the rows closed, or the
// database's error.
Result<std::int64_t> close_live_session(BotProcess& bot, const std::filesystem::path& sessions_db);
void release_game_window_on_exit(BotProcess& bot, WindowSystem& windows);
void release_inputs_on_exit(BotProcess& bot, const std::filesystem::path& data_root);

}  // namespace pm::bot
