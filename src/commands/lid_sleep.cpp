// Lid-close handling permissions: none is needed here, the operations keep their behaviour.
#include <mutex>

#include "app/command_table.hpp"
#include "app/managed_states.hpp"
#include "commands/families.hpp"
#include "system/keep_awake.hpp"

namespace pm::commands {
namespace {

std::mutex& permission_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void register_lid_sleep_commands(app::CommandTable& table) {
  table.constant("check_lid_sleep_permission", true);
  table.constant("lid_sleep_permission_applicable", false);
  table.async("request_lid_sleep_permission", [](app::Call& c) {
    (void)c.state<app::KeepAwakeState>("state");
    std::lock_guard lock(permission_mutex());
    return json::Value(true);
  });
  table.async("revoke_lid_sleep_permission", [](app::Call& c) {
    auto state = c.state<app::KeepAwakeState>("state");
    std::lock_guard lock(permission_mutex());
    if (system::set_lid_override(*state, false)) system::forget_lid_marker(*state);
    return json::Value(true);
  });
}

}  // namespace pm::commands
