// The "app" plug-in: what the application reports about itself.
#include "shell/plugins/builtin.hpp"
#include "shell/plugins/support.hpp"

namespace pm::shell {

inline constexpr std::string_view kShellVersion = "1.0.0";

void register_app_plugin(PluginRegistry& registry, AppIdentity identity) {
  Plugin p{"app", {}};
  auto constant = [](json::Value v) {
    return [answer = Answer::success(v)](Invocation inv) { inv.responder.respond(answer); };
  };
  p.commands["version"] = constant(identity.version);
  p.commands["name"] = constant(identity.name);
  p.commands["identifier"] = constant(identity.identifier);
  p.commands["shell_version"] = constant(std::string(kShellVersion));
  p.commands["bundle_type"] = constant(nullptr);  // not installed from a package
  p.commands["supports_multiple_windows"] = constant(false);
  // Application-level page listeners exist on mobile platforms only.
  p.commands["register_listener"] = constant(nullptr);
  p.commands["remove_listener"] = constant(nullptr);
  registry.add(std::move(p));
}

void register_single_instance_plugin(PluginRegistry& registry) { registry.add(Plugin{"single-instance", {}}); }

}  // namespace pm::shell
