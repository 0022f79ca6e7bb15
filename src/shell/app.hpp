#pragma once
// The running application as commands and subsystems see it: its managed states and the events
// it sends to the page (and to backend-side listeners). Front ends (native window, loopback
// browser bridge, headless) attach themselves as event sinks.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "shell/plugins.hpp"
#include "shell/state_registry.hpp"

namespace pm::shell {

struct Event {
  std::string name;
  json::Value payload;
};

struct Invocation;

class App : public std::enable_shared_from_this<App> {
 public:
  using EventSink = std::function<void(const Event&)>;
  // The command dispatcher: answers and returns true, or returns false for an unknown name.
  using CommandHandler = std::function<bool(Invocation)>;

  // Every call from the page enters here: plug-in commands go to their plug-in, the rest to
  // the command handler; a name nobody handles is answered "Command <name> not found".
  void invoke(Invocation invocation);
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  PluginRegistry& plugins() { return plugins_; }

  StateRegistry& states() { return states_; }
  const StateRegistry& states() const { return states_; }

  // Sends an event to every sink (the page's listeners, backend listeners, test recorders).
  void emit(std::string_view name, json::Value payload);

  std::size_t add_event_sink(EventSink sink);
  void remove_event_sink(std::size_t id);

 private:
  void deliver(const Event& event);

  StateRegistry states_;
  PluginRegistry plugins_;
  CommandHandler command_handler_;
  std::mutex sinks_mutex_;
  std::vector<std::pair<std::size_t, std::shared_ptr<EventSink>>> sinks_;
  std::size_t next_sink_ = 1;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace pm::shell
