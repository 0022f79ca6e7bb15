/*
 * Starts the application's set-up with its log file and front end enabled.
 */
#include "app/setup_hook.hpp"

#include "app/builder.hpp"
#include "app/context.hpp"
#include "app/setup_steps.hpp"

namespace pm::app {

std::filesystem::path app_log_file(const std::filesystem::path& data_root) {
  return data_root / "logs" / "Pellmora.log";
}

Result<void> app_setup(shell::App& app) {
  SetupOptions options;
  // Logging is the first step, before the data root is resolved.
  options.log_file = app_log_file(default_data_root());
  options.with_front_end = true;
  return run_setup_steps(app, options);
}

}  // namespace pm::app
