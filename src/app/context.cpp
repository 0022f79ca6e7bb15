#include "app/context.hpp"

#include "app/dispatcher.hpp"
#include "app/identity.hpp"
#include "app/builder.hpp"
#include "app/setup_steps.hpp"
#include "core/log/log.hpp"
#include "data/app_dirs.hpp"

namespace pm::app {

std::filesystem::path default_data_root() {
  if (auto root = data::default_data_root(kAppIdentifier)) return *root;
  return std::filesystem::temp_directory_path() / std::string(kAppIdentifier);
}

void register_managed_states(shell::App& app, const AppOptions&) {
  // The builder's nine; the setup-time ones (DataPaths, SettingsManager, …) come from the
  // setup steps.
  register_builder_states(app.states());
}

shell::AppHandle build_headless_app(const AppOptions& options) {
  // Published before any state is made, as the application does (the bot's folder depends on it).
  set_app_identifier(kAppIdentifier);
  auto app = std::make_shared<shell::App>();
  app->set_command_handler([](shell::Invocation inv) { return invoke_handler(std::move(inv)); });
  register_managed_states(*app, options);
  // The setup hook's steps, as the application runs them before its first command.
  SetupOptions setup_options;
  setup_options.data_root = options.data_root.value_or(default_data_root());
  if (auto setup = run_setup_steps(*app, setup_options); !setup)
    log::error("app_lib", "{}", setup.error());
  return app;
}

}  // namespace pm::app
