#pragma once
// Plug-ins: named groups of commands the page invokes as "plugin:<name>|<command>". Each call
// is checked against the permission table before its handler runs.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invocation.hpp"

namespace pm::shell {

class App;

using PluginCommand = std::function<void(Invocation)>;

struct Plugin {
  std::string name;
  std::map<std::string, PluginCommand, std::less<>> commands;
};

class PluginRegistry {
 public:
  // Plug-ins keep their registration order (it is their initialisation order).
  void add(Plugin plugin);
  const std::vector<std::string>& names() const { return order_; }

  // Decides whether "plugin:<name>|<command>" may run; the default allows nothing.
  using Permission = std::function<bool(std::string_view plugin, std::string_view command)>;
  void set_permission(Permission permission) { permission_ = std::move(permission); }

  // Routes a plug-in invocation and answers it: "Command <name> not found" for an unknown
  // plug-in or command, "<name> not allowed by ACL" when the permission table refuses it.
  void invoke(Invocation invocation) const;

 private:
  std::vector<std::string> order_;
  std::map<std::string, Plugin, std::less<>> plugins_;
  Permission permission_;
};

// "plugin:<name>|<command>" split in two; false for any other name.
bool split_plugin_command(std::string_view full, std::string_view& plugin, std::string_view& command);

}  // namespace pm::shell
