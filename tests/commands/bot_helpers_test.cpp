// The bot helpers' commands through the real dispatcher.
#include <gtest/gtest.h>

#include "../app/support_binaries.hpp"
#include "../bot/helper_test_support.hpp"
#include "app/dispatcher.hpp"
#include "bot/position_watcher.hpp"
#include "bot/proxy_route.hpp"
#include "core/json/write.hpp"
#include "dofus/process_watcher.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/temp_dir.hpp"

namespace pm::commands {
namespace {

using namespace std::chrono_literals;
using bot::testing::eventually;

// Commands are invoked by name through app::invoke_handler on a recording app, or through the
// pellmora-invoke executable for the console answers. Each in-process test installs the handler
// before its first call, then uses eventually to wait for the events that background watchers
// emit. Answers are compared as one string, and a refusal gets the prefix "error: " so that it
// cannot pass for a JSON result.
std::string answer_text(const shell::Answer& a) { return a.ok ? a.json : "error: " + a.error_text(); }

TEST(BotHelperCommands, ProxyRoutesAreUnknownUntilTheWatchersFirstPass) {
  bot::testing::RecordingApp events;
  auto& app = events.app;
  app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  EXPECT_EQ(answer_text(test::invoke(app, "get_proxy_routes")),
            "error: state not managed for field `state` on command `get_proxy_routes`. The state must be registered "
            "with the application before this command is used.");
  app->states().manage(std::make_shared<bot::ProxyRouteState>());
  EXPECT_EQ(answer_text(test::invoke(app, "get_proxy_routes")),
            R"({"launcher":{"route":"unknown","tool":null},"game":{"route":"unknown","tool":null}})");
  // The detached watcher reads the table until it finds the application gone, which may be after
  // this test's scope: the table outlives it.
  static auto* const table = new platform::FakeProcessTable;
  // With bash as the sole process, a pass finds neither launcher nor game, so both routes move
  // from unknown to closed.
  table->put(platform::ProcessInfo{7, 1, 0, "bash", {"bash"}, std::nullopt});
  dofus::GameWatchOptions o;
  o.processes = table;
  // At 20 ms per poll, the 100 ms sleep further down leaves room for several more passes with the
  // same result.
  o.timings.game_process_poll = 20ms;
  ASSERT_TRUE(dofus::start_game_process_watcher(app, o));
  ASSERT_TRUE(eventually([&] { return events.count("proxy:routes") == 1; }));
  EXPECT_EQ(answer_text(test::invoke(app, "get_proxy_routes")),
            R"({"launcher":{"route":"closed","tool":null},"game":{"route":"closed","tool":null}})");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events.count("proxy:routes"), 1u);  // equal results emit once
}

TEST(BotHelperCommands, ConcurrentFirstGameStatusCallsStartOnePoller) {
  bot::testing::RecordingApp events;
  auto& app = events.app;
  app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  std::vector<std::thread> callers;
  // Sized before the threads start: each caller assigns its own element, so no lock is needed and
  // no reallocation can move the strings.
  std::vector<std::string> answers(8);
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&, i] { answers[i] = answer_text(test::invoke(app, "check_game_status")); });
  for (auto& t : callers) t.join();
  // rfind from position 0 is a prefix test. The state's value is left open, while a refusal, which
  // begins with "error: ", would fail.
  for (const auto& a : answers) EXPECT_EQ(a.rfind(R"({"state":)", 0), 0u) << a;
  // Each poller emits its first status at once; the status does not change afterwards.
  ASSERT_TRUE(eventually([&] { return events.count("game:status") >= 1; }));
  // Leaves time for the first status of a second poller to arrive, which would raise the count to
  // 2.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events.count("game:status"), 1u);
}

TEST(BotHelperCommands, ConsoleAnswers) {
  test::TempDir root;
  auto r = test::run_binary("pellmora-invoke", {"--data-root", root.path().string(), "restart_position_watcher"});
  EXPECT_EQ(r.out, "null\n") << r.err;
  r = test::run_binary("pellmora-invoke", {"--data-root", root.path().string(), "probe_proxy_protocol", R"({"host":"x"})"});
  EXPECT_EQ(r.out, "invalid args `port` for command `probe_proxy_protocol`: command probe_proxy_protocol missing required key port\n");
}

}  // namespace
}  // namespace pm::commands
