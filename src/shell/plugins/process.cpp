// The "process" plug-in: the page ends or restarts the application through the front end's loop,
// so the shut-down hook runs either way.
#include "shell/plugins/builtin.hpp"
#include "shell/plugins/support.hpp"

namespace pm::shell {

void register_process_plugin(PluginRegistry& registry) {
  Plugin p{"process", {}};
  p.commands["exit"] = [](Invocation inv) {
    const auto& a = plugin_support::args(inv);
    const int code = a.contains("code") && a["code"].is_number_integer() ? a["code"].get<int>() : 0;
    auto host = inv.app ? host_of(*inv.app) : nullptr;
    if (!host || !host->request_exit(code)) {
      inv.responder.respond(Answer::error("the event loop has ended"));
      return;
    }
    inv.responder.respond(Answer::success(nullptr));
  };
  p.commands["restart"] = [](Invocation inv) {
    auto host = inv.app ? host_of(*inv.app) : nullptr;
    if (!host) {
      inv.responder.respond(Answer::error("the event loop has ended"));
      return;
    }
    host->request_restart();
    inv.responder.respond(Answer::success(nullptr));
  };
  registry.add(std::move(p));
}

}  // namespace pm::shell
