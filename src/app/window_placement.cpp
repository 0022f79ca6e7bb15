/*
 * Computes where the main window goes on its monitor, applies that through the window host and
 * shows the window, and later brings it back to the front. The arithmetic is kept apart from the
 * window calls: sizes are read from the host, passed through compute_placement, then set as inner
 * size and outer position. A marker in the application's states makes the launch placement a
 * one-time step.
 */
#include "app/window_placement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/builder.hpp"
#include "core/log/log.hpp"

namespace pm::app {
namespace {

constexpr std::string_view kPlacementTarget = "app_lib::fenetre_initiale";
constexpr std::string_view kFocusTarget = "app_lib::commands::window_focus";

// Rounded half away from zero, clamped to 0 … 4294967295.
std::int64_t scaled(std::optional<double> logical, double scale) {
  if (!logical) return 0;
  const double v = std::round(*logical * scale);
  // Written as a negation so that NaN also gives 0; the upper bound is tested before the cast
  // because converting an out-of-range double is undefined.
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 4294967295LL : static_cast<std::int64_t>(v);
}

std::uint32_t u32(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 4294967295LL)); }
std::int32_t i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Example: 1280×720 at scale 1.5 gives 1920×1080. With a frame of 16×39 the outer size is
// 1936×1119, and in a 2560×1392 work area at (0, 0) the corner lands at (312, 136).
Placement compute_placement(const shell::WindowConfig& config, const shell::Monitor& monitor,
                            shell::PhysicalSize inner, shell::PhysicalSize outer) {
  const double s = monitor.scale_factor;
  const std::int64_t w = scaled(config.width, s), h = scaled(config.height, s);
  const std::int64_t mw = scaled(config.min_width, s), mh = scaled(config.min_height, s);
  const std::int64_t dx = std::max<std::int64_t>(std::int64_t(outer.width) - inner.width, 0);
  const std::int64_t dy = std::max<std::int64_t>(std::int64_t(outer.height) - inner.height, 0);
  const std::int64_t aw = monitor.work_size.width, ah = monitor.work_size.height;
  // The minimum is applied last, so it wins over the work area: minimum 1200, frame 16 and work
  // width 1000 give 1216, and the offset below is then 0 instead of negative.
  const std::int64_t ow = std::min<std::int64_t>(std::max(mw + dx, std::min(w + dx, aw)), 4294967295LL);
  const std::int64_t oh = std::min<std::int64_t>(std::max(mh + dy, std::min(h + dy, ah)), 4294967295LL);
  const std::int64_t x = monitor.work_position.x + std::max<std::int64_t>(aw - ow, 0) / 2;
  const std::int64_t y = monitor.work_position.y + std::max<std::int64_t>(ah - oh, 0) / 2;
  return Placement{{u32(ow), u32(oh)}, {i32(x), i32(y)}, {u32(ow - dx), u32(oh - dy)}};
}

std::string placement_message(const Placement& p, const shell::Monitor& m) {
  return fmt::format("📐 Fenêtre posée : {}×{} en ({}, {}) — surface utile {}×{} en ({}, {}), échelle {}",
                     p.inner.width, p.inner.height, p.position.x, p.position.y, m.work_size.width,
                     m.work_size.height, m.work_position.x, m.work_position.y, m.scale_factor);
}

namespace {
struct MainWindowPlaced {};
}  // namespace

void place_main_window(shell::App& app, const std::vector<shell::WindowConfig>& windows) {
  if (app.states().try_get<MainWindowPlaced>()) return;
  // Marked before the window is looked up, so a first call that finds no window is not retried by
  // a later one.
  app.states().emplace<MainWindowPlaced>();
  auto host = shell::host_of(app);
  auto window = host ? host->window(kMainWindow) : nullptr;
  if (!window) {
    log::warn(kPlacementTarget, "⚠️ Fenêtre principale introuvable au lancement");
    return;
  }
  // Gives the text of the first failure, or none once size and position are both set; returning
  // early skips only the placement, never the show below.
  auto reason = [&]() -> std::optional<std::string> {
    const auto config = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.label == kMainWindow; });
    if (config == windows.end()) return "configuration de la fenêtre principale absente";
    auto current = window->current_monitor();
    if (!current.ok()) return current.error();
    std::optional<shell::Monitor> monitor = current.value();
    // The window may be on no monitor at this point; the primary one then stands in.
    if (!monitor) {
      auto primary = window->primary_monitor();
      if (!primary.ok()) return primary.error();
      monitor = primary.value();
    }
    if (!monitor) return "aucun écran détecté";
    auto inner = window->inner_size();
    if (!inner.ok()) return inner.error();
    auto outer = window->outer_size();
    if (!outer.ok()) return outer.error();
    const Placement p = compute_placement(*config, *monitor, inner.value(), outer.value());
    if (auto r = window->set_inner_size(p.inner); !r.ok()) return r.error();
    if (auto r = window->set_outer_position(p.position); !r.ok()) return r.error();
    log::info(kPlacementTarget, "{}", placement_message(p, *monitor));
    return std::nullopt;
  }();
  if (reason) log::warn(kPlacementTarget, "⚠️ Fenêtre laissée à sa position de départ : {}", *reason);
  if (auto shown = window->show(); !shown.ok())
    log::error(kPlacementTarget, "❌ Affichage de la fenêtre principale impossible : {}", shown.error());
}

void place_main_window(shell::App& app) {
  auto context = app.states().try_get<AppContext>();
  // Without a context the empty list ends in the "configuration absente" warning, and the window
  // is still shown.
  place_main_window(app, context ? context->windows : std::vector<shell::WindowConfig>{});
}

void focus_main_window(shell::App& app) {
  auto host = shell::host_of(app);
  auto window = host ? host->window(kMainWindow) : nullptr;
  if (!window) {
    log::warn(kFocusTarget, "⚠️ Retour au premier plan impossible : fenêtre principale introuvable");
    return;
  }
  (void)host->run_on_main([window] { raise_main_window(*window); });
}

void raise_main_window(shell::Window& window) {
  (void)window.show();
  (void)window.unminimize();
  (void)window.set_focus();
  // A failed query counts as not focused, so attention is requested in that case too.
  auto focused = window.flag("is_focused");
  if (focused.ok() && focused.value()) return;
  (void)window.request_user_attention(shell::Attention::Critical);
}

}  // namespace pm::app
