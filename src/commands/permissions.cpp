// Permission checks: nothing to grant on this platform, so every check answers yes; the only
// settings page known is macOS's, so opening one always answers which page is missing.
#include "app/command_table.hpp"
#include "commands/families.hpp"

namespace pm::commands {

void register_permissions_commands(app::CommandTable& table) {
  for (const char* name : {"check_accessibility_permission", "check_network_capture_permission",
                           "request_accessibility_permission"})
    table.constant(name, true);
  for (const char* name : {"check_screen_recording_permission", "request_screen_recording_permission",
                           "request_network_capture_permission"})
    table.async_constant(name, true);
  table.async("open_permission_settings", [](app::Call& c) -> Result<void> {
    const auto permission = c.arg<std::string>("permission");
    if (permission == "screenRecording")
      return fail("Réglages de macOS absents de ce système : "
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
    return fail("Autorisation sans page de réglages : " + permission);
  });
}

}  // namespace pm::commands
