// First placement of the main window and its return to the front, against a window kept in
// memory.
#include "app/window_placement.hpp"

#include <gtest/gtest.h>

#include "core/log/log.hpp"
#include "shell/plugins/host.hpp"

namespace pm::app {
namespace {

using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;

Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
  Monitor m;
  m.work_position = {x, y};
  m.work_size = {w, h};
  m.position = {x, y};
  m.size = {w, h};
  m.scale_factor = scale;
  return m;
}

TEST(ComputePlacement, SizesCapsRaisesAndCentresLikeTheExamples) {
  struct Case {
    const char* name;
    Monitor monitor;
    std::uint32_t dx, dy;
    PhysicalSize outer;
    PhysicalPosition position;
    PhysicalSize inner;
  };
  const Case cases[] = {
      {"large screen", monitor(0, 0, 2560, 1392, 1), 16, 39, {1936, 1119}, {312, 136}, {1920, 1080}},
      {"scaled and capped", monitor(0, 0, 1920, 1032, 1.25), 20, 49, {1920, 1032}, {0, 0}, {1900, 983}},
      {"minimum wins", monitor(0, 0, 1280, 680, 1), 16, 39, {1280, 739}, {0, 0}, {1264, 700}},
      {"left of primary", monitor(-1920, 0, 1920, 1040, 1), 16, 39, {1920, 1040}, {-1920, 0}, {1904, 1001}},
      {"frameless", monitor(0, 0, 2560, 1440, 1), 0, 0, {1920, 1080}, {320, 180}, {1920, 1080}},
  };
  const shell::WindowConfig config;  // 1920×1080, minimum 1024×700
  for (const auto& c : cases) {
    // The window's current sizes only matter through their difference (the frame).
    const PhysicalSize inner{800, 600};
    const PhysicalSize outer{800 + c.dx, 600 + c.dy};
    const Placement p = compute_placement(config, c.monitor, inner, outer);
    EXPECT_EQ(p.outer, c.outer) << c.name;
    EXPECT_EQ(p.position, c.position) << c.name;
    EXPECT_EQ(p.inner, c.inner) << c.name;
  }
}

TEST(ComputePlacement, FrameThatWouldBeNegativeCountsAsZero) {
  const shell::WindowConfig config;
  const auto p = compute_placement(config, monitor(0, 0, 2560, 1440, 1), {900, 700}, {800, 600});
  EXPECT_EQ(p.inner, (PhysicalSize{1920, 1080}));
}

TEST(PlacementMessage, WritesTheScaleInItsShortestForm) {
  const shell::WindowConfig config;
  const auto m1 = monitor(0, 0, 2560, 1392, 1);
  EXPECT_EQ(placement_message(compute_placement(config, m1, {800, 600}, {816, 639}), m1),
            "📐 Fenêtre posée : 1920×1080 en (312, 136) — surface utile 2560×1392 en (0, 0), échelle 1");
  const auto m2 = monitor(0, 0, 1920, 1032, 1.25);
  EXPECT_EQ(placement_message(compute_placement(config, m2, {800, 600}, {820, 649}), m2),
            "📐 Fenêtre posée : 1900×983 en (0, 0) — surface utile 1920×1032 en (0, 0), échelle 1.25");
}

struct Desk {
  std::shared_ptr<shell::App> app = std::make_shared<shell::App>();
  std::shared_ptr<shell::QueueHost> host = std::make_shared<shell::QueueHost>();
  Desk() { app->states().manage<shell::Host>(host); }
};

TEST(PlaceMainWindow, PlacesAndShowsTheHiddenWindowOnItsMonitor) {
  Desk desk;
  auto window = desk.host->add_window({});
  window->set_frame(16, 39);
  window->set_monitors(monitor(0, 0, 2560, 1392, 1), std::nullopt);
  log::Capture capture;
  place_main_window(*desk.app, {shell::WindowConfig{}});
  EXPECT_EQ(window->inner_size().value(), (PhysicalSize{1920, 1080}));
  EXPECT_EQ(window->outer_position().value(), (PhysicalPosition{312, 136}));
  EXPECT_TRUE(window->flag("is_visible").value());
  EXPECT_TRUE(capture.contains(
      "📐 Fenêtre posée : 1920×1080 en (312, 136) — surface utile 2560×1392 en (0, 0), échelle 1"));
}

TEST(PlaceMainWindow, EachMissingPieceIsLoggedAndTheWindowStillShows) {
  struct Case {
    const char* name;
    bool config;
    std::optional<Monitor> current, primary;
    const char* warning;
  };
  const Case cases[] = {
      {"no configuration", false, monitor(0, 0, 1920, 1080, 1), std::nullopt,
       "⚠️ Fenêtre laissée à sa position de départ : configuration de la fenêtre principale absente"},
      {"no monitor", true, std::nullopt, std::nullopt,
       "⚠️ Fenêtre laissée à sa position de départ : aucun écran détecté"},
  };
  for (const auto& c : cases) {
    Desk desk;
    auto window = desk.host->add_window({});
    window->set_monitors(c.current, c.primary);
    log::Capture capture;
    place_main_window(*desk.app, c.config ? std::vector<shell::WindowConfig>{{}} : std::vector<shell::WindowConfig>{});
    EXPECT_EQ(capture.messages(log::Level::Warn), std::vector<std::string>{c.warning}) << c.name;
    EXPECT_TRUE(window->flag("is_visible").value()) << c.name;
  }
}

TEST(PlaceMainWindow, UsesThePrimaryMonitorWhenTheWindowHasNone) {
  Desk desk;
  auto window = desk.host->add_window({});
  window->set_monitors(std::nullopt, monitor(-1920, 0, 1920, 1040, 1));
  place_main_window(*desk.app, {shell::WindowConfig{}});
  EXPECT_EQ(window->outer_position().value(), (PhysicalPosition{-1920, 0}));
}

TEST(PlaceMainWindow, WithoutAMainWindowNothingIsShownAndItRunsOnce) {
  Desk desk;
  log::Capture capture;
  place_main_window(*desk.app, {shell::WindowConfig{}});
  EXPECT_TRUE(capture.contains("⚠️ Fenêtre principale introuvable au lancement"));

  // A second call of the same application changes nothing.
  auto window = desk.host->add_window({});
  place_main_window(*desk.app, {shell::WindowConfig{}});
  EXPECT_FALSE(window->flag("is_visible").value());
}

TEST(FocusMainWindow, RestoresAndFocusesOnTheMainThread) {
  Desk desk;
  auto window = desk.host->add_window({});
  window->set_minimized(true);
  focus_main_window(*desk.app);
  EXPECT_TRUE(window->flag("is_minimized").value());  // handed over, not done yet
  desk.host->drain();
  EXPECT_FALSE(window->flag("is_minimized").value());
  EXPECT_TRUE(window->flag("is_visible").value());
  EXPECT_TRUE(window->flag("is_focused").value());
  EXPECT_FALSE(window->attention().has_value());
}

TEST(FocusMainWindow, MissingWindowIsOnlyLogged) {
  Desk desk;
  log::Capture capture;
  focus_main_window(*desk.app);
  const auto warnings = capture.messages(log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "⚠️ Retour au premier plan impossible : fenêtre principale introuvable");
  EXPECT_EQ(capture.records()[0].target, "app_lib::commands::window_focus");
}

// A window that never gets the focus (another application keeps it) asks for attention.
class StubbornWindow : public shell::Window {
 public:
  explicit StubbornWindow(std::shared_ptr<shell::MemoryWindow> inner) : inner_(std::move(inner)) {}
  const std::string& label() const override { return inner_->label(); }
  Result<void> show() override { return inner_->show(); }
  Result<void> hide() override { return inner_->hide(); }
  Result<void> set_focus() override { return Failure{"refused by the window manager"}; }
  Result<void> unminimize() override { return inner_->unminimize(); }
  Result<void> request_user_attention(std::optional<shell::Attention> k) override { return inner_->request_user_attention(k); }
  Result<void> start_dragging() override { return {}; }
  Result<void> toggle_maximize() override { return {}; }
  Result<void> destroy() override { return {}; }
  Result<std::string> title() override { return inner_->title(); }
  Result<void> set_title(const std::string& t) override { return inner_->set_title(t); }
  Result<double> scale_factor() override { return 1.0; }
  Result<PhysicalSize> inner_size() override { return inner_->inner_size(); }
  Result<PhysicalSize> outer_size() override { return inner_->outer_size(); }
  Result<PhysicalPosition> inner_position() override { return inner_->inner_position(); }
  Result<PhysicalPosition> outer_position() override { return inner_->outer_position(); }
  Result<void> set_inner_size(PhysicalSize s) override { return inner_->set_inner_size(s); }
  Result<void> set_outer_position(PhysicalPosition p) override { return inner_->set_outer_position(p); }
  Result<std::optional<Monitor>> current_monitor() override { return std::optional<Monitor>{}; }
  Result<std::optional<Monitor>> primary_monitor() override { return std::optional<Monitor>{}; }
  Result<std::vector<Monitor>> available_monitors() override { return std::vector<Monitor>{}; }
  Result<PhysicalPosition> cursor_position() override { return PhysicalPosition{}; }
  Result<bool> flag(std::string_view name) override { return inner_->flag(name); }

 private:
  std::shared_ptr<shell::MemoryWindow> inner_;
};

TEST(RaiseMainWindow, AsksForCriticalAttentionWhenTheFocusIsRefused) {
  auto memory = std::make_shared<shell::MemoryWindow>(shell::WindowConfig{});
  memory->set_minimized(true);
  StubbornWindow window(memory);
  raise_main_window(window);
  EXPECT_TRUE(memory->flag("is_visible").value());
  EXPECT_FALSE(memory->flag("is_minimized").value());
  EXPECT_EQ(memory->attention(), shell::Attention::Critical);
}

}  // namespace
}  // namespace pm::app
