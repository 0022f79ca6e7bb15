#pragma once
// Keeps the computer awake while a run, a schedule or remote control is active, and a laptop's
// lid from suspending it. On Linux both are logind inhibitor locks: "sleep:idle" (plus the screen
// saver's inhibition when the session has one) and "handle-lid-switch". The lid-sleep-set
// witness in the data root tells that the lid is held ("<AC> <DC>" of the lid actions found);
// nothing outlives the process, so a witness found at start-up is only deleted.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/proc/fd.hpp"
#include "core/result.hpp"
#include "core/time/timings.hpp"
#include "platform/power.hpp"

namespace pm::system {

struct KeepAwakeHold {
  proc::Fd sleep_inhibitor;
  std::optional<platform::ScreenSaverCookie> screen;
};

struct KeepAwakeState {
  std::mutex request_mutex;
  std::optional<KeepAwakeHold> hold;
  std::mutex lid_mutex;
  std::optional<std::filesystem::path> lid_marker;
  proc::Fd lid_inhibitor;

  // Where batteries are listed, and the bound of every bus call (tests change both).
  std::filesystem::path power_supply_root = "/sys/class/power_supply";
  std::chrono::milliseconds bus_timeout = time::Timings::defaults().system_bus_call;

  // A laptop: decided once, at first use.
  bool laptop();

 private:
  std::once_flag laptop_once_;
  bool laptop_ = false;
};

// Lid-close action of logind's setting: "ignore" 0, "hibernate" 2, "poweroff"/"halt" 3, else 1.
unsigned lid_action_index(std::string_view setting);
// (AC, DC) from HandleLidSwitchExternalPower and HandleLidSwitch; none when unreadable.
std::optional<std::pair<unsigned, unsigned>> query_lid_action(std::chrono::milliseconds timeout);

// The command's work: null, or "Échec activation anti-veille : system: " + the bus's message.
Result<void> set_keep_awake(KeepAwakeState& state, bool enabled);
// Holds or gives back the lid; answers whether the witness exists afterwards.
bool set_lid_override(KeepAwakeState& state, bool on);
// Deletes a witness left by an earlier process (its hold died with it) and keeps its path.
void ensure_keep_awake_at_startup(KeepAwakeState& state, const std::filesystem::path& data_root);
// Deletes the witness, whatever it says.
void forget_lid_marker(KeepAwakeState& state);

}  // namespace pm::system
