// Input commands of the main window that have no effect on this platform: their arguments are
// read (and checked) and released.
#include "app/command_table.hpp"
#include "commands/families.hpp"

namespace pm::commands {

void register_window_focus_commands(app::CommandTable& table) {
  table.inline_command("keep_cursor_visible", [](app::Call& c) {
    (void)c.app();
    (void)c.arg<std::optional<std::string>>("shape");
  });
  table.inline_command("set_space_repeat_guard", [](app::Call& c) {
    (void)c.app();
    (void)c.arg<bool>("enabled");
  });
}

}  // namespace pm::commands
