#pragma once
// The main window at launch (sized to its monitor, kept inside the work area but never below its
// minimum, centred, then shown) and its return to the front later on.
#include <string>

#include "shell/app.hpp"
#include "shell/plugins/host.hpp"

namespace pm::app {

inline constexpr std::string_view kMainWindow = "main";

// Where the window goes, in physical pixels.
struct Placement {
  shell::PhysicalSize outer;       // OW × OH
  shell::PhysicalPosition position;  // of the outer top-left corner
  shell::PhysicalSize inner;       // (OW − dx) × (OH − dy), the size to set
};

// The configured size scaled by the monitor, capped by its work area, raised to the minimum,
// centred (a window larger than the work area is aligned with its left or top edge).
Placement compute_placement(const shell::WindowConfig& config, const shell::Monitor& monitor,
                            shell::PhysicalSize inner, shell::PhysicalSize outer);

// "📐 Fenêtre posée : 1920×1080 en (312, 136) — surface utile 2560×1392 en (0, 0), échelle 1"
std::string placement_message(const Placement& placement, const shell::Monitor& monitor);

// Places and shows the window "main" of `windows`, once per application (later calls do
// nothing); never fails, each failure is logged and the window is still shown.
void place_main_window(shell::App& app, const std::vector<shell::WindowConfig>& windows);
// The same with the windows of the application's managed configuration (AppContext).
void place_main_window(shell::App& app);

// Hands the main window's return to the front to the main thread and returns at once.
void focus_main_window(shell::App& app);

// On the main thread: show, restore, focus; when the window still has no focus, ask for the
// user's attention (critical). Every step's error is ignored.
void raise_main_window(shell::Window& window);

}  // namespace pm::app
