// The bot left running by an earlier start, handled at start-up.
#include "bot/ghost.hpp"

#include <gtest/gtest.h>

#include "bot/bot_process_file.hpp"
#include "bot_test_support.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "support/sqlite_fixture.hpp"

namespace pm::bot {
namespace {

using namespace testing;
using json::Value;

// Builds a session database and a bot process record as an earlier start would leave them, runs
// stop_leftover_bot, and checks processes, record file, session rows and notices. Two tests use
// real processes, and one uses a fake process table to fix the order of termination. A process
// counts as the leftover bot only if pid, start time and entry script agree with the record.
// Sessions still marked running are then closed, except that of a bot that could not be stopped.
void sessions_with(const std::filesystem::path& db, std::vector<std::string> running) {
  std::vector<std::string> s{
      "CREATE TABLE sessions (id TEXT PRIMARY KEY, status TEXT NOT NULL, started_at TEXT, ended_at TEXT, "
      "last_active_at TEXT, duration_s REAL, end_cause TEXT, user_id TEXT)"};
  for (auto& id : running)
    s.push_back("INSERT INTO sessions (id, status, started_at) VALUES ('" + id + "', 'running', '2020-01-01T00:00:00')");
  test::build_database(db, s);
}

// Status and cause are joined into one text so that a single comparison covers both. In SQL,
// joining with NULL gives NULL, hence the coalesce: an untouched row reads "running/NULL".
std::string status_of(const std::filesystem::path& db_path, const std::string& id) {
  auto db = sql::Database::open(db_path, {sql::OpenMode::ReadOnly});
  auto st = db.prepare("SELECT status || '/' || coalesce(end_cause, 'NULL') FROM sessions WHERE id = ?1");
  st.bind(1, id);
  return st.step() ? st.get_text(0) : "<none>";
}

// With a null table the real processes of the system are used. The lambda holds its own copy of
// the interpreter path, so it does not depend on the lifetime of root.
LeftoverEnv env_for(const BotRoot& root, const platform::ProcessTable* table = nullptr) {
  LeftoverEnv env;
  env.timings = fast_timings();
  env.processes = table;
  env.interpreter = [i = root.interpreter()] { return i; };
  return env;
}

// The record has no session id, so only the pid and the start time tie it to a process.
BotProcessFile record_of(std::uint32_t pid, std::uint64_t start) {
  BotProcessFile f;
  f.pid = pid;
  f.startTime = start;
  return f;
}

// The notice carries no session id because one notice stands for the whole group: closing both s1
// and s2 below still yields a single entry.
const std::vector<StartupNotice> kClosedNotice{{"sessionClosedOnStartup", std::nullopt, "app_stopped_unexpectedly"}};

TEST(LeftoverBot, ALiveFakeBotIsStoppedWithItsChildrenAndNoticesAreMade) {
  BotRoot root;
  sessions_with(root.sessions_db(), {"s1", "s2"});
  auto script = Value::array({Value{{"grandchild", true}}});
  proc::Command command = python_command(root.interpreter(), root.bot_folder(), root.root());
  command.args(fake_args(root, script)).std_in(proc::Stdio::Null).std_out(proc::Stdio::Null);
  proc::Child earlier = proc::spawn(command);
  // The grandchild must be running before the stop begins, or its disappearance would prove
  // nothing.
  ASSERT_TRUE(eventually([&] { return root.fact("grandchild").has_value(); }));
  const auto pid = static_cast<std::uint32_t>(earlier.pid());
  const auto grandchild = root.fact("grandchild")->at("grandchild").get<std::uint32_t>();
  // The start time comes from the live process table because the record must match it exactly; a
  // pid alone may have been reused. Session s1 is named as the bot's own, s2 is merely left
  // running.
  BotProcessFile record{pid, platform::system_processes().find(pid)->start_time, "s1", std::nullopt, std::nullopt, "u1",
                        std::nullopt, "2020-01-01T00:00:00.000000"};
  // Saving returns an error on failure, so a false result means that the file was written.
  ASSERT_FALSE(save_bot_process_file(root.bot_process_json(), record));

  auto notices = stop_leftover_bot(root.root(), root.bot_folder(), root.sessions_db(), env_for(root));
  // The stopped bot is reported first, with its session, followed by the general notice about
  // closed sessions.
  EXPECT_EQ(notices, (std::vector<StartupNotice>{{"ghostBotStopped", "s1", std::nullopt}, kClosedNotice[0]}));
  EXPECT_TRUE(eventually([&] { return !platform::system_processes().find(pid) && !platform::system_processes().find(grandchild); }));
  EXPECT_FALSE(std::filesystem::exists(root.bot_process_json()));
  EXPECT_EQ(status_of(root.sessions_db(), "s1"), "aborted/app_stopped_unexpectedly");
  EXPECT_EQ(status_of(root.sessions_db(), "s2"), "aborted/app_stopped_unexpectedly");
}

TEST(LeftoverBot, AReusedPidOfAnotherProgramIsLeftAlone) {
  BotRoot root;
  proc::Child other = proc::spawn(proc::Command("sleep").arg("30"));
  const auto pid = static_cast<std::uint32_t>(other.pid());
  const auto start = platform::system_processes().find(pid)->start_time;
  struct Case {
    const char* name;
    std::uint64_t start;
    std::optional<std::string> bot_dir;
  };
  // Each row breaks one part of the identification. The first has the right pid and start time,
  // but the command line of sleep does not name the bot's entry script; the second is off by one
  // in start time; the third has no folder in which to look for the script.
  const Case cases[] = {{"same start, no entry script", start, root.bot_folder()},
                        {"other start time", start + 1, root.bot_folder()},
                        {"no bot folder known", start, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sessions_with(root.sessions_db(), {});
    ASSERT_FALSE(save_bot_process_file(root.bot_process_json(), record_of(pid, c.start)));
    auto notices = stop_leftover_bot(root.root(), c.bot_dir, root.sessions_db(), env_for(root));
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(platform::system_processes().find(pid).has_value()) << "another program's process is never touched";
    // The record is deleted although nothing was stopped, so the next start does not examine the
    // same stale pid again.
    EXPECT_FALSE(std::filesystem::exists(root.bot_process_json()));
    std::filesystem::remove(root.sessions_db());
  }
}

TEST(LeftoverBot, WithoutARecordOnlyTheRunningSessionsAreClosed) {
  BotRoot root;
  // At this point there is neither a record nor a session database, and that must give no notice
  // instead of a failure.
  EXPECT_TRUE(stop_leftover_bot(root.root(), root.bot_folder(), root.sessions_db(), env_for(root)).empty());
  sessions_with(root.sessions_db(), {"a"});
  EXPECT_EQ(stop_leftover_bot(root.root(), root.bot_folder(), root.sessions_db(), env_for(root)), kClosedNotice);
  EXPECT_EQ(status_of(root.sessions_db(), "a"), "aborted/app_stopped_unexpectedly");
  // The second call finds no session still running, so it reports nothing: the clean-up can be
  // repeated.
  EXPECT_TRUE(stop_leftover_bot(root.root(), root.bot_folder(), root.sessions_db(), env_for(root)).empty());
}

TEST(LeftoverBot, DescendantsGoFirstAndASurvivorKeepsItsFileAndSession) {
  BotRoot root;
  const std::string dir = "/data/bot";
  for (bool survives : {false, true}) {
    SCOPED_TRACE(survives ? "survives" : "terminated");
    log::Capture logs;
    platform::FakeProcessTable table;
    table.survives_termination = survives;
    // The values are pid, parent pid, start time, name and arguments. Process 100 matches the
    // record saved below by pid 100, start 50 and the script path under dir.
    table.put({100, 1, 50, "python3", {"python3", dir + "/main.py"}});
    table.put({101, 100, 60, "sleep", {"sleep"}});
    table.put({102, 101, 70, "sleep", {"sleep"}});
    // A child cannot start before its parent: 40 is less than 50, so 103 is not a descendant of
    // 100 despite its parent pid.
    table.put({103, 100, 40, "old", {"old"}});  // older than its "parent": a reused pid's orphan
    table.put({104, 1, 80, "other", {"other"}});
    sessions_with(root.sessions_db(), {"mine", "other"});
    ASSERT_FALSE(save_bot_process_file(root.bot_process_json(),
                                       BotProcessFile{100, 50, "mine", 5, 6, std::nullopt, std::nullopt, std::nullopt}));
    auto notices = stop_leftover_bot(root.root(), dir, root.sessions_db(), env_for(root, &table));
    // The deepest process goes first: 102, its parent 101, then the bot 100. The list is the same
    // when termination fails, since the fake records attempts, and neither 103 nor 104 may appear
    // in it.
    EXPECT_EQ(table.terminated(), (std::vector<std::uint32_t>{102, 101, 100}));
    if (survives) {
      // The notice stems from the session "other" alone. A surviving bot may still be using
      // "mine", so its row stays running, and the kept record lets a later start try again.
      EXPECT_EQ(notices, kClosedNotice);
      EXPECT_TRUE(logs.contains("⚠️ Bot de la session précédente : arrêt impossible (pid 100)"));
      EXPECT_TRUE(std::filesystem::exists(root.bot_process_json()));
      EXPECT_EQ(status_of(root.sessions_db(), "mine"), "running/NULL");
    } else {
      EXPECT_EQ(notices, (std::vector<StartupNotice>{{"ghostBotStopped", "mine", std::nullopt}, kClosedNotice[0]}));
      EXPECT_FALSE(std::filesystem::exists(root.bot_process_json()));
      EXPECT_EQ(status_of(root.sessions_db(), "mine"), "aborted/app_stopped_unexpectedly");
    }
    EXPECT_EQ(status_of(root.sessions_db(), "other"), "aborted/app_stopped_unexpectedly");
    // Each pass builds its database anew, so rows closed in the first pass cannot affect the
    // second.
    std::filesystem::remove(root.sessions_db());
  }
}

// Unset fields are left out of a notice, unlike the JSON of a bot's end, which writes them as
// null.
TEST(StartupNoticeJson, OnlySetKeys) {
  EXPECT_EQ(startup_notice_json({"ghostBotStopped", "s1", std::nullopt}).dump(), R"({"code":"ghostBotStopped","sessionId":"s1"})");
  EXPECT_EQ(startup_notice_json(kClosedNotice[0]).dump(), R"({"code":"sessionClosedOnStartup","cause":"app_stopped_unexpectedly"})");
}

}  // namespace
}  // namespace pm::bot
