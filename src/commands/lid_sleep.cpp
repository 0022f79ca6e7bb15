// Lid-close handling permissions.
#include "app/command_table.hpp"
#include "commands/families.hpp"

namespace pm::commands {

void register_lid_sleep_commands(app::CommandTable& table) {
  table.constant("check_lid_sleep_permission", true);
  table.constant("lid_sleep_permission_applicable", false);
}

}  // namespace pm::commands
