#pragma once
// Top-level windows and monitors of the X display ($DISPLAY): windows topmost first
// (_NET_CLIENT_LIST_STACKING when a window manager keeps it, else the root's children), with
// their viewability, rectangle on the root and _NET_WM_PID; monitors from RandR 1.5. Without a
// display there is no window and no monitor.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm::platform {

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct TopWindow {
  unsigned long id = 0;
  std::optional<std::uint32_t> pid;
  bool viewable = false;
  std::optional<ScreenRect> rect;  // none when it cannot be read
};

struct MonitorInfo {
  std::string name;
  ScreenRect rect;
  bool primary = false;
};

struct DisplaySnapshot {
  std::vector<TopWindow> windows;  // topmost first
  std::vector<MonitorInfo> monitors;
};

// One connection to the display for the whole look; empty without a display.
DisplaySnapshot x11_display_snapshot();

// Titles of a process's top-level windows: each child of the root whose _NET_WM_PID is the pid,
// its _NET_WM_NAME, else WM_NAME, read raw. Nothing without a display.
std::vector<std::string> x11_window_titles(std::uint32_t pid);

}  // namespace pm::platform
