/*
 * Passes events on to the application and answers the other host operations with nothing. It holds
 * the application only weakly, so a run that outlives it does not keep it alive.
 */
#include "bot/host.hpp"

namespace pm::bot {

namespace {

class EventsOnlyHost final : public BotHost {
 public:
  explicit EventsOnlyHost(std::weak_ptr<runtime::AppCore> app) : app_(std::move(app)) {}
  void emit_event(std::string_view name, json::Value payload) override {
    // Once the application is gone the event is dropped. Exceptions from emit are swallowed
    // because callers on run threads rely on nothing being raised.
    if (auto app = app_.lock()) {
      try {
        app->emit(name, std::move(payload));
      } catch (...) {
      }
    }
  }
  void close_bot_sessions(const data::SessionSelector&, data::BotEndCause, const std::optional<std::string>&) override {}
  void mark_session_active(std::string_view, std::string_view) override {}
  bool clear_resumed_end_cause(std::string_view, bool) override { return false; }
  void return_game_window(std::int64_t, std::optional<std::uint32_t>) override {}
  void reset_inputs(const std::optional<std::string>&) override {}
  void resume_position_watcher() override {}

 private:
  std::weak_ptr<runtime::AppCore> app_;
};

}  // namespace

std::shared_ptr<BotHost> events_only_host(const runtime::AppCoreHandle& app) { return std::make_shared<EventsOnlyHost>(app); }

}  // namespace pm::bot
