#include "app/context.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "app/dispatcher.hpp"
#include "app/identity.hpp"
#include "app/builder.hpp"
#include "app/setup_steps.hpp"
#include "app/single_instance.hpp"
#include "core/log/log.hpp"
#include "data/app_dirs.hpp"
#include "shell/plugins/single_instance.hpp"

namespace pm::app {

std::filesystem::path default_data_root() {
  if (auto root = data::default_data_root(kAppIdentifier)) return *root;
  return std::filesystem::temp_directory_path() / std::string(kAppIdentifier);
}

bool data_root_owned_by_running_instance(const std::filesystem::path& data_root) {
  shell::InstanceOptions options;
  options.identifier = std::string(kAppIdentifier);
  // The same folders the running instance chose from, its fallback included.
  options.fallback_folder = instance_fallback_folder(options.identifier);
  options.io_timeout = std::chrono::milliseconds(2000);
  for (const auto& owned : shell::running_instance_data_roots(options)) {
    std::error_code a, b;
    const auto mine = std::filesystem::weakly_canonical(data_root, a);
    const auto theirs = std::filesystem::weakly_canonical(owned, b);
    if ((a || b) ? owned == data_root : mine == theirs) return true;
  }
  return false;
}

std::optional<std::string> foreign_data_root_problem(const std::filesystem::path& data_root, unsigned uid) {
  struct stat st {};
  if (::lstat(data_root.c_str(), &st) != 0)
    return errno == ENOENT ? std::nullopt
                           : std::optional<std::string>("❌ Dossier de données illisible : " + data_root.string());
  if (!S_ISDIR(st.st_mode)) return "❌ Dossier de données refusé (pas un dossier) : " + data_root.string();
  if (st.st_uid != uid) return "❌ Dossier de données refusé (il appartient à un autre utilisateur) : " + data_root.string();
  return std::nullopt;
}

bool starts_a_bot(std::string_view command) { return command == "bot_start" || command == "bot_start_sync"; }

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
  setup_options.beside_running_instance = options.beside_running_instance;
  if (auto setup = run_setup_steps(*app, setup_options); !setup)
    log::error("app_lib", "{}", setup.error());
  return app;
}

}  // namespace pm::app
