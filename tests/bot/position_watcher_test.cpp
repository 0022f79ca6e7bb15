// The position watcher against the fake watcher, through the real child command, with scaled
// timings.
#include "bot/position_watcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "app/bot_host.hpp"
#include "helper_test_support.hpp"

namespace pm::bot {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::HelperRoot;
using testing::RecordingApp;

// The poll and wait values are short so that a test ends quickly. The 400 ms grace stays far above
// the 50 ms restart delay, so that a start after the grace can be told from a plain restart.
time::Timings watcher_timings() {
  time::Timings t;
  t.position_watcher_poll = 20ms;
  t.position_watcher_grace = 400ms;
  t.position_watcher_restart = 50ms;
  t.position_watcher_reap = 200ms;
  t.game_status_poll = 30ms;
  t.helper_kill_wait = 2000ms;
  return t;
}

// The fields run in the order state, character, class, game version, closed.
const GameStatus kInGame{"in_game", "Perso", "Iop", "3.0", false};

// Fixture that owns the helper folder, the recording app and the manager under test. A test calls
// make once before using the manager, which is null until then.
struct Watcher {
  HelperRoot root;
  RecordingApp events;
  std::shared_ptr<PositionWatcherManager> manager;

  // Writes the scenario before building the manager, so that the child finds it at launch. The
  // manager is also registered in the app's states, which lets code holding just the app handle
  // reach the same one.
  PositionWatcherManager& make(const json::Value& scenario, time::Timings t = watcher_timings()) {
    root.scenario(json::Value{{"position_watcher", scenario}});
    auto s = root.supervision(t);
    // A fixed user with no second identity value: the child's environment is later expected to
    // have PM_USER_ID and no PM_DEVICE_ID.
    s.identity = [](const runtime::AppCoreHandle&) { return HelperIdentity{"user-1", std::nullopt}; };
    manager = new_position_watcher_manager(std::move(s));
    events.app->states().manage(manager);
    return *manager;
  }
  int starts() const { return root.starts("position-watcher"); }
  // Positions and losses share the event name bot:position, so the losses are picked out by
  // comparing the whole payload.
  std::size_t lost() const {
    std::size_t n = 0;
    for (auto& p : events.payloads("bot:position")) n += p == json::Value{{"lost", true}} ? 1 : 0;
    return n;
  }
  // The destructor body runs before the members are destroyed, so the manager shuts down while the
  // folder and the app still exist.
  ~Watcher() {
    if (manager) shutdown_position_watcher(*manager);
  }
};

TEST(PositionWatcher, RelaysReportsUnchangedAndStopsOnARun) {
  Watcher w;
  // The second line lacks the @@IPC@@ prefix, so its x of 9 must not show up among the positions.
  w.make(json::Value{{"lines", {R"(@@IPC@@{"type":"position","x":3,"y":-2})", R"({"type":"position","x":9})",
                                R"(@@IPC@@{"type":"game_route","route":[1,2]})", R"(@@IPC@@{"type":"other"})",
                                "@@IPC@@not json"}}});
  note_game_status(*w.manager, w.events.app, kInGame);
  // The route line comes after both position lines, so the list of positions is settled once its
  // event has arrived.
  ASSERT_TRUE(eventually([&] { return w.events.count("bot:game_route") == 1; }));
  EXPECT_EQ(w.events.payloads("bot:position"), (std::vector<json::Value>{json::Value{{"type", "position"}, {"x", 3}, {"y", -2}}}));
  EXPECT_EQ(w.events.payloads("bot:game_route")[0], (json::Value{{"type", "game_route"}, {"route", {1, 2}}}));
  const auto env = w.root.facts("position-watcher")[0]["env"];
  EXPECT_EQ(env["PM_PARENT_GUARDED"], "1");
  EXPECT_EQ(env["PM_USER_ID"], "user-1");
  EXPECT_FALSE(env.contains("PM_DEV_API_URL"));
  EXPECT_FALSE(env.contains("PM_DEVICE_ID"));
  EXPECT_EQ(w.root.facts("position-watcher")[0]["argv"].back(), "--position-watcher");

  // A run starts: "stop" and {"lost": true}.
  start_position_watcher(*w.manager, w.events.app, true);
  EXPECT_EQ(w.lost(), 1u);
  // The lost report is there when the call returns, but the child records its input in its own
  // time, hence the wait.
  ASSERT_TRUE(eventually([&] { return w.root.stdin_lines("position-watcher") == std::vector<std::string>{"stop"}; }));

  // The run ends: nothing before the grace mark, a new watcher at it.
  const auto ended = std::chrono::steady_clock::now();
  start_position_watcher(*w.manager, w.events.app, false);
  note_game_status(*w.manager, w.events.app, kInGame);  // a status change does not cut the grace short
  ASSERT_TRUE(eventually([&] { return w.starts() == 2; }));
  // The clock was read before the call, so the span covers the full grace. 390 leaves 10 ms of
  // slack under the 400 ms set above.
  EXPECT_GE(std::chrono::steady_clock::now() - ended, 390ms);
}

TEST(PositionWatcher, LinesOverTheBoundAreDropped) {
  Watcher w;
  // The padding alone is as long as the bound, so the prefix and the JSON around it push the line
  // over. It is otherwise a well-formed position, which leaves its length as the reason for the
  // drop.
  const std::string big = R"(@@IPC@@{"type":"position","pad":")" + std::string(kMaxWatcherLine, 'p') + R"("})";
  w.make(json::Value{{"lines", {big, R"(@@IPC@@{"type":"position","x":1})"}}});
  note_game_status(*w.manager, w.events.app, kInGame);
  ASSERT_TRUE(eventually([&] { return w.events.count("bot:position") == 1; }));
  EXPECT_EQ(w.events.payloads("bot:position")[0], (json::Value{{"type", "position"}, {"x", 1}}));
}

TEST(PositionWatcher, ThreeCrashesAreRestartedTheFourthStaysDown) {
  Watcher w;
  w.make(json::Value{{"exit", 1}});
  note_game_status(*w.manager, w.events.app, kInGame);
  // One first start plus three restarts make four runs, and each exit reports one loss.
  ASSERT_TRUE(eventually([&] { return w.lost() == 4; }));
  // Six restart delays of 50 ms: a fifth start would have shown by then.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(w.starts(), 4);
  EXPECT_EQ(w.lost(), 4u);
  // The restart command clears the count.
  restart_position_watcher(*w.manager, w.events.app);
  // The scenario still exits with 1, so further restarts may follow the fifth start before the
  // check reads the count.
  ASSERT_TRUE(eventually([&] { return w.starts() >= 5; }));
}

TEST(PositionWatcher, ACleanExitIsNotRestartedAndRestartOutOfGameStartsNothing) {
  Watcher w;
  w.make(json::Value{{"exit", 0}});
  note_game_status(*w.manager, w.events.app, kInGame);
  ASSERT_TRUE(eventually([&] { return w.lost() == 1; }));
  // The loss is reported for a clean exit too; four restart delays then pass to show that no start
  // follows it.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(w.starts(), 1);

  note_game_status(*w.manager, w.events.app, GameStatus{});  // offline
  restart_position_watcher(*w.manager, w.events.app);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(w.starts(), 1);
}

TEST(PositionWatcher, AWatcherIgnoringStopIsTerminatedAfterItsGrace) {
  Watcher w;
  w.make(json::Value{{"ignore_stop", true}});
  note_game_status(*w.manager, w.events.app, kInGame);
  ASSERT_TRUE(eventually([&] { return w.starts() == 1; }));
  const auto pid = w.root.facts("position-watcher")[0]["pid"].get<int>();
  stop_position_watcher(*w.manager, w.events.app);
  EXPECT_EQ(w.lost(), 1u);
  // Signal 0 delivers nothing and just asks whether the pid exists. An exited child that was not
  // reaped would still answer 0, so this also waits for the reaping.
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
}

TEST(GameStatusPoll, EmitsOnEveryKeyChangeAndDrivesTheWatcher) {
  Watcher w;
  w.make(json::Value::object());
  auto statuses = std::make_shared<std::vector<GameStatus>>(std::vector<GameStatus>{
      GameStatus{}, GameStatus{}, kInGame, GameStatus{"in_game", "Autre", "Iop", "3.0", false},
      GameStatus{"in_game", "Autre", "Cra", "3.0", false}});
  auto index = std::make_shared<std::atomic<std::size_t>>(0);
  // The thread is detached and may outlive the test body, so it shares ownership of the list and
  // the index, and holds the app weakly so as not to keep it alive.
  std::thread([weak = std::weak_ptr<shell::App>(w.events.app), statuses, index] {
    poll_game_status(weak, [statuses, index] {
      // fetch_add returns the value before the increment, so the reads give entries 0 to 4, then
      // entry 4 again for as long as the poll runs.
      return (*statuses)[std::min(index->fetch_add(1), statuses->size() - 1)];
    });
  }).detach();
  // Seven reads cover the five entries and two repeats, so the last change has been through a full
  // pass.
  ASSERT_TRUE(eventually([&] { return index->load() >= 7; }));
  const auto emitted = w.events.payloads("game:status");
  ASSERT_EQ(emitted.size(), 3u);  // offline, in game as Perso, in game as Autre (the class alone: no)
  EXPECT_EQ(emitted[0], (json::Value{{"state", "offline"}, {"character", nullptr}, {"class", nullptr},
                                      {"gameVersion", nullptr}, {"closed", false}}));
  EXPECT_EQ(emitted[1], serialize_game_status(kInGame));
  // Nothing here calls note_game_status: the poll itself must tell the manager that the game is
  // on.
  EXPECT_TRUE(eventually([&] { return w.starts() == 1; }));
}

}  // namespace
}  // namespace pm::bot

