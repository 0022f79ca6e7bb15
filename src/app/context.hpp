#pragma once
// Builds the application context without any window: the managed states and the command table,
// as the command console and the tests use them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace pm::app {

struct AppOptions {
  // Where the application keeps its files; the user's roaming data folder when unset.
  std::optional<std::filesystem::path> data_root;
  // A running instance owns this data root (the command console beside it): the setup steps
  // that act on shared state are skipped.
  bool beside_running_instance = false;
};

// True when a running instance answers on the single-instance socket and owns `data_root`.
bool data_root_owned_by_running_instance(const std::filesystem::path& data_root);

// Commands the console refuses beside a running instance, which owns the only bot: those that
// start one. Answered with kSecondBotRefused.
bool starts_a_bot(std::string_view command);
inline constexpr std::string_view kSecondBotRefused =
    "❌ Pellmora tourne déjà sur ce dossier de données : le bot se lance depuis son interface, pas depuis la console";

// The per-user roaming data folder joined with the application identifier:
// $APPDATA, else $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path default_data_root();

// Why `data_root` may not be used by a process running as `uid`: a data root that exists but is
// not a folder `uid` owns (another user's folder, a link, a file) could hand this user's files,
// tokens included, to someone else. None when it is missing (it will be made 0700) or owned.
std::optional<std::string> foreign_data_root_problem(const std::filesystem::path& data_root, unsigned uid);

// Registers every managed state the application has, in its order.
void register_managed_states(shell::App& app, const AppOptions& options);

shell::AppHandle build_headless_app(const AppOptions& options);

}  // namespace pm::app
