// Permission checks: nothing to grant on this platform, so every check answers yes.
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
}

}  // namespace pm::commands
