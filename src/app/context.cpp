#include "app/context.hpp"

#include <cstdlib>

#include "app/dispatcher.hpp"
#include "app/identity.hpp"
#include "data/data_paths.hpp"

namespace pm::app {

std::filesystem::path default_data_root() {
  auto env = [](const char* name) -> std::optional<std::filesystem::path> {
    const char* v = std::getenv(name);
    if (v && *v) return std::filesystem::path(v);
    return std::nullopt;
  };
  std::filesystem::path roaming;
  if (auto a = env("APPDATA")) roaming = *a;
  else if (auto x = env("XDG_DATA_HOME")) roaming = *x;
  else if (auto h = env("HOME")) roaming = *h / ".local" / "share";
  else roaming = std::filesystem::temp_directory_path();
  return roaming / std::string(kAppIdentifier);
}

void register_managed_states(shell::App& app, const AppOptions& options) {
  auto paths = std::make_shared<data::DataPaths>();
  paths->root = options.data_root.value_or(default_data_root());
  app.states().manage(paths);
}

shell::AppHandle build_headless_app(const AppOptions& options) {
  auto app = std::make_shared<shell::App>();
  app->set_command_handler([](shell::Invocation inv) { return invoke_handler(std::move(inv)); });
  register_managed_states(*app, options);
  return app;
}

}  // namespace pm::app
