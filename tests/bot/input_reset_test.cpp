// The input reset: its command, its answer and its log lines; the grace before a kill.
#include "bot/input_reset.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "bot/process.hpp"
#include "platform/process_table.hpp"
#include "bot_test_support.hpp"
#include "core/json/parse.hpp"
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

constexpr const char* kExitHostRoot = "PELLMORA_EXIT_HOST_ROOT";

// Run only as the child "application" of the test below: starts the fake bot, runs the exit
// hook's input reset and ends at once, as the application does right after its exit hook.
TEST(InputResetExitHost, DISABLED_ResetsInputsAndEnds) {
  const char* root = std::getenv(kExitHostRoot);
  if (!root) GTEST_SKIP();
  const std::filesystem::path data_root(root);
  auto bot = host_bot(data_root);
  ASSERT_TRUE(spawn_bot(*bot, nullptr, host_launch(data_root)).ok());
  // The bot is up (it has recorded its start) and bot-process.json names it.
  ASSERT_TRUE(eventually([&] {
    return std::filesystem::exists(data_root / "bot-process.json") && std::filesystem::exists(data_root / "record.jsonl") &&
           std::filesystem::file_size(data_root / "record.jsonl") > 0;
  }));
  release_inputs_on_exit(*bot, data_root);
  std::_Exit(0);
}

// The reset started by the exit hook outlives the application (whose containment kills the bot
// as it ends) and runs to its end: its record shows the release, named with the bot's pid.
TEST(InputReset, TheExitResetRunsToItsEndAfterTheApplicationHasGone) {
  BotRoot root;
  proc::Command host("/proc/self/exe");
  host.args({"--gtest_filter=InputResetExitHost.DISABLED_ResetsInputsAndEnds", "--gtest_also_run_disabled_tests"})
      .env(kExitHostRoot, root.root().string())
      .env("FAKEBOT_RECORD", root.record().string())
      .env("FAKEBOT_RELEASED", R"(["shift","left"])")
      .env("FAKEBOT_RESET_DELAY", "0.5")
      .std_in(proc::Stdio::Null)
      .std_out(proc::Stdio::Null);
  proc::Child app = proc::spawn(host);
  EXPECT_EQ(app.wait(), proc::ExitStatus::exit_code(0));
  std::optional<json::Value> bot;
  for (const auto& f : root.facts())
    if (f.contains("argv") && f["argv"].size() > 1 && f["argv"][1].get<std::string>().starts_with("--record=")) bot = f;
  ASSERT_TRUE(bot);
  // The bot itself dies with its application; the reset, already started, is not in its care.
  EXPECT_TRUE(eventually([&] { return !platform::system_processes().find(bot->at("pid").get<std::uint32_t>()); }, 2s));
  ASSERT_TRUE(eventually([&] { return root.fact("released").has_value(); }, 10s));
  const auto released = *root.fact("released");
  EXPECT_EQ(released["released"], json::parse(R"(["shift","left"])"));
  EXPECT_EQ(released["reset"], "--release-inputs=" + std::to_string(bot->at("pid").get<std::uint32_t>()));
}

// A helper started outside containment still has a bounded life: it is ended by a signal.
TEST(InputReset, AHelperOutsideContainmentHasABoundedLife) {
  proc::Command sleeper("sleep");
  sleeper.arg("30").std_in(proc::Stdio::Null).std_out(proc::Stdio::Null).std_err(proc::Stdio::Null);
  sleeper.outlive_application(std::chrono::seconds(1));
  proc::Child child = proc::spawn(sleeper);
  EXPECT_NE(::getsid(child.pid()), ::getsid(0));  // a session of its own
  const auto status = child.wait_for(std::chrono::seconds(20));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGALRM);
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
