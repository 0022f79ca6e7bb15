// Closing the game client (the current user's, politely first, never a reused pid) and starting
// it again through the launcher link outside the application's containment.
#include "dofus/game_control.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/support_binaries.hpp"
#include "core/log/log.hpp"
#include "core/proc/proc.hpp"
#include "game_file_helpers.hpp"
#include "support/fixtures/game_host.hpp"
#include "support/game_process_lock.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using platform::ProcessSignal;

// Time limits short enough for tests: 300 ms for the polite request, then up to 3 s for a killed
// process to go, looking every 10 ms. Without a table the real processes of the system are used.
GameControlEnv scaled(const platform::ProcessTable* table = nullptr) {
  GameControlEnv env;
  env.processes = table;
  env.timings.dofus_close_timeout = 300ms;
  env.timings.dofus_kill_grace = 3000ms;
  env.timings.dofus_close_poll = 10ms;
  return env;
}

TEST(CloseDofus, RealHostsPoliteAndStubborn) {
  test::GameProcessLock only_ours;
  {
    test::GameHost polite("polite");
    log::Capture logs;
    EXPECT_TRUE(close_dofus(false, scaled()));
    // The signal that ended the child is the proof: had the close gone on to a kill, this would be
    // SIGKILL.
    EXPECT_EQ(polite.child->wait().signal(), std::optional<int>(SIGTERM)) << "the polite request only";
    EXPECT_EQ(logs.messages(log::Level::Info), (std::vector<std::string>{"✅ Dofus fermé par Pellmora"}));
  }
  {
    test::GameHost stubborn("stubborn");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(terminate_dofus_and_wait(300ms, scaled()));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms) << "killed only after the time-out";
    EXPECT_EQ(stubborn.child->wait().signal(), std::optional<int>(SIGKILL));
  }
  {
    // An exit code instead of a signal shows that it ended by itself; the 3000 ms allowed leave
    // ample room for that.
    test::GameHost late("delay", {"150"});  // ends on its own within the first wait
    EXPECT_TRUE(terminate_dofus_and_wait(3000ms, scaled()));
    EXPECT_EQ(late.child->wait().code(), std::optional<int>(0)) << "never killed";
  }
  log::Capture logs;
  EXPECT_TRUE(close_dofus(false, scaled())) << "no game: true at once";
  EXPECT_EQ(logs.messages(log::Level::Info), (std::vector<std::string>{"✅ Dofus fermé par Pellmora"}));
}

TEST(CloseDofus, FakeTableCases) {
  // The fake entries carry the real user id because ownership is judged against the user running
  // the test.
  const auto me = static_cast<std::uint32_t>(::getuid());
  auto table_with_game = [&] {
    auto t = std::make_unique<platform::FakeProcessTable>();
    // Here the process bears the name of Wine's loader and the game shows only in its first
    // argument, path included. It must be recognised all the same: pid 10 is the one expected to
    // be signalled.
    t->put({10, 1, 100, "wine64-preloader", {"C:\\Dofus\\Dofus.exe"}, me});
    t->put({11, 1, 100, "Dofus.exe", {"Dofus.exe"}, me + 1});  // another user's client
    t->put({12, 1, 100, "dofus.exe", {"dofus.exe"}, me});      // not the game's exact name
    return t;
  };
  using Signals = std::vector<std::pair<std::uint32_t, ProcessSignal>>;
  {
    auto t = table_with_game();
    log::Capture logs;
    // The first argument says that a bot run is active, which refuses the closing although a game
    // is there to close.
    EXPECT_FALSE(close_dofus(true, scaled(t.get())));
    EXPECT_TRUE(t->signalled().empty()) << "a bot run is active: nothing is signalled";
    EXPECT_EQ(logs.messages(log::Level::Warn), (std::vector<std::string>{"⚠️ Fermeture de Dofus refusée : une session tourne"}));
  }
  {
    auto t = table_with_game();
    EXPECT_TRUE(close_dofus(false, scaled(t.get())));
    EXPECT_EQ(t->signalled(), (Signals{{10, ProcessSignal::Terminate}})) << "only the current user's game";
    EXPECT_TRUE(t->find(11) && t->find(12));
  }
  {
    auto t = table_with_game();
    // The request is ignored, so the same pid gets a kill after it, in that order.
    t->ignores_terminate = true;
    EXPECT_TRUE(close_dofus(false, scaled(t.get())));
    EXPECT_EQ(t->signalled(), (Signals{{10, ProcessSignal::Terminate}, {10, ProcessSignal::Kill}}));
  }
  {
    auto t = table_with_game();
    // Even the kill does not end it, so both waits run to their end. The second is cut to 50 ms,
    // or this case would take over 3 s.
    t->survives_termination = true;
    auto env = scaled(t.get());
    env.timings.dofus_kill_grace = 50ms;
    log::Capture logs;
    EXPECT_FALSE(close_dofus(false, env));
    EXPECT_EQ(logs.messages(log::Level::Warn),
              (std::vector<std::string>{"⚠️ Dofus toujours actif après la demande de fermeture"}));
  }
  {
    // The pid now names another process (another start time): it is never signalled.
    platform::FakeProcessTable t;
    // A snapshot with start time 100, while the table now has 200 under the same pid. The pid
    // alone would match; the start time tells the two apart.
    const platform::ProcessInfo old{10, 1, 100, "Dofus.exe", {"Dofus.exe"}, me};
    t.put({10, 1, 200, "Dofus.exe", {"Dofus.exe"}, me});
    EXPECT_FALSE(t.send_signal(old, ProcessSignal::Kill));
    EXPECT_TRUE(t.signalled().empty());
  }
}

