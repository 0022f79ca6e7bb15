// The game-process watcher on this machine's /proc: a "Dofus.exe" symlink to sleep plays the game.
#include "dofus/process_watcher.hpp"

#include <gtest/gtest.h>

#include "../bot/helper_test_support.hpp"
#include "core/log/log.hpp"
#include "dofus/game_process.hpp"
#include "support/temp_dir.hpp"
#include "support/game_process_lock.hpp"

namespace pm::dofus {
namespace {

using namespace std::chrono_literals;
using bot::testing::eventually;
using bot::testing::RecordingApp;

// The name check is exact: another case or one trailing space makes it fail. last_path_part has to
// split on both separators, since a Wine process reports a Windows path even on this machine.
TEST(GameProcess, ImageNames) {
  EXPECT_TRUE(is_game_executable_name("Dofus.exe"));
  EXPECT_FALSE(is_game_executable_name("dofus.exe"));
  EXPECT_FALSE(is_game_executable_name("Dofus.exe "));
  EXPECT_EQ(last_path_part("C:\\Games\\Dofus\\Dofus.exe"), "Dofus.exe");
  EXPECT_EQ(last_path_part("/opt/x/Dofus.exe"), "Dofus.exe");
  // The process name here is Wine's loader, so only the first argument, cut down to its last part,
  // shows that this is the game.
  platform::ProcessInfo wine{1, 0, 0, "wine64-preloader", {"Z:\\home\\me\\Dofus\\Dofus.exe"}, ::getuid()};
  EXPECT_TRUE(is_dofus_process(wine));
  EXPECT_EQ(process_image_name(wine), "Dofus.exe");
  platform::ProcessInfo other_user = wine;
  // Everything but the uid equals the accepted process, so the owner alone must turn the answer to
  // false.
  other_user.uid = ::getuid() + 1;
  EXPECT_FALSE(is_dofus_process(other_user));
  platform::ProcessInfo native{2, 0, 0, "clash-verge", {"/usr/bin/clash-verge"}, ::getuid()};
  EXPECT_FALSE(is_dofus_process(native));
  EXPECT_EQ(process_image_name(native), "clash-verge");
}

TEST(GameProcessWatcher, SeesTheGameStartAndEnd) {
  // Declared first and so released last, after the recorder and the folder: the watcher reads the
  // machine's real process table, where a fake game of another test would count too.
  test::GameProcessLock no_other_game;
  test::TempDir dir;
  const auto game = dir.path() / "Dofus.exe";
  std::filesystem::create_symlink("/bin/sleep", game);
  log::Capture logs;
  RecordingApp events;
  events.app->states().manage(std::make_shared<bot::ProxyRouteState>());
  GameWatchOptions o;
  o.timings.game_process_poll = 50ms;
  ASSERT_TRUE(start_game_process_watcher(events.app, o));
  // The watcher must have settled on NotRunning before the child starts. A game found at the first
  // look would be the initial state, not a transition.
  ASSERT_TRUE(eventually([&] { return events.count("proxy:routes") == 1; }));
  EXPECT_EQ(json::to_compact(events.payloads("proxy:routes")[0]),
            R"({"launcher":{"route":"closed","tool":null},"game":{"route":"closed","tool":null}})");
  EXPECT_TRUE(logs.contains("🔄 Watcher process Dofus démarré (état initial : NotRunning)"));

  proc::Command cmd(game.string());
  cmd.arg("30").std_in(proc::Stdio::Null);
  auto child = proc::spawn(cmd);
  ASSERT_TRUE(eventually([&] { return events.count("dofus:launched") == 1; }));
  child.kill_group();
  // Reaps the killed child. Until then it stays in /proc as a zombie.
  child.wait();
  ASSERT_TRUE(eventually([&] { return events.count("dofus:closed") == 1; }));
  EXPECT_TRUE(logs.contains("🔄 Transition Dofus détectée : NotRunning → Running (dofus:launched)"));
  EXPECT_TRUE(logs.contains("🔄 Transition Dofus détectée : Running → NotRunning (dofus:closed)"));
  std::vector<std::string> order;
  // rfind from position 0 matches only at the start of the name, so this keeps the dofus events
  // and drops proxy:routes.
  for (auto& e : events.all())
    if (e.name.rfind("dofus:", 0) == 0) order.push_back(e.name);
  EXPECT_EQ(order, (std::vector<std::string>{"dofus:launched", "dofus:closed"}));
  EXPECT_TRUE(events.payloads("dofus:launched")[0].is_null());
}

}  // namespace
}  // namespace pm::dofus
