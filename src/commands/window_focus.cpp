// The main window's commands: its return to the front, and the input commands that have no
// effect on this platform (their arguments are read, checked and released).
#include <chrono>
#include <cstdint>
#include <thread>

#include "app/command_table.hpp"
#include "app/window_placement.hpp"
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
  // {millis?}: after the delay (none or 0: at once) the main window comes to the front; the
  // answer (null) follows the hand-over of the window steps.
  table.async("revenir_au_premier_plan", [](app::Call& c) {
    const auto millis = c.arg<std::optional<std::uint64_t>>("millis");
    const auto& app = c.app();
    if (millis && *millis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(*millis));
    if (app) app::focus_main_window(*app);
  });
}

}  // namespace pm::commands
