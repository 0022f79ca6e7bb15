#pragma once
// What the bot supervision needs of the running application, reached from the threads of a
// run: events to the page, sessions.db, the game window, the input reset, the position watcher.
// The application implements it (app/bot_host); tests use a recording fake.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "data/sessions_db.hpp"
#include "core/runtime/app_core.hpp"

namespace pm::bot {

class BotHost {
 public:
  virtual ~BotHost() = default;
  // Every operation may be called from any thread; failures are logged inside, never raised.
  virtual void emit_event(std::string_view name, json::Value payload) = 0;
  virtual void close_bot_sessions(const data::SessionSelector& selector, data::BotEndCause cause,
                                  const std::optional<std::string>& ended_at) = 0;
  virtual void mark_session_active(std::string_view session_id, std::string_view time_text) = 0;
  // Whether a row changed.
  virtual bool clear_resumed_end_cause(std::string_view session_id, bool only_if_running) = 0;
  virtual void return_game_window(std::int64_t hwnd, std::optional<std::uint32_t> game_pid) = 0;
  virtual void reset_inputs(const std::optional<std::string>& user_id) = 0;
  virtual void resume_position_watcher() = 0;
  // A run is about to start: the position watcher steps aside.
  virtual void hold_position_watcher() {}
};

// Builds the host of a run over the application handle (spawn_bot and stop_bot call it).
using HostFactory = std::function<std::shared_ptr<BotHost>(const runtime::AppCoreHandle&)>;

// A host that only emits events on the application; every other operation does nothing.
std::shared_ptr<BotHost> events_only_host(const runtime::AppCoreHandle& app);

}  // namespace pm::bot
