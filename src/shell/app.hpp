#pragma once
// The running application as commands see it: the subsystems' part (managed states, events to
// the page and to backend-side listeners, core/runtime/app_core.hpp) and the page's calls, which
// go to the plug-ins or to the command handler. Front ends (native window, loopback browser
// bridge, headless) attach themselves as event sinks.
#include <functional>
#include <memory>
#include <string>

#include "core/runtime/app_core.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

using runtime::Event;

struct Invocation;

class App : public runtime::AppCore, public std::enable_shared_from_this<App> {
 public:
  // The command dispatcher: answers and returns true, or returns false for an unknown name.
  using CommandHandler = std::function<bool(Invocation)>;

  // Every call from the page enters here: plug-in commands go to their plug-in, the rest to
  // the command handler; a name nobody handles is answered "Command <name> not found".
  void invoke(Invocation invocation);
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  PluginRegistry& plugins() { return plugins_; }

 private:
  PluginRegistry plugins_;
  CommandHandler command_handler_;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace pm::shell
