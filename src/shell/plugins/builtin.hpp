#pragma once
// The plug-ins without options of their own. Each adds its commands to the registry; the ones
// that keep state manage it in `app`.
#include <filesystem>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

// "app": version, name, identifier, the shell's version, bundle type, listener stubs.
void register_app_plugin(PluginRegistry& registry, AppIdentity identity);

// "log": "log" {level (1 trace … 5 error), message} writes to the application log. The
// application log file is added as a log sink once, at `log_file`.
void register_log_plugin(PluginRegistry& registry, const std::filesystem::path& log_file);

// "process": "exit" {code} and "restart", through the front end.
void register_process_plugin(PluginRegistry& registry);

// "single-instance": no commands; the instance rule runs when the application is built.
void register_single_instance_plugin(PluginRegistry& registry);

}  // namespace pm::shell
