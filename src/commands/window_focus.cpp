// The main window's commands: its return to the front, and the input commands that have no
// effect on this platform (their arguments are read, checked and released).
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <thread>

#include "app/command_table.hpp"
#include "app/window_placement.hpp"
#include "commands/families.hpp"
#include "core/runtime/runtime.hpp"
#include "shell/test_hooks.hpp"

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
  // answer (null) follows the hand-over of the window steps. The delay is a timer of the run
  // time: no worker waits through it.
  // Non-release builds: a synchronous command that holds its thread for `millis` (end-to-end
  // tests of the front ends' threading).
  if (shell::test_hooks_enabled()) {
    table.sync("dev_hold_sync", [](app::Call& c) {
      const auto millis = c.arg<std::uint64_t>("millis");
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(millis, 60'000)));
    });
  }
  table.async("revenir_au_premier_plan", [](app::Call& c) {
    const auto millis = c.arg<std::optional<std::uint64_t>>("millis");
    const std::weak_ptr<shell::App> app = c.app();
    auto focus = [app] {
      if (auto a = app.lock()) app::focus_main_window(*a);
    };
    if (!millis || *millis == 0) {
      focus();
      return app::success_answer(nullptr);
    }
    // Capped far beyond any run of the application, so the deadline arithmetic stays in range.
    const auto delay = std::chrono::milliseconds(std::min<std::uint64_t>(*millis, std::uint64_t{1} << 50));
    runtime::runtime().spawn_after(delay, [focus, responder = c.defer_answer()] {
      try {
        focus();
      } catch (...) {
        // Window steps report their own problems; the command still answers.
      }
      responder.respond(app::success_answer(nullptr));
    });
    return shell::Answer::deferred();
  });
}

}  // namespace pm::commands
