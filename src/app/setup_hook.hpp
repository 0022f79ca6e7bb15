#pragma once
// The setup hook: runs once on the main thread when the loop starts, after the declared windows
// exist and before the page can call anything.
#include <filesystem>

#include "core/result.hpp"
#include "shell/app.hpp"

namespace pm::app {

// The application log file under a data root.
std::filesystem::path app_log_file(const std::filesystem::path& data_root);

// An error ends the start-up ("Failed to setup app: " + the error).
Result<void> app_setup(shell::App& app);

}  // namespace pm::app