namespace pm::bot {
namespace {

// The bot launch through the application's host: the watcher steps aside before the child
// starts, and a failed launch brings it back at the grace mark.
TEST(PositionWatcher, TheBotLaunchHoldsItAndAFailedLaunchReleasesIt) {
  Watcher w;
  w.make(json::Value::object());
  note_game_status(*w.manager, w.events.app, kInGame);
  ASSERT_TRUE(eventually([&] { return w.starts() == 1; }));

  Supervision s;
  // These timings belong to the bot process. The grace measured below is the manager's own 400 ms
  // from make.
  s.timings = testing::fast_timings();
  s.interpreter = [] { return std::string("/nonexistent/python3"); };
  // The manager is not handed to the bot process, so the real host has to reach it through the
  // app.
  s.make_host = app::make_bot_host;
  auto process = new_bot_process(w.root.bot().bot_folder(), std::move(s));
  LaunchRequest request;
  request.data_root = w.root.root();
  request.run = CurrentRun{"circuit", "1"};
  const auto before = std::chrono::steady_clock::now();
  auto launched = spawn_bot(*process, w.events.app, request);
  ASSERT_FALSE(launched);
  // rfind with position 0 tests for a prefix; the rest of the message depends on the system.
  EXPECT_EQ(launched.error().rfind("Failed to spawn bot: ", 0), 0u);
  EXPECT_EQ(w.lost(), 1u);  // stopped before the child was tried
  ASSERT_TRUE(eventually([&] { return w.starts() == 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 390ms);
}

}  // namespace
}  // namespace pm::bot
