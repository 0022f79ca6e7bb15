#pragma once
// The application's side of the single-instance rule: claiming the instance when the
// application is built, and what the running instance does with a later start.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/builder.hpp"
#include "shell/plugins/single_instance.hpp"

namespace pm::app {

// The running instance's server, kept for the whole run (stopped at clean-up).
struct RunningInstance {
  std::unique_ptr<shell::InstanceServer> server;
};

// Where the instance's socket goes when the runtime folder cannot be used: inside the user's
// default data root (none when no data root can be named).
std::optional<std::filesystem::path> instance_fallback_folder(const std::string& identifier);

// Becomes the running instance (managing RunningInstance) or hands `argv` and the working
// directory to the one that runs (HandedOver).
Result<PluginInitOutcome> claim_single_instance(shell::App& app, const std::string& identifier,
                                                const std::vector<std::string>& argv,
                                                shell::InstanceOptions options = {});

// A later start, on the running instance's main thread: its command line goes through the
// deep-link rule, then the main window comes to the front. The working directory is not used.
void on_second_instance(shell::App& app, const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace pm::app
