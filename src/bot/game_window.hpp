#pragma once
// Giving the game window back to the ordinary window order when the bot held it on top. The
// window system is an interface: on Linux without an X display there are no windows; tests use
// a scripted fake.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pm::bot {

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual bool is_window(std::int64_t hwnd) const = 0;
  virtual std::uint32_t window_pid(std::int64_t hwnd) const = 0;  // 0: unknown
  virtual bool is_topmost(std::int64_t hwnd) const = 0;
  // Leaves the always-on-top band, behind `insert_after` when given; an error text on failure.
  virtual std::optional<std::string> lower(std::int64_t hwnd, std::optional<std::int64_t> insert_after) = 0;
  // File name of the process's executable; none when it cannot be read.
  virtual std::optional<std::string> process_image_name(std::uint32_t pid) const = 0;
  // Titles of the process's top-level windows (none without a display).
  virtual std::vector<std::string> window_titles(std::uint32_t pid) const { (void)pid; return {}; }
};

// The window system of this machine (none without an X display).
WindowSystem& system_windows();

// A scripted window table; `lower` calls are recorded.
class FakeWindowSystem final : public WindowSystem {
 public:
  struct Window {
    std::uint32_t pid = 0;
    bool topmost = false;
    std::optional<std::string> lower_error;
  };
  std::map<std::int64_t, Window> windows;
  std::map<std::uint32_t, std::string> images;
  std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> lowered;

  bool is_window(std::int64_t hwnd) const override { return windows.count(hwnd) != 0; }
  std::uint32_t window_pid(std::int64_t hwnd) const override;
  bool is_topmost(std::int64_t hwnd) const override;
  std::optional<std::string> lower(std::int64_t hwnd, std::optional<std::int64_t> insert_after) override;
  std::optional<std::string> process_image_name(std::uint32_t pid) const override;
  std::map<std::uint32_t, std::vector<std::string>> titles;
  std::vector<std::string> window_titles(std::uint32_t pid) const override {
    auto it = titles.find(pid);
    return it == titles.end() ? std::vector<std::string>{} : it->second;
  }
};

// Released (true), nothing to do (false), or an error text.
using ReleaseOutcome = std::variant<bool, std::string>;

// Only a window that still belongs to the expected process (or, without one, to a Dofus
// executable) and is still topmost is touched.
ReleaseOutcome release_topmost_game_window(WindowSystem& windows, std::int64_t hwnd,
                                           std::optional<std::uint32_t> expected_pid,
                                           std::optional<std::int64_t> insert_after);

// release_topmost_game_window with every outcome logged; never fails.
void give_back_game_window(WindowSystem& windows, std::int64_t hwnd, std::optional<std::uint32_t> expected_pid,
                           std::optional<std::int64_t> insert_after);

}  // namespace pm::bot
