// Giving the game window back only when it is still the game's and still on top.
#include "bot/game_window.hpp"

#include <gtest/gtest.h>

#include "core/log/log.hpp"

namespace pm::bot {
namespace {

// Checks when a topmost window is lowered, using a fake window system that records the attempts,
// and then what the logging wrapper reports. The outcome holds true for lowered, false for left
// alone, or the error text when lowering failed.
TEST(GameWindowRelease, TouchesOnlyTheGamesTopmostWindow) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> expected_pid;
    std::string image;
    bool topmost;
    std::optional<std::string> lower_error;
    ReleaseOutcome outcome;
  };
  // A known pid decides alone, so the image "other" is accepted with pid 10 and "Dofus.exe" is
  // refused with pid 11. Without a pid the whole image name must match, ignoring case, which is
  // why the .bak name fails.
  const Case cases[] = {
      {"expected pid matches", 10, "other", true, std::nullopt, true},
      {"expected pid differs", 11, "Dofus.exe", true, std::nullopt, false},
      {"no pid, Dofus.exe", std::nullopt, "Dofus.exe", true, std::nullopt, true},
      {"no pid, DOFUS.EXE", std::nullopt, "DOFUS.EXE", true, std::nullopt, true},
      {"no pid, Dofus.exe.bak", std::nullopt, "Dofus.exe.bak", true, std::nullopt, false},
      {"no longer topmost", 10, "Dofus.exe", false, std::nullopt, false},
      {"lowering fails", 10, "Dofus.exe", true, std::string("denied"), std::string("denied")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindowSystem windows;
    windows.windows[5] = {10, c.topmost, c.lower_error};
    windows.images[10] = c.image;
    EXPECT_EQ(release_topmost_game_window(windows, 5, c.expected_pid, 99), c.outcome);
    const bool lowered = !windows.lowered.empty();
    // A failed attempt is recorded too, so false is the one outcome that means the window was not
    // touched.
    EXPECT_EQ(lowered, c.outcome != ReleaseOutcome(false));
    if (lowered) {
      EXPECT_EQ(windows.lowered[0].second, 99);
    }
  }
  // A window that no longer exists gives false, not an error.
  FakeWindowSystem none;
  EXPECT_EQ(release_topmost_game_window(none, 5, std::nullopt, std::nullopt), ReleaseOutcome(false));
}

TEST(GameWindowRelease, EveryOutcomeIsLogged) {
  log::Capture logs;
  FakeWindowSystem windows;
  windows.windows[1] = {10, true, std::nullopt};
  windows.windows[2] = {10, true, std::string("refused")};
  // Windows 1 and 2 give one info line and one warning. Window 3 is unknown to the fake and must
  // add neither, which the exact list comparisons below would reveal.
  give_back_game_window(windows, 1, 10, std::nullopt);
  give_back_game_window(windows, 2, 10, std::nullopt);
  give_back_game_window(windows, 3, 10, std::nullopt);
  EXPECT_EQ(logs.messages(log::Level::Info),
            (std::vector<std::string>{"🔄 Jeu : la fenêtre de Dofus que le bot tenait au premier plan est rendue à l'ordre ordinaire"}));
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{"⚠️ Jeu : fenêtre de Dofus non rendue à l'ordre ordinaire : refused"}));
  // This call goes to the real window system of the platform, which must answer false here and not
  // an error text.
  EXPECT_EQ(release_topmost_game_window(system_windows(), 1, std::nullopt, std::nullopt), ReleaseOutcome(false));
}

}  // namespace
}  // namespace pm::bot
