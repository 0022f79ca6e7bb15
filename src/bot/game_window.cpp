/*
 * Takes a game window out of the always-on-top band after checking that it is still the right one.
 * give_back_game_window calls release_topmost_game_window and turns its three-way outcome into a
 * log line or silence. Both work through the WindowSystem interface, served by the process-wide
 * NoWindows object or by a table held in FakeWindowSystem.
 */
#include "bot/game_window.hpp"

#include <cctype>

#include "core/log/log.hpp"
#include "dofus/game_process.hpp"
#include "platform/x11_windows.hpp"

namespace pm::bot {

namespace {

constexpr std::string_view kTarget = "app_lib::bot::game_window";

// Without an X display (and until a window-system back end is wired in) there is no window.
class NoWindows final : public WindowSystem {
 public:
  // Answering false here ends release_topmost_game_window at its first test, so through this class
  // it reports nothing to do.
  bool is_window(std::int64_t) const override { return false; }
  std::uint32_t window_pid(std::int64_t) const override { return 0; }
  bool is_topmost(std::int64_t) const override { return false; }
  std::optional<std::string> lower(std::int64_t, std::optional<std::int64_t>) override { return std::nullopt; }
  std::optional<std::string> process_image_name(std::uint32_t) const override { return std::nullopt; }
  std::vector<std::string> window_titles(std::uint32_t pid) const override { return platform::x11_window_titles(pid); }
};

}  // namespace

WindowSystem& system_windows() {
  // Built on the first call and shared by reference afterwards; it has no fields, so callers on
  // several threads have nothing to race on.
  static NoWindows none;
  return none;
}

std::uint32_t FakeWindowSystem::window_pid(std::int64_t hwnd) const {
  auto it = windows.find(hwnd);
  return it == windows.end() ? 0 : it->second.pid;
}

bool FakeWindowSystem::is_topmost(std::int64_t hwnd) const {
  auto it = windows.find(hwnd);
  return it != windows.end() && it->second.topmost;
}

std::optional<std::string> FakeWindowSystem::lower(std::int64_t hwnd, std::optional<std::int64_t> insert_after) {
  // Recorded before the lookup, so calls for unknown windows and calls that fail show up in the
  // list too.
  lowered.emplace_back(hwnd, insert_after);
  auto it = windows.find(hwnd);
  // An empty result means no error, so lowering an unknown handle counts as success.
  if (it == windows.end()) return std::nullopt;
  if (it->second.lower_error) return it->second.lower_error;
  it->second.topmost = false;
  return std::nullopt;
}

std::optional<std::string> FakeWindowSystem::process_image_name(std::uint32_t pid) const {
  auto it = images.find(pid);
  if (it == images.end()) return std::nullopt;
  return it->second;
}

ReleaseOutcome release_topmost_game_window(WindowSystem& windows, std::int64_t hwnd,
                                           std::optional<std::uint32_t> expected_pid,
                                           std::optional<std::int64_t> insert_after) {
  if (!windows.is_window(hwnd)) return false;
  // A window handle can be reused by another process, so the owner is asked afresh; 0 means it is
  // unknown and the window is left alone.
  const std::uint32_t owner = windows.window_pid(hwnd);
  if (owner == 0) return false;
  // With an expected pid the executable name is not consulted. Without one, an unreadable name is
  // treated like a foreign one.
  if (expected_pid) {
    if (*expected_pid != owner) return false;
  } else {
    auto image = windows.process_image_name(owner);
    if (!image || !dofus::is_dofus_image_name(*image)) return false;
  }
  // A window already in the ordinary order is not lowered, which would needlessly change its place
  // among the others.
  if (!windows.is_topmost(hwnd)) return false;
  if (auto error = windows.lower(hwnd, insert_after)) return *error;
  return true;
}

void give_back_game_window(WindowSystem& windows, std::int64_t hwnd, std::optional<std::uint32_t> expected_pid,
                           std::optional<std::int64_t> insert_after) {
  try {
    auto outcome = release_topmost_game_window(windows, hwnd, expected_pid, insert_after);
    // The error text is tested first, so the std::get<bool> below is reached only when the variant
    // holds a bool and cannot throw.
    if (auto* error = std::get_if<std::string>(&outcome)) {
      log::warn(kTarget, "⚠️ Jeu : fenêtre de Dofus non rendue à l'ordre ordinaire : {}", *error);
    } else if (std::get<bool>(outcome)) {
      log::info(kTarget, "🔄 Jeu : la fenêtre de Dofus que le bot tenait au premier plan est rendue à l'ordre ordinaire");
    }
  } catch (...) {
    log::warn(kTarget, "⚠️ Jeu : fenêtre de Dofus non rendue à l'ordre ordinaire (erreur interne)");
  }
}

}  // namespace pm::bot
