/*
 * Keeps the plug-ins by name and routes each call to its handler. A call is split into plug-in and
 * command, looked up, checked for permission, then handed over; a failure at any of these steps is
 * answered here.
 */
#include "shell/plugins.hpp"

#include <stdexcept>

namespace pm::shell {

// "plugin:dialog|message" gives "dialog" and "message". The split is at the first bar, so later
// bars stay in the command. Both results are views into full, and are left untouched on false.
bool split_plugin_command(std::string_view full, std::string_view& plugin, std::string_view& command) {
  constexpr std::string_view prefix = "plugin:";
  if (!full.starts_with(prefix)) return false;
  const auto rest = full.substr(prefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  plugin = rest.substr(0, bar);
  command = rest.substr(bar + 1);
  return true;
}

void PluginRegistry::add(Plugin plugin) {
  // Thrown before anything is stored, so the order list and the map stay in step.
  if (plugins_.count(plugin.name)) throw std::logic_error("plug-in registered twice: " + plugin.name);
  order_.push_back(plugin.name);
  // Copied because the plug-in is moved from in the next call.
  const std::string name = plugin.name;
  plugins_.emplace(name, std::move(plugin));
}

void PluginRegistry::invoke(Invocation invocation) const {
  std::string_view plugin_name, command_name;
  // An own copy, as the two name views point into it.
  const std::string full = invocation.command;
  const Responder responder = invocation.responder;
  if (!split_plugin_command(full, plugin_name, command_name)) {
    responder.respond(Answer::error(command_not_found(full)));
    return;
  }
  const auto p = plugins_.find(plugin_name);
  const PluginCommand* handler = nullptr;
  if (p != plugins_.end()) {
    const auto c = p->second.commands.find(command_name);
    if (c != p->second.commands.end()) handler = &c->second;
  }
  if (!handler) {
    responder.respond(Answer::error(command_not_found(full)));
    return;
  }
  // With no permission function set, every known command is refused.
  if (!permission_ || !permission_(plugin_name, command_name)) {
    responder.respond(Answer::error(std::string(plugin_name) + "." + std::string(command_name) + " not allowed by ACL"));
    return;
  }
  (*handler)(std::move(invocation));
}

}  // namespace pm::shell
