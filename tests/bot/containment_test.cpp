// A bot and the processes it starts never outlive the application, even when it is SIGKILLed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "bot/process.hpp"
#include "bot_test_support.hpp"

namespace pm::bot {
namespace {

using namespace testing;
using json::Value;

constexpr const char* kHostRoot = "PELLMORA_BOT_HOST_ROOT";

// Run only as the child "application" of the test below: starts the fake bot (which starts a
// grandchild) through the real launch path, then waits to be killed.
TEST(BotContainmentHost, DISABLED_RunsABotUntilKilled) {
  const char* root = std::getenv(kHostRoot);
  if (!root) GTEST_SKIP();
  const std::filesystem::path data_root(root);
  auto bot = host_bot(data_root);
  ASSERT_TRUE(spawn_bot(*bot, nullptr,
                        host_launch(data_root, {"--script=" + json::to_compact(Value::array({Value{{"grandchild", true}}}))}))
                  .ok());
  for (;;) std::this_thread::sleep_for(1s);
}

TEST(BotContainment, KillingTheApplicationEndsTheBotAndItsGrandchild) {
  BotRoot root;
  proc::Command host("/proc/self/exe");
  host.args({"--gtest_filter=BotContainmentHost.DISABLED_RunsABotUntilKilled", "--gtest_also_run_disabled_tests"})
      .env(kHostRoot, root.root().string())
      .std_in(proc::Stdio::Null)
      .std_out(proc::Stdio::Null);
  proc::Child app = proc::spawn(host);
  ASSERT_TRUE(eventually([&] { return root.fact("grandchild").has_value(); }));
  const auto bot = root.fact("pid")->at("pid").get<std::uint32_t>();
  const auto grandchild = root.fact("grandchild")->at("grandchild").get<std::uint32_t>();
  ASSERT_TRUE(platform::system_processes().find(bot) && platform::system_processes().find(grandchild));
  ::kill(app.pid(), SIGKILL);
  EXPECT_EQ(app.wait(), proc::ExitStatus::by_signal(SIGKILL));
  EXPECT_TRUE(eventually([&] { return !platform::system_processes().find(bot); }, 1s));
  EXPECT_TRUE(eventually([&] { return !platform::system_processes().find(grandchild); }, 1s));
}

}  // namespace
}  // namespace pm::bot
