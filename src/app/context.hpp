#pragma once
// Builds the application context without any window: the managed states and the command table,
// as the command console and the tests use them.
#include <filesystem>
#include <optional>

#include "shell/app.hpp"

namespace pm::app {

struct AppOptions {
  // Where the application keeps its files; the user's roaming data folder when unset.
  std::optional<std::filesystem::path> data_root;
};

// The per-user roaming data folder joined with the application identifier:
// $APPDATA, else $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path default_data_root();

// Registers every managed state the application has, in its order.
void register_managed_states(shell::App& app, const AppOptions& options);

shell::AppHandle build_headless_app(const AppOptions& options);

}  // namespace pm::app
