// The session lock's query as a command; the watcher lives with it in system/session_lock.
#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "system/session_lock.hpp"

namespace pm::commands {

void register_session_lock_commands(app::CommandTable& table) {
  table.sync("is_session_locked", [](app::Call&) { return system::is_session_locked(); });
}

}  // namespace pm::commands
