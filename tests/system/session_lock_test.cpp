// The session lock against python3-dbusmock's logind on a private bus.
#include "system/session_lock.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "../app/support_binaries.hpp"
#include "../bot/helper_test_support.hpp"
#include "core/log/log.hpp"
#include "support/logind_double.hpp"

namespace pm::system {
namespace {

using namespace std::chrono_literals;
using bot::testing::eventually;

struct SessionEnv {
  SessionEnv() { ::setenv("XDG_SESSION_ID", "c1", 1); }
  ~SessionEnv() { ::unsetenv("XDG_SESSION_ID"); }
};

std::string invoke_answer(const std::vector<std::pair<std::string, std::string>>& env) {
  test::TempDir root;
  auto r = test::run_binary("pellmora-invoke", {"--data-root", root.path().string(), "is_session_locked"}, env);
  return r.out;
}

TEST(SessionLock, QueryAndCommandFollowLogind) {
  test::TempDir nowhere;
  const std::string no_bus = "unix:path=" + (nowhere.path() / "none").string();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", no_bus.c_str(), 1);
  EXPECT_EQ(is_session_locked(), std::nullopt);
  EXPECT_EQ(invoke_answer({{"DBUS_SYSTEM_BUS_ADDRESS", no_bus}, {"XDG_SESSION_ID", "c1"}}), "null\n");

  SessionEnv session;
  test::LogindDouble logind;
  EXPECT_EQ(is_session_locked(), std::nullopt);  // no such session yet
  ASSERT_TRUE(logind.add_session("c1"));
  const std::vector<std::pair<std::string, std::string>> env{{"DBUS_SYSTEM_BUS_ADDRESS", logind.address()},
                                                            {"XDG_SESSION_ID", "c1"}};
  EXPECT_EQ(is_session_locked(), false);
  EXPECT_EQ(invoke_answer(env), "false\n");
  ASSERT_TRUE(logind.set_locked("c1", true));
  EXPECT_EQ(is_session_locked(), true);
  EXPECT_EQ(invoke_answer(env), "true\n");
  ASSERT_TRUE(logind.set_locked("c1", false));
  ASSERT_TRUE(logind.set_active("c1", false));  // disconnected counts as locked
  EXPECT_EQ(is_session_locked(), true);
}

TEST(SessionLock, ABusThatNeverAnswersIsGivenUpInTime) {
  test::TempDir dir;
  proc::Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir.path() / "mute").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);  // connections wait in the backlog, never answered
  const std::string address = "unix:path=" + path;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  time::Timings t;
  t.session_bus_call = 200ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(is_session_locked(t), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(SessionLock, ALockDuringARunPausesTheBotUntilItIsPaused) {
  SessionEnv session;
  test::LogindDouble logind;
  ASSERT_TRUE(logind.add_session("c1"));
  log::Capture logs;
  bot::testing::Harness h;
  bot::testing::RecordingApp events;
  auto& process = h.make();
  events.app->states().manage(h.bot);
  ASSERT_TRUE(bot::spawn_bot(process, events.app, h.request(bot::testing::fake_args(h.root, json::Value::array(), {"--pause-after=2"}))));

  SessionLockWatch watch;
  watch.timings.session_lock_poll = 20ms;
  watch.timings.session_lock_pause_every = 300ms;
  ASSERT_TRUE(start_session_lock_watcher(events.app, watch));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events.count("session-lock"), 0u);  // unlocked: nothing

  ASSERT_TRUE(logind.set_locked("c1", true));
  ASSERT_TRUE(eventually([&] { return bot::bot_state(process) == bot::BotState::Paused; }));
  EXPECT_EQ(events.payloads("session-lock"), (std::vector<json::Value>{json::Value{{"held", true}}}));
  std::this_thread::sleep_for(400ms);  // paused: no more requests
  EXPECT_EQ(h.root.stdin_lines(), (std::vector<std::string>{"pause", "pause"}));
  EXPECT_EQ(events.count("session-lock-pause"), 2u);
  EXPECT_TRUE(logs.contains("🔒 Verrou de session tenu"));
  EXPECT_TRUE(logs.contains("⏸️ Verrou de session : pause demandée au bot"));

  ASSERT_TRUE(logind.set_locked("c1", false));
  ASSERT_TRUE(eventually([&] { return events.count("session-lock") == 2; }));
  EXPECT_EQ(events.payloads("session-lock")[1], (json::Value{{"held", false}}));
  EXPECT_TRUE(logs.contains("🔒 Verrou de session levé"));
  EXPECT_EQ(bot::bot_state(process), bot::BotState::Paused);  // never resumed
}

}  // namespace
}  // namespace pm::system
