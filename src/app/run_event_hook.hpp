#pragma once
// The run-event hook: the application's shut-down at the loop's final event, and the console
// interrupt (SIGINT, SIGTERM, SIGHUP) that asks the loop to end with status 0.
#include <functional>

#include "app/managed_states.hpp"
#include "data/data_paths.hpp"
#include "shell/app.hpp"
#include "shell/plugins/host.hpp"

namespace pm::app {

// The operations of the shut-down, in the order they run. Each handles and logs its own
// failures.
struct ShutdownSteps {
  std::function<void(BotProcess&, SessionsDb&)> close_live_session;
  std::function<void(BotProcess&)> release_game_window_on_exit;
  std::function<void(BotProcess&, const std::filesystem::path& data_root)> release_inputs_on_exit;
  std::function<void(TransportWorkerManager&)> shutdown_transport_worker;
  std::function<void(KeepAwakeState&, bool)> set_lid_override;
  std::function<void(RemoteFarewellState&)> send_remote_farewell;
};

// The application's operations.
const ShutdownSteps& default_shutdown_steps();

// Acts on the exit event only: runs each step whose states are registered, in order; every
// other event passes untouched. Never prevents an exit.
void on_run_event(shell::App& app, const shell::RunEvent& event, const ShutdownSteps& steps = default_shutdown_steps());

// Asks the loop to end with status 0; when the loop no longer takes requests, ends the process
// at once with status 0.
void on_ctrl_c(shell::App& app);

// Installs the interrupt handler and its waiting thread (once per process); false when it
// cannot be installed.
bool install_interrupt_handler(const shell::AppHandle& app);

}  // namespace pm::app