TEST(CloseDofus, ASignalNeverReachesAReusedPid) {
  test::GameProcessLock only_ours;
  test::GameHost host("stubborn");
  auto info = platform::system_processes().find(host.pid());
  ASSERT_TRUE(info);
  auto stale = *info;
  // One step is enough to make it another process, although the pid and everything else are the
  // same.
  stale.start_time += 1;  // what a snapshot of an earlier process with this pid would hold
  EXPECT_FALSE(platform::system_processes().send_signal(stale, ProcessSignal::Kill));
  EXPECT_FALSE(host.child->try_wait()) << "still running";
  // The unaltered snapshot does reach the process, so the refusal above came from the start time
  // and not from a missing right to signal.
  EXPECT_TRUE(platform::system_processes().send_signal(*info, ProcessSignal::Kill));
  EXPECT_EQ(host.child->wait().signal(), std::optional<int>(SIGKILL));
}

// A file that does not exist yet gives an empty list, so callers can poll it, but they must check
// the size before they index.
std::vector<std::string> lines_of(const stdfs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Tries every 10 ms up to the limit, then once more, so that a condition met during the last sleep
// still counts.
bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (test()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return test();
}

TEST(LaunchDofus, TheLauncherGetsTheLinkOutlivesTheConsoleAndLeavesNoZombie) {
  EXPECT_EQ(launcher_command("windows"), std::nullopt);
  test::TempDir dir;
  const auto record = dir / "opened.txt";
  const std::string opener = std::string(PELLMORA_TEST_BIN_DIR) + "/link_opener_host";
  test::GameProcessLock no_game;
  {
    // The variable is set only while the command is built; the command must carry the opener's
    // path by itself afterwards.
    const auto command = [&] {
      test::ScopedEnv chosen("PM_DOFUS_LAUNCHER", opener);
      return launcher_command("linux");
    }();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, opener);
    // The link is one argument on its own, passed as it stands.
    EXPECT_EQ(command->args, (std::vector<std::string>{"zaap://app/games/game/dofus/dofus3?launch"}));
  }
  {
    // Through the console, which ends while the launcher still works.
    test::TempDir data;
    // The opener lingers for 1500 ms before it writes "done", which leaves time to see the console
    // answer first.
    const auto out = test::run_binary("pellmora-invoke", {"--data-root", data.path().string(), "launch_dofus"},
                                      {{"PM_DOFUS_LAUNCHER", opener},
                                       {"PM_TEST_OPENER_RECORD", record.string()},
                                       {"PM_TEST_OPENER_LINGER_MS", "1500"}});
    EXPECT_EQ(out.out, "true\n") << out.err;
    // The opener writes the link, then its session and pid, then "done" at its end. Two lines are
    // enough to read the first facts.
    ASSERT_TRUE(eventually([&] { return lines_of(record).size() >= 2; }));
    auto lines = lines_of(record);
    EXPECT_EQ(lines[0], "zaap://app/games/game/dofus/dofus3?launch");
    // A third line would mean that the opener had finished, and then nothing would show that the
    // console ended before it.
    EXPECT_EQ(lines.size(), 2u) << "still running after the console ended";
    const auto sid_pid = lines[1];  // "sid <s> pid <p>": a session of its own
    std::istringstream words(sid_pid);
    std::string w1, w2;
    long sid = 0, pid = 0;
    words >> w1 >> sid >> w2 >> pid;
    // A process whose session id equals its pid leads a session, so it is not in the one of the
    // console that started it.
    EXPECT_EQ(sid, pid) << sid_pid;
    // Reaching "done" shows that the console's end did not take the opener with it. It also means
    // the opener has written its last line before the next block removes the record.
    EXPECT_TRUE(eventually([&] { auto l = lines_of(record); return !l.empty() && l.back() == "done"; }));
  }
  {
    // In this process: the waiter reaps the launcher once it ends.
    stdfs::remove(record);
    test::ScopedEnv chosen("PM_DOFUS_LAUNCHER", opener);
    test::ScopedEnv file("PM_TEST_OPENER_RECORD", record.string());
    log::Capture logs;
    EXPECT_TRUE(launch_dofus(scaled()));
    EXPECT_EQ(logs.messages(log::Level::Info), (std::vector<std::string>{"✅ Dofus relancé par le launcher"}));
    ASSERT_TRUE(eventually([&] { auto l = lines_of(record); return !l.empty() && l.back() == "done"; }));
    std::istringstream words(lines_of(record)[1]);
    std::string w1, w2;
    long sid = 0, pid = 0;
    words >> w1 >> sid >> w2 >> pid;
    // A dead child keeps its entry under /proc until its parent collects it. The parent is this
    // very process, so the entry going away proves that the wait took place.
    EXPECT_TRUE(eventually([&] { return !stdfs::exists("/proc/" + std::to_string(pid)); })) << "reaped, no zombie";
  }
  {
    // A game client runs: nothing starts.
    stdfs::remove(record);
    // Pid 5 has the exact name and blocks the launch. Pid 6 alone, in the second table, does not.
    platform::FakeProcessTable table;
    table.put({5, 1, 1, "Dofus.exe", {"Dofus.exe"}, static_cast<std::uint32_t>(::getuid())});
    table.put({6, 1, 1, "dofus.exe", {"dofus.exe"}, static_cast<std::uint32_t>(::getuid())});
    test::ScopedEnv chosen("PM_DOFUS_LAUNCHER", opener);
    test::ScopedEnv file("PM_TEST_OPENER_RECORD", record.string());
    log::Capture logs;
    EXPECT_FALSE(launch_dofus(scaled(&table)));
    EXPECT_EQ(logs.messages(log::Level::Warn), (std::vector<std::string>{"⚠️ Relance de Dofus impossible"}));
    // The opener creates this file when it runs, so its absence shows that nothing was started.
    EXPECT_FALSE(stdfs::exists(record));
    platform::FakeProcessTable lower_case_only;
    lower_case_only.put({6, 1, 1, "dofus.exe", {"dofus.exe"}, static_cast<std::uint32_t>(::getuid())});
    EXPECT_TRUE(launch_dofus(scaled(&lower_case_only))) << "only the exact name counts as running";
    EXPECT_TRUE(eventually([&] { return stdfs::exists(record); }));
  }
  {
    // A real client of this user runs: nothing starts.
    stdfs::remove(record);
    // The same refusal with the system's own process table instead of a fake one.
    test::GameHost running("stubborn");
    test::ScopedEnv chosen("PM_DOFUS_LAUNCHER", opener);
    test::ScopedEnv file("PM_TEST_OPENER_RECORD", record.string());
    EXPECT_FALSE(relaunch_dofus_via_launcher(scaled()));
    EXPECT_FALSE(stdfs::exists(record));
  }
  {
    test::ScopedEnv missing("PM_DOFUS_LAUNCHER", (dir / "no-such-opener").string());
    EXPECT_FALSE(relaunch_dofus_via_launcher(scaled()));
  }
}

}  // namespace
}  // namespace pm::dofus
