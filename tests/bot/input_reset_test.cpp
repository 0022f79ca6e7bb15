// The input reset: its command, its answer and its log lines; the grace before a kill.
#include "bot/input_reset.hpp"

#include <gtest/gtest.h>

#include "bot_test_support.hpp"
#include "core/log/log.hpp"

namespace pm::bot {
namespace {

using namespace testing;

TEST(InputReset, CommandCarriesThePidAndTheAccount) {
  ::setenv("PM_USER_ID", "inherited", 1);
  struct Case {
    std::optional<std::string> user;
    std::optional<std::uint32_t> pid;
    std::string arg;
    std::optional<std::string> env_user;
  };
  const Case cases[] = {{std::nullopt, 4242, "--release-inputs=4242", std::nullopt},
                        {"", std::nullopt, "--release-inputs", std::nullopt},
                        {"u1", std::nullopt, "--release-inputs", "u1"}};
  for (const Case& c : cases) {
    auto command = input_reset_command({"/x/bot", "/data", c.user, c.pid}, "python3");
    EXPECT_EQ(command.arguments(), (std::vector<std::string>{"/x/bot/main.py", c.arg}));
    EXPECT_EQ(command.working_dir(), std::filesystem::path("/x"));
    EXPECT_EQ(command.env_edits().at("PM_USER_ID"), c.env_user);
    EXPECT_EQ(command.env_edits().at("PM_DATA_ROOT"), "/data");
    EXPECT_EQ(command.stdin_mode(), proc::Stdio::Null);
  }
  ::unsetenv("PM_USER_ID");
}

TEST(InputReset, TheAnswerIsLoggedOnlyWhenSomethingWasReleased) {
  struct Case {
    proc::ExitStatus status;
    std::string output;
    std::vector<std::string> info;
    std::vector<std::string> warn;
  };
  const Case cases[] = {
      {proc::ExitStatus::exit_code(0), "progress\n{\"released\":[\"shift\",3,\"left\"]}\n\n",
       {"⌨️ Laissés enfoncés par le bot, relâchés : shift, left"}, {}},
      {proc::ExitStatus::exit_code(0), "{\"released\":[]}\n", {}, {}},
      {proc::ExitStatus::exit_code(0), "no json at all\n", {}, {}},
      {proc::ExitStatus::exit_code(0), "{\"released\":\"shift\"}\n", {}, {}},
      {proc::ExitStatus::exit_code(2), "", {}, {"⚠️ Clavier et souris non remis à zéro (exit code: 2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    log::Capture logs;
    report_input_reset(c.status, c.output);
    EXPECT_EQ(logs.messages(log::Level::Info), c.info);
    EXPECT_EQ(logs.messages(log::Level::Warn), c.warn);
  }
}

TEST(InputReset, RunsTheFakeBotInItsResetMode) {
  BotRoot root;
  ::setenv("FAKEBOT_RELEASED", R"(["ctrl"])", 1);
  ::setenv("FAKEBOT_RECORD", root.record().c_str(), 1);
  log::Capture logs;
  release_stuck_inputs({root.bot_folder(), root.root(), "u2", 77}, root.interpreter());
  EXPECT_TRUE(eventually([&] { return logs.contains("⌨️ Laissés enfoncés par le bot, relâchés : ctrl"); }));
  ::unsetenv("FAKEBOT_RELEASED");
  ::unsetenv("FAKEBOT_RECORD");
  auto start = root.fact("argv");
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["argv"][1], "--release-inputs=77");
  EXPECT_EQ((*start)["env"]["PM_USER_ID"], "u2");
}

TEST(StopChildAfterGrace, KillsOnlyAChildThatStillRuns) {
  time::ManualClock clock;
  std::thread advance;
  for (bool exits : {true, false}) {
    proc::Child child = proc::spawn(proc::Command("sh").args({"-c", exits ? "exit 0" : "sleep 30"}));
    if (exits) child.wait_for(std::chrono::milliseconds(kBound));
    std::thread t([&] {
      eventually([&] { return clock.sleepers() == 1; });
      clock.advance(2s);
    });
    EXPECT_EQ(stop_child_after_grace(child, 2s, clock), !exits);
    t.join();
    EXPECT_TRUE(child.wait_for(std::chrono::milliseconds(kBound)).has_value());
  }
}

}  // namespace
}  // namespace pm::bot
