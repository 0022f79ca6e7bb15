// The bot's run commands: start a run (on an entity, or the character sync), steer it through
// its standard-input lines, stop it, and read its status, current run, sticky events, start-up
// notices and live session. Each is a thin layer over the bot supervision.
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "cloud/credentials.hpp"
#include "app/setup_steps.hpp"
#include "bot/command_line.hpp"
#include "bot/process.hpp"
#include "commands/bot_session_info.hpp"
#include "commands/families.hpp"
#include "core/json/value.hpp"
#include "core/runtime/runtime.hpp"
#include "data/data_paths.hpp"
#include "data/user_context.hpp"
#include "records/bot_options.hpp"

namespace pm::commands {

namespace {

// Passes the error of a failed request on unchanged and replaces the empty success by a fixed
// text, which says no more than that the call reported no failure.
Result<std::string> answered(const Result<void>& r, const char* text) {
  if (!r) return fail(r.error());
  return std::string(text);
}

// sessionId and cause are left out rather than set to null when the notice has none, so a notice
// with only a code becomes an object with one key.
json::Value notice_json(const app::StartupNotice& notice) {
  json::Value out = json::Value::object();
  out["code"] = notice.code;
  if (notice.session_id) out["sessionId"] = *notice.session_id;
  if (notice.cause) out["cause"] = *notice.cause;
  return out;
}

}  // namespace

void register_bot_commands(app::CommandTable& table) {
  table.async("bot_start", [](app::Call& c) -> Result<std::string> {
    const auto& app = c.app();
    auto bot = c.state<bot::BotProcess>("bot");
    auto ctx = c.state<data::UserContext>("ctx");
    auto paths = c.state<data::DataPaths>("dataPaths");
    auto mode = c.arg<std::string>("mode");
    auto config_path = c.arg<std::string>("configPath");
    auto options = c.arg<records::BotOptions>("options");
    // Read once and used for both the command line and the request, so the two cannot name
    // different accounts if the sign-in changes meanwhile.
    const auto user_id = ctx->current_user_id();
    // The command line is built before the request, so when it is refused the error is returned
    // and nothing is launched.
    auto line = bot::bot_start_command_line(mode, config_path, options, user_id);
    if (!line) return fail(line.error());
    bot::LaunchRequest request;
    request.args = std::move(line->args);
    request.data_root = paths->root;
    request.run = bot::CurrentRun{mode, config_path};
    request.continue_session = std::move(line->continue_session);
    request.user_id = user_id;
    // Loaded at launch, so a device id stored afterwards is not part of this request.
    request.device_id = cloud::load_device_id();
    return answered(bot::spawn_bot(*bot, app, std::move(request)), "Bot started");
  });

  table.async("bot_start_sync", [](app::Call& c) -> Result<std::string> {
    const auto& app = c.app();
    auto bot = c.state<bot::BotProcess>("bot");
    auto ctx = c.state<data::UserContext>("ctx");
    auto paths = c.state<data::DataPaths>("dataPaths");
    // An absent value stays distinct from an empty map; sync_run_command_line receives it as it
    // came and decides what each means.
    auto switches = c.arg<std::optional<std::map<std::string, bool>>>("featureSwitches");
    auto debug = c.arg<bool>("debug");
    const auto user_id = ctx->current_user_id();
    auto args = bot::sync_run_command_line(switches, debug, user_id);
    if (!args) return fail(args.error());
    bot::LaunchRequest request;
    request.args = std::move(*args);
    request.data_root = paths->root;
    // This command takes no mode or configPath, so a fixed pair stands where bot_start puts them,
    // and the current run is recorded as "sync" and "character". continue_session is left at its
    // default.
    request.run = bot::CurrentRun{"sync", "character"};
    request.user_id = user_id;
    request.device_id = cloud::load_device_id();
    return answered(bot::spawn_bot(*bot, app, std::move(request)), "Bot started");
  });

  table.async("bot_pause", [](app::Call& c) -> Result<std::string> {
    auto bot = c.state<bot::BotProcess>("bot");
    return answered(bot::send_pause(*bot), "Bot pausing");
  });

  table.async("bot_resume", [](app::Call& c) -> Result<std::string> {
    auto bot = c.state<bot::BotProcess>("bot");
    return answered(bot::send_resume(*bot), "Bot resumed");
  });

  // Unlike pause and resume, this passes the bare result on, so success carries no text.
  table.async("bot_give_up", [](app::Call& c) -> Result<void> {
    auto bot = c.state<bot::BotProcess>("bot");
    return bot::send_give_up(*bot);
  });

  table.async("bot_finish", [](app::Call& c) -> Result<std::string> {
    auto bot = c.state<bot::BotProcess>("bot");
    auto sell = c.arg<bool>("sell");
    auto deposit = c.arg<bool>("deposit");
    auto close_game = c.arg<bool>("closeGame");
    return answered(bot::send_finish_command(*bot, sell, deposit, close_game), "Bot finishing");
  });

  table.async("bot_stop", [](app::Call& c) -> Result<std::string> {
    const auto& app = c.app();
    auto bot = c.state<bot::BotProcess>("bot");
    return answered(bot::stop_bot(*bot, app), "Bot stopped");
  });

  table.async("bot_close_game", [](app::Call& c) -> Result<std::string> {
    auto bot = c.state<bot::BotProcess>("bot");
    return answered(bot::close_game_request(*bot), "Game closing");
  });

  table.async("bot_ack_end", [](app::Call& c) {
    auto bot = c.state<bot::BotProcess>("bot");
    auto at_ms = c.arg<std::uint64_t>("atMs");
    bot::ack_bot_end(*bot, at_ms);
  });

  table.async("bot_status", [](app::Call& c) {
    auto bot = c.state<bot::BotProcess>("bot");
    return bot::bot_status_json(bot::bot_status_snapshot(*bot));
  });

  table.async("bot_current_run", [](app::Call& c) {
    auto bot = c.state<bot::BotProcess>("bot");
    return bot::current_run_json(bot::bot_current_run_snapshot(*bot));
  });

  table.async("bot_replay_state", [](app::Call& c) {
    const auto& app = c.app();
    auto bot = c.state<bot::BotProcess>("bot");
    // One snapshot drives the whole replay, so events that arrive during the loop are not added to
    // it. Each goes out again under "bot:" plus its name.
    const auto entries = bot::bot_replay_snapshot(*bot);
    for (const auto& entry : entries) {
      try {
        app->emit("bot:" + entry.name, entry.payload);
      } catch (const std::exception&) {
        // a failed emission leaves the next one to go
      }
    }
    // Counts the entries of the snapshot, not the successful emissions: with three entries of
    // which one throws, the answer is still 3.
    return static_cast<std::uint64_t>(entries.size());
  });

  table.async("bot_take_startup_notices", [](app::Call& c) {
    auto notices = c.state<app::StartupNotices>("notices");
    json::Value out = json::Value::array();
    // With no notices the answer is an empty array, not null.
    for (const auto& notice : notices->take()) out.push_back(notice_json(notice));
    return out;
  });

  table.async("bot_dofus_settings_ready", [](app::Call& c) -> Result<void> {
    auto bot = c.state<bot::BotProcess>("bot");
    auto id = c.arg<std::uint32_t>("id");
    auto outcome = c.arg<std::string>("outcome");
    // The outcome is checked (a-z and "-") before anything reaches the bot's line.
    return bot::send_dofus_settings_ready(*bot, id, outcome);
  });

  table.async("bot_close_live_session", [](app::Call& c) -> Result<std::int64_t> {
    // The handle is copied and captured by value, so the task does not depend on the call object
    // while it runs.
    shell::AppHandle app = c.app();
    auto task = runtime::runtime().spawn_blocking([app]() -> Result<std::int64_t> {
      // Both states are looked up inside the task and may be absent; the answer is then 0, the
      // same as when no row was closed.
      auto bot = app ? app->states().try_get<bot::BotProcess>() : nullptr;
      auto sessions = app ? app->states().try_get<data::SessionsDb>() : nullptr;
      if (!bot || !sessions) return std::int64_t{0};
      // The rows closed, or the database's error (never a 0 that hides a failure).
      return bot::close_live_session(*bot, sessions->path);
    });
    // Waits for the task. A database error arrives as an ordinary Result, while an exception
    // thrown in the task comes out of get and is turned into a failure here, so it does not leave
    // the handler.
    try {
      return task.get();
    } catch (const std::exception& e) {
      return fail(std::string("tâche de clôture interrompue : ") + e.what());
    }
  });

  table.async("bot_get_session_info", [](app::Call& c) -> Result<std::optional<records::SessionInfo>> {
    auto bot = c.state<bot::BotProcess>("bot");
    auto paths = c.state<data::DataPaths>("dataPaths");
    // In any state but Running the answer is a successful empty value, not an error, and the
    // sessions folder is not consulted.
    if (bot::bot_state(*bot) != bot::BotState::Running) return std::optional<records::SessionInfo>{};
    return live_session_info(paths->root / "sessions");
  });
}

}  // namespace pm::commands
