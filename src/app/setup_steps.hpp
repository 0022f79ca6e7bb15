#pragma once
// The steps of the setup hook, in their order: logging, window, deep links and Ctrl-C, the data
// root and its sub-folders, the one-time data move and the database migrations, the clean-ups,
// the asset scopes, the setup-time managed states and the watchers. Only the logging plug-in,
// the data root and the data-root migration can stop start-up; every other failure is a
// warning and the next step runs.
#include <filesystem>
#include <functional>
#include <system_error>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/time/timings.hpp"
#include "shell/app.hpp"

namespace pm::app {

// A notice queued at start-up for the page ("ghostBotStopped", "sessionClosedOnStartup").
struct StartupNotice {
  std::string code;
  std::optional<std::string> session_id;
  std::optional<std::string> cause;
};

// Managed state: the start-up notices until the page takes them (once).
class StartupNotices {
 public:
  explicit StartupNotices(std::vector<StartupNotice> notices = {}) : notices_(std::move(notices)) {}
  // The whole list; the state keeps an empty one.
  std::vector<StartupNotice> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<StartupNotice> notices_;
};

struct SetupOptions {
  // A fixed data root (command console, tests), used instead of the roaming folder; its
  // sub-folders are still created.
  std::optional<std::filesystem::path> data_root;
  // The roaming folder the data root goes under; data::roaming_data_folder() when unset.
  std::optional<std::filesystem::path> roaming_folder;
  // Bases of the legacy folder lists; this process's executable and working folder when unset.
  std::optional<std::filesystem::path> executable;
  std::optional<std::filesystem::path> working_dir;
  // The logging plug-in's file; without one no plug-in is added (headless runs).
  std::optional<std::filesystem::path> log_file;
  // The window, deep-link and Ctrl-C steps: only when a front end shows the page (never in
  // the command console or tests, which must not grab the process's interrupt).
  bool with_front_end = false;
  // The command console beside a running instance that owns this data root: the steps that act
  // on shared state (the data-root move and database migrations, the sweeps and clean-ups, the
  // leftover bot with its runs) are skipped; that instance did them and owns what they touch.
  bool beside_running_instance = false;
  // The component sweep's folder removal and timings (tests inject failures and short pauses);
  // the real removal and the default timings when unset.
  std::function<std::error_code(const std::filesystem::path&)> component_remover{};
  std::optional<time::Timings> component_timings{};
};

// The legacy folders handed to the data-root migration, in their order; entries whose base is
// unknown are left out.
struct LegacyFolders {
  std::vector<std::filesystem::path> data_dirs;
  std::vector<std::filesystem::path> bot_dirs;
};
LegacyFolders legacy_folders(const std::optional<std::filesystem::path>& executable,
                             const std::optional<std::filesystem::path>& working_dir);

// Runs every step once, in order. `trace`, when given, receives the name of each step as it
// starts (tests check the order). A failure is one of the three fatal texts.
Result<void> run_setup_steps(shell::App& app, const SetupOptions& options = {},
                             std::vector<std::string>* trace = nullptr);

}  // namespace pm::app
