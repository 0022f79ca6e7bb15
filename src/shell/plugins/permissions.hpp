#pragma once
// The page's grant: which "plugin:<name>|<command>" calls the main window's local content may
// make. Built into the program; nothing outside this table is callable.
#include <set>
#include <string>
#include <string_view>

#include "shell/plugins.hpp"

namespace pm::shell {

// Every allowed call as "<plug-in>|<command>".
const std::set<std::string, std::less<>>& allowed_plugin_commands();

bool is_plugin_command_allowed(std::string_view plugin, std::string_view command);

// Installs the table as the registry's permission check.
void install_permissions(PluginRegistry& registry);

}  // namespace pm::shell
