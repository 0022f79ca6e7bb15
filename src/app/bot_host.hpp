#pragma once
// The application's side of the bot supervision: the BotHost over the application handle (each
// operation looks its managed state up when called and does nothing without it), and the
// construction of the BotProcess state with the application's identifier and host.
#include <memory>
#include <string>

#include "bot/helper_process.hpp"
#include "bot/host.hpp"
#include "bot/process.hpp"
#include "core/runtime/app_core.hpp"

namespace pm::app {

class AppBotHost final : public bot::BotHost {
 public:
  explicit AppBotHost(const runtime::AppCoreHandle& app) : app_(app) {}

  void emit_event(std::string_view name, json::Value payload) override;
  void close_bot_sessions(const data::SessionSelector& selector, data::BotEndCause cause,
                          const std::optional<std::string>& ended_at) override;
  void mark_session_active(std::string_view session_id, std::string_view time_text) override;
  bool clear_resumed_end_cause(std::string_view session_id, bool only_if_running) override;
  void return_game_window(std::int64_t hwnd, std::optional<std::uint32_t> game_pid) override;
  void reset_inputs(const std::optional<std::string>& user_id) override;
  void resume_position_watcher() override;
  void hold_position_watcher() override;

 private:
  std::weak_ptr<runtime::AppCore> app_;
};

std::shared_ptr<bot::BotHost> make_bot_host(const runtime::AppCoreHandle& app);

// The bot folder under the roaming folder and the application identifier; empty when missing.
std::string find_bot_path();

// How the bot's helpers (transport worker, position watcher) are started in this application:
// the bot folder and interpreter as for the bot, the data root of DataPaths, the signed-in
// account of UserContext.
bot::HelperSupervision helper_supervision();

// The BotProcess state: this host, the portable interpreter of this application, and the bot
// folder looked up again while none was found.
std::shared_ptr<bot::BotProcess> make_bot_process(std::string bot_path);

}  // namespace pm::app
