#pragma once
// What logind and the session's screen saver offer for staying awake: inhibitor locks (held
// while their descriptor is open), the lid-switch settings, the restart, and the screen saver's
// inhibition cookie. Every call is bounded by the given timeout; a failure is the D-Bus message.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/proc/fd.hpp"
#include "core/result.hpp"

namespace pm::platform {

// Inhibit(what, who, why, mode) of logind's manager; the lock lasts until the descriptor closes.
Result<proc::Fd> logind_inhibit(const std::string& what, const std::string& who, const std::string& why,
                                const std::string& mode, std::chrono::milliseconds timeout);
// A string property of logind's manager (HandleLidSwitch, HandleLidSwitchExternalPower, ...).
Result<std::string> logind_manager_string(const std::string& name, std::chrono::milliseconds timeout);
// Reboot(false): no interactive authorisation.
Result<void> logind_reboot(std::chrono::milliseconds timeout);

// The session's screen saver keeps the screen on until the cookie is given back; none when the
// session has no such service (org.freedesktop.ScreenSaver, else GNOME's session manager).
struct ScreenSaverCookie {
  bool gnome = false;
  std::uint32_t cookie = 0;
};
std::optional<ScreenSaverCookie> screensaver_inhibit(const std::string& app, const std::string& reason,
                                                     std::chrono::milliseconds timeout);
void screensaver_uninhibit(const ScreenSaverCookie& cookie, std::chrono::milliseconds timeout);

// Whether the machine runs on its own long-term battery: an entry of `power_supply_root`
// (/sys/class/power_supply) of type "Battery" whose scope is not "Device" (a UPS is "UPS",
// a mouse's battery has scope "Device"). None when the folder cannot be listed.
std::optional<bool> has_long_term_battery(const std::filesystem::path& power_supply_root);

}  // namespace pm::platform
