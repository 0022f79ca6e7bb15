#pragma once
// Closing the game client (the current user's processes only: a polite request first, the
// forced end after a time-out, never a reused pid) and starting it again through the
// publisher's launcher link, handed to the desktop outside the application's containment.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/clock.hpp"
#include "core/time/timings.hpp"
#include "platform/process_table.hpp"

namespace pm::dofus {

// Build settings: the program that opens links on the desktop (an absolute path; the variable
// PM_DOFUS_LAUNCHER names another one, e.g. under Wine) and the link the launcher registers.
#ifndef PELLMORA_LINK_OPENER
#define PELLMORA_LINK_OPENER "/usr/bin/xdg-open"
#endif
#ifndef PELLMORA_DOFUS_LAUNCH_LINK
#define PELLMORA_DOFUS_LAUNCH_LINK "zaap://app/games/game/dofus/dofus3?launch"
#endif

struct GameControlEnv {
  const platform::ProcessTable* processes = nullptr;  // /proc when null
  time::Clock* clock = nullptr;                       // the system clock when null
  time::Timings timings = time::Timings::defaults();
};

// True when no game process is left at the end.
bool terminate_dofus_and_wait(std::chrono::milliseconds timeout, const GameControlEnv& env = {});

struct LauncherCommand {
  std::string program;
  std::vector<std::string> args;
};
// "linux": the link opener with the launch link as its only argument; none for other platforms.
std::optional<LauncherCommand> launcher_command(std::string_view platform);

// False without starting anything while a game process runs; else true when the launcher
// started. The launcher leaves the application's containment and a detached waiter reaps it.
bool relaunch_dofus_via_launcher(const GameControlEnv& env = {});

// The commands' routines, with their log lines: closing is refused while a bot run is active
// (nothing is signalled); true when no game process is left / when the launcher started.
bool close_dofus(bool run_active, const GameControlEnv& env = {});
bool launch_dofus(const GameControlEnv& env = {});

}  // namespace pm::dofus
