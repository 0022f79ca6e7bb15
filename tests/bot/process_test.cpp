// A real bot run with the fake bot: launch, lines, liveness, replay, stop and the end record.
#include "bot/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>

#include "bot/bot_process_file.hpp"
#include "bot_test_support.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "data/characters.hpp"

namespace pm::bot {
namespace {

using namespace testing;
using json::Value;

bool pid_gone(std::uint32_t pid) { return !platform::system_processes().find(pid); }

Value steps(std::initializer_list<Value> list) { return Value(list); }

// The end record of the run, once it was emitted.
Value ended_payload(const RecordingHost& host) {
  // Without an end event the result is null, so callers first wait for bot:ended or let stop_bot
  // return.
  auto ended = host.events_named("bot:ended");
  return ended.empty() ? Value() : ended.back().payload;
}

// A column name cannot be a bound parameter, so it is joined into the statement and the callers
// pass literals; the id is bound. A null column reads as "NULL" and a missing session as "<no
// row>", so the two cannot be confused.
std::string session_column(const std::filesystem::path& db_path, const std::string& id, const std::string& column) {
  auto db = sql::Database::open(db_path, {sql::OpenMode::ReadOnly});
  auto st = db.prepare("SELECT coalesce(" + column + ", 'NULL') FROM sessions WHERE id = ?1");
  st.bind(1, id);
  return st.step() ? st.get_text(0) : std::string("<no row>");
}

// The variables are set in the test's own process, where a child would inherit them by default.
// The launch has to remove or replace them, which the checks on the child's recorded environment
// show.
TEST(BotLaunch, StartsTheFakeBotWithItsCommandLineAndEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> user;
    std::optional<std::string> expected_user;
  };
  // An empty id counts as signed out for the child: PM_USER_ID must be absent, not empty, and the
  // inherited value must not get through either.
  const Case cases[] = {{"signed out", std::nullopt, std::nullopt}, {"empty id", "", std::nullopt}, {"signed in", "u1", "u1"}};
  ::setenv("PM_COMBAT_FAST", "1", 1);
  ::setenv("pm_Combat_slow", "1", 1);
  ::setenv("PM_DEV_API_URL", "http://127.0.0.1:9", 1);
  ::setenv("PM_USER_ID", "inherited", 1);
  ::setenv("PM_DEVICE_ID", "inherited", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    BotProcess& bot = h.make();
    auto request = h.request(fake_args(h.root, Value::array(), {"--circuit", "12"}));
    request.user_id = c.user;
    ASSERT_TRUE(spawn_bot(bot, nullptr, request).ok());
    EXPECT_EQ(h.host->states(), (std::vector<std::string>{"starting", "running"}));
    EXPECT_EQ(bot_status_json(bot_status_snapshot(bot)),
              Value::parse(R"({"state":"running","responsive":true,"lastAliveAt":null,"lastEnd":null})"));
    EXPECT_EQ(bot_current_run_snapshot(bot), (CurrentRun{"circuit", "12"}));
    // The child writes this record itself after it starts, so spawn_bot can return before the
    // record exists.
    ASSERT_TRUE(eventually([&] { return h.root.fact("argv").has_value(); }));
    const Value start = *h.root.fact("argv");
    EXPECT_EQ(start["argv"][0], h.root.bot_folder() + "/main.py");
    EXPECT_EQ(start["argv"][3], "--circuit");
    EXPECT_EQ(start["argv"][4], "12");
    // The bot runs from the parent of its folder, not from the folder that holds main.py.
    EXPECT_EQ(start["cwd"], std::filesystem::path(h.root.bot_folder()).parent_path().string());
    const Value& env = start["env"];
    EXPECT_EQ(env["PM_DATA_ROOT"], h.root.root().string());
    EXPECT_EQ(env["DOFUS_DATA_PATH"], h.root.root().string());
    EXPECT_EQ(env["PYTHONUTF8"], "1");
    EXPECT_EQ(env["PYTHONIOENCODING"], "utf-8");
    EXPECT_EQ(env["PM_PARENT_GUARDED"], "1");
    EXPECT_EQ(env["SENTRY_ENVIRONMENT"], "production");
    // The mixed-case name shows that the PM_COMBAT_ prefix is matched without regard to case.
    for (const char* gone : {"PM_COMBAT_FAST", "pm_Combat_slow", "PM_DEV_API_URL", "PM_DEVICE_ID"})
      EXPECT_FALSE(env.contains(gone)) << gone;
    if (c.expected_user) {
      EXPECT_EQ(env["PM_USER_ID"], *c.expected_user);
    } else {
      EXPECT_FALSE(env.contains("PM_USER_ID"));
    }

    auto file = read_bot_process_file(h.root.bot_process_json());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->pid, start["pid"].get<std::uint32_t>());
    // A pid can be reused after a process ends; together with the start time it identifies this
    // one process. The lookup needs the bot to be still running, so it comes before the stop.
    EXPECT_EQ(file->startTime, platform::system_processes().find(file->pid)->start_time);
    EXPECT_TRUE(file->spawnedAtIso.has_value());
    // The file keeps the id as it was requested: for the empty case it holds an empty string,
    // although the environment drops it.
    EXPECT_EQ(file->userId, c.user);
    EXPECT_FALSE(file->sessionId || file->gameTopmostHwnd || file->gameClientPid || file->continueSession);

    // A second launch is refused while the first runs, and the stop that follows still succeeds on
    // the first one.
    EXPECT_EQ(spawn_bot(bot, nullptr, request).error(), "Bot is already running");
    ASSERT_TRUE(stop_bot(bot, nullptr).ok());
    // The file is gone by the time stop_bot returns, whereas the process table is given time to
    // catch up below.
    EXPECT_FALSE(std::filesystem::exists(h.root.bot_process_json()));
    EXPECT_TRUE(eventually([&] { return pid_gone(file->pid); }));
  }
  // The environment belongs to the whole test process, so values left here would reach the
  // children of later tests.
  for (const char* v : {"PM_COMBAT_FAST", "pm_Combat_slow", "PM_DEV_API_URL", "PM_USER_ID", "PM_DEVICE_ID"}) ::unsetenv(v);
}

TEST(BotLaunch, RefusalsChangeNothingAndEmitNothing) {
  Harness h;
  // This one is never launched; it serves the last check, a stop with nothing running.
  BotProcess& bot = h.make();
  struct Case {
    const char* name;
    std::function<std::shared_ptr<BotProcess>()> make;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"no bot folder", [&] { return new_bot_process("", Supervision{}); }, "❌ Chemin du bot introuvable — installation corrompue"},
      {"no main.py",
       [&] { return new_bot_process(h.root.root().string(), Supervision{}); },
       "❌ main.py introuvable dans « " + h.root.root().string() + " » — installation corrompue"},
      {"interpreter missing",
       [&] {
         Supervision s;
         s.interpreter = [] { return std::string("/nonexistent/python3"); };
         // The failing spawn gets the recording host, so the empty event list checked at the end
         // covers it: not even "starting" may be announced.
         s.make_host = [host = h.host](const runtime::AppCoreHandle&) { return std::static_pointer_cast<BotHost>(host); };
         return new_bot_process(h.root.bot_folder(), std::move(s));
       },
       "Failed to spawn bot: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own process, so a state left by one refusal cannot hide in the next.
    auto b = c.make();
    auto r = spawn_bot(*b, nullptr, h.request({}));
    ASSERT_FALSE(r.ok());
    // Just the start is compared, because a failed spawn adds a system message after the prefix.
    EXPECT_EQ(r.error().substr(0, c.error_prefix.size()), c.error_prefix);
    EXPECT_EQ(bot_state(*b), BotState::Stopped);
    EXPECT_EQ(bot_current_run_snapshot(*b), std::nullopt);
  }
  EXPECT_TRUE(h.host->events().empty());
  EXPECT_EQ(stop_bot(bot, nullptr).error(), "Bot is not running");
}

TEST(BotLaunch, AThreadThatCannotStartEndsTheRunAndAnswersAnError) {
  Harness h;
  // The starter is replaced before make builds the process. Returning false stands for a thread
  // that could not be created; the other names go to the real starter so that the rest of the
  // launch works.
  h.starter = [](std::string_view name, std::function<void()> body) {
    if (name == "monitor") return false;
    return start_detached_thread(name, std::move(body));
  };
  BotProcess& bot = h.make();
  auto r = spawn_bot(bot, nullptr, h.request(fake_args(h.root)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to spawn bot: unable to start the monitor thread");
  EXPECT_EQ(bot_state(bot), BotState::Stopped);
  // The failure comes after "running" was announced, so the run has to be ended in full: a
  // "stopped" state, one end event and no process file. A refusal before the spawn emits none of
  // these.
  EXPECT_EQ(h.host->states(), (std::vector<std::string>{"starting", "running", "stopped"}));
  EXPECT_EQ(h.host->events_named("bot:ended").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(h.root.bot_process_json()));
}

TEST(BotLines, PauseAndResumeReachTheBotAndTheirEventsComeBack) {
  Harness h;
  BotProcess& bot = h.make();
  // the fake keeps running after its finish line, so that the lines after it reach it too
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, Value::parse(R"([{"silent":["finish"]}])")))).ok());
  // Resume and give up are accepted in the paused state alone, and the error names the current
  // state.
  EXPECT_EQ(send_resume(bot).error(), "Bot is not paused (state: running)");
  EXPECT_EQ(send_give_up(bot).error(), "Bot is not paused (state: running)");
  ASSERT_TRUE(send_pause(bot).ok());
  ASSERT_TRUE(h.host->wait_event("bot:paused"));
  // send_pause just writes the line. The state changes when the bot's own paused event comes back,
  // so a resume sent before this wait could be refused.
  ASSERT_TRUE(eventually([&] { return bot_state(bot) == BotState::Paused; }));
  ASSERT_TRUE(send_resume(bot).ok());
  ASSERT_TRUE(eventually([&] { return bot_state(bot) == BotState::Running; }));
  // The flags true, false, true become "finish:sell,close": a false flag adds no word to the line.
  ASSERT_TRUE(send_finish_command(bot, true, false, true).ok());
  ASSERT_TRUE(send_dofus_settings_ready(bot, 7, "applied-ok").ok());
  // An issue is lowercase letters and hyphens, such as applied-ok. Empty, capitalised, with a
  // digit, with a space or too long, it is refused.
  for (std::string_view bad : {"", "Applied", "a1", "with space", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
    EXPECT_FALSE(send_dofus_settings_ready(bot, 7, bad).ok()) << bad;
  EXPECT_EQ(send_dofus_settings_ready(bot, 7, "A").error(), "Issue de réglages Dofus mal formée : \"A\"");
  ASSERT_TRUE(eventually([&] { return h.root.stdin_lines().size() >= 4; }));
  // Comparing the whole list also shows that the refused calls wrote nothing to the bot.
  EXPECT_EQ(h.root.stdin_lines(),
            (std::vector<std::string>{"pause", "resume", "finish:sell,close", "dofus_settings_ready:7:applied-ok"}));
  EXPECT_EQ(h.host->states(), (std::vector<std::string>{"starting", "running", "paused", "running"}));
  EXPECT_EQ(h.host->events_named("bot:paused")[0].payload, Value::parse(R"({"type":"paused","reason":"user"})"));
}

TEST(BotLiveness, HeartbeatsKeepItResponsiveAndASilenceGivesOneReport) {
  Harness h;
  BotProcess& bot = h.make();
  // Beats every 0.05 s run for one second, then stop for 1.5 s, then start again. The first part
  // must give no report, the gap one, and the return another.
  auto script = steps({Value{{"heartbeat", {{"every", 0.05}}}}, Value{{"sleep", 1.0}}, Value{{"mark", "silent"}},
                       Value{{"silence", true}}, Value{{"sleep", 1.5}}, Value{{"heartbeat", {{"every", 0.05}}}},
                       Value{{"mark", "back"}}});
  auto request = h.request(fake_args(h.root, script));
  request.user_id = "u7";
  ASSERT_TRUE(spawn_bot(bot, nullptr, request).ok());
  ASSERT_TRUE(eventually([&] { return h.root.fact("mark").has_value(); }));
  EXPECT_TRUE(h.host->events_named("bot:liveness").empty()) << "a second of heartbeats is not a silence";
  EXPECT_TRUE(bot_status_snapshot(bot).last_alive_at.has_value());
  ASSERT_TRUE(h.host->wait_event("bot:liveness"));
  // The second report is the recovery, which comes when the beats resume. The exact count of two
  // then shows that a long silence is not reported again and again.
  ASSERT_TRUE(eventually([&] { return h.host->events_named("bot:liveness").size() >= 2; }));
  const auto liveness = h.host->events_named("bot:liveness");
  ASSERT_EQ(liveness.size(), 2u);
  EXPECT_EQ(liveness[0].payload["responsive"], false);
  EXPECT_TRUE(liveness[0].payload["lastAliveAt"].is_number_unsigned());
  EXPECT_EQ(liveness[1].payload["responsive"], true);
  // The one reset belongs to the silence and carries the run's user; the recovery adds none.
  EXPECT_EQ(h.host->resets(), (std::vector<std::optional<std::string>>{"u7"}));
  EXPECT_TRUE(bot_status_snapshot(bot).responsive);
}

TEST(BotReplay, TheStickyKindsAreKeptAndReemittedWhileTheBotRuns) {
  Harness h;
  BotProcess& bot = h.make();
  // launch_step is sent twice to show replacement, and harvest once as a kind that is relayed but
  // not kept.
  auto script = steps({Value{{"ipc", {{"type", "launch_step"}, {"step", 1}}}},
                       Value{{"ipc", {{"type", "session_stats"}, {"n", 1}}}},
                       Value{{"ipc", {{"type", "launch_step"}, {"step", 2}}}},
                       Value{{"ipc", {{"type", "harvest"}, {"item", 3}}}},
                       Value{{"ipc", {{"type", "interrupted"}, {"reason", "full"}, {"block_index", 0}}}},
                       Value{{"ipc", {{"type", "hunt_state"}, {"huntId", 7}, {"step", 1}}}}, Value{{"mark", "done"}}});
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, script))).ok());
  // hunt_state is the last message of the script, so the ones before it have been handled when it
  // arrives.
  ASSERT_TRUE(h.host->wait_event("bot:hunt_state"));
  std::vector<std::string> names;
  for (auto& e : bot_replay_snapshot(bot)) names.push_back(e.name);
  // There is one entry per kind. launch_step stands after session_stats although its first report
  // came earlier, and its payload is that of step 2.
  EXPECT_EQ(names, (std::vector<std::string>{"session_stats", "launch_step", "interrupted", "hunt_state"}));
  EXPECT_EQ(bot_replay_snapshot(bot)[1].payload["step"], 2);
  // The mark is added to the replayed copy; the live event checked below goes out without it.
  EXPECT_EQ(bot_replay_snapshot(bot)[2].payload["replayed"], true);
  EXPECT_EQ(h.host->events_named("bot:harvest").size(), 1u);
  EXPECT_FALSE(h.host->events_named("bot:interrupted")[0].payload.contains("replayed"));
  ASSERT_TRUE(stop_bot(bot, nullptr).ok());
  // A stopped run has nothing left to replay, so a window that reads the snapshot later cannot
  // show the steps of an old run.
  EXPECT_TRUE(bot_replay_snapshot(bot).empty());
  EXPECT_EQ(bot_current_run_snapshot(bot), std::nullopt);
}

TEST(BotStop, ABotThatIgnoresStopIsKilledAfterTheGraceAndItsSessionClosed) {
  Harness h;
  BotProcess& bot = h.make();
  // The session row is created before the heartbeat names it, so the stop finds a row to close.
  // The grandchild is there to show that the kill reaches the whole process tree, not just the
  // bot.
  auto script = steps({create_session_step("s1", "2020-01-01T00:00:00.000000"),
                       Value{{"heartbeat", {{"every", 0.05}, {"session_id", "s1"}}}}, Value{{"grandchild", true}},
                       Value{{"mark", "ready"}}});
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, script, {"--ignore-stop"}))).ok());
  ASSERT_TRUE(eventually([&] { return h.root.fact("mark").has_value(); }));
  // The session id reaches the process file through a heartbeat. Stopping earlier could end the
  // run without a known session, and no row would be closed.
  ASSERT_TRUE(eventually([&] {
    auto f = read_bot_process_file(h.root.bot_process_json());
    return f && f->sessionId == "s1";
  }));
  // Both pids are read from the bot's own records before the stop, to be looked up in the process
  // table afterwards.
  const auto pid = h.root.fact("pid")->at("pid").get<std::uint32_t>();
  const auto grandchild = h.root.fact("grandchild")->at("grandchild").get<std::uint32_t>();
  ASSERT_TRUE(stop_bot(bot, nullptr).ok());
  EXPECT_EQ(bot_state(bot), BotState::Stopped);
  EXPECT_EQ(h.host->states(), (std::vector<std::string>{"starting", "running", "stopping", "stopped"}));
  EXPECT_TRUE(eventually([&] { return h.root.stdin_lines() == std::vector<std::string>{"stop"}; }));
  // stop_bot returns after the end is recorded, so neither the state nor the event needs a wait
  // here.
  const Value end = ended_payload(*h.host);
  EXPECT_EQ(end["kind"], "stopped");
  EXPECT_EQ(end["cause"], "stopped_forcibly");
  EXPECT_EQ(end["sessionId"], "s1");
  // An end that was asked for is not shown as a failure, even when it took a kill.
  EXPECT_EQ(end["visible"], false);
  EXPECT_EQ(end["signal"], SIGKILL);
  EXPECT_EQ(session_column(h.root.sessions_db(), "s1", "status"), "aborted");
  EXPECT_EQ(session_column(h.root.sessions_db(), "s1", "end_cause"), "stopped_forcibly");
  EXPECT_FALSE(std::filesystem::exists(h.root.bot_process_json()));
  EXPECT_TRUE(eventually([&] { return pid_gone(pid) && pid_gone(grandchild); }));
  // The killed bot cannot let go of its keys and buttons itself, so one reset is expected from the
  // host, and the position watcher is resumed once.
  EXPECT_EQ(h.host->resets().size(), 1u);
  EXPECT_EQ(h.host->watcher_resumes(), 1);
  EXPECT_EQ(stop_bot(bot, nullptr).error(), "Bot is not running");
  EXPECT_EQ(h.host->events_named("bot:ended").size(), 1u) << "the monitor records nothing after the stop";
}

TEST(BotEnd, HowTheRunEndedIsRecordedOnce) {
  // The traceback case puts this path in its message and expects "~" in its place, so the message
  // must not carry the user's home folder.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
  struct Case {
    const char* name;
    Value script;
    std::string kind;
    Value cause;
    bool visible;
    Value message;
    bool inputs_reset;
  };
  // In three cases 0.2 s of beats at 0.05 s come first, so the run counts as alive before it ends.
  // Exit code 0 alone does not make a normal end: without the "exiting" message it is still
  // "died". Without any beat the end is recorded but not visible. The declared exit has no cause
  // and asks for no input reset.
  const Case cases[] = {
      {"SIGSEGV", steps({Value{{"heartbeat", {{"every", 0.05}}}}, Value{{"sleep", 0.2}}, Value{{"signal", "SEGV"}}}),
       "died", "bot_crashed", true, nullptr, true},
      {"traceback then exit 1",
       steps({Value{{"heartbeat", {{"every", 0.05}}}}, Value{{"sleep", 0.2}},
              Value{{"traceback", "FileNotFoundError: " + home + "/secret.json"}}, Value{{"exit", 1}}}),
       "died", "bot_error", true, "FileNotFoundError: ~/secret.json", true},
      {"heartbeats then exit 0", steps({Value{{"heartbeat", {{"every", 0.05}}}}, Value{{"sleep", 0.2}}, Value{{"exit", 0}}}),
       "died", "bot_stopped_externally", true, nullptr, true},
      {"exit before any heartbeat", steps({Value{{"exit", 3}}}), "died", "bot_ended_unfinalized", false, nullptr, true},
      {"declared exit", steps({Value{{"ipc", {{"type", "exiting"}}}}, Value{{"exit", 0}}}), "declared", nullptr, false,
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::Capture logs;
    Harness h;
    BotProcess& bot = h.make();
    ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, c.script))).ok());
    ASSERT_TRUE(h.host->wait_event("bot:ended"));
    // The event can arrive before the state has changed, so both are waited for.
    ASSERT_TRUE(eventually([&] { return bot_state(bot) == BotState::Stopped; }));
    const Value end = ended_payload(*h.host);
    EXPECT_EQ(end["kind"], c.kind);
    EXPECT_EQ(end["cause"], c.cause);
    EXPECT_EQ(end["visible"], c.visible);
    EXPECT_EQ(end["message"], c.message);
    EXPECT_EQ(end["replayed"], false);
    EXPECT_EQ(h.host->resets().size(), c.inputs_reset ? 1u : 0u);
    const auto status = bot_status_snapshot(bot);
    // Just a visible end is kept in the status for a later reader; the others leave last_end
    // empty.
    EXPECT_EQ(status.last_end.has_value(), c.visible);
    if (status.last_end) {
      // The stored copy is marked as replayed, while the event emitted live had false.
      EXPECT_TRUE(status.last_end->replayed);
      // An acknowledgement clears the end whose time it names. One millisecond off, it is ignored,
      // so an answer meant for another end cannot hide this one.
      ack_bot_end(bot, status.last_end->at_ms + 1);
      EXPECT_TRUE(bot_status_snapshot(bot).last_end.has_value());
      ack_bot_end(bot, status.last_end->at_ms);
      EXPECT_FALSE(bot_status_snapshot(bot).last_end.has_value());
    }
    if (std::string(c.name) == "SIGSEGV") {
      EXPECT_EQ(end["signal"], SIGSEGV);
      bool logged = false;
      // A death by signal also leaves a line in the bot log, on the "system" stream, which keeps
      // it apart from the bot's own output.
      for (auto& e : h.host->events_named("bot:log"))
        logged = logged || (e.payload["line"] == "Bot exited with status: signal: 11 (SIGSEGV)" && e.payload["stream"] == "system");
      EXPECT_TRUE(logged);
    }
    EXPECT_EQ(h.host->states().back(), "stopped");
    EXPECT_EQ(h.host->events_named("bot:ended").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(h.root.bot_process_json()));
  }
}

TEST(BotOutput, LogLinesLoseTheirLineEndAndInvalidUtf8IsSkipped) {
  Harness h;
  BotProcess& bot = h.make();
  // "a\r\n", invalid bytes, "b\r\r\n", "@@IPC" (a log line), "@@IPC@@" alone (dropped), then stderr.
  auto script = steps({Value{{"out_hex", "610d0a" "fffe0a" "620d0d0a" "4040495043" "0a" "40404950434040" "0a"}},
                       Value{{"err_hex", "ff0a" "0a" "65720a"}}, Value{{"exit", 0}}});
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, script))).ok());
  // The log lines are read right after this wait, so the end event must come after both streams
  // have been read to their end.
  ASSERT_TRUE(h.host->wait_event("bot:ended"));
  std::map<std::string, std::vector<std::string>> lines;  // the two streams interleave freely
  for (auto& e : h.host->events_named("bot:log")) lines[e.payload["stream"]].push_back(e.payload["line"]);
  // One carriage return goes with the line end: "b\r\r\n" keeps its first one and gives "b\r". The
  // line of invalid bytes is dropped whole, with no replacement characters.
  EXPECT_EQ(lines["stdout"], (std::vector<std::string>{"a", "b\r", "@@IPC"}));
  // An empty line is still a log line and stays, unlike the invalid one before it.
  EXPECT_EQ(lines["stderr"], (std::vector<std::string>{"", "er"}));
}

TEST(BotCharacters, ReportsAreStoredInArrivalOrderAndAnswered) {
  Harness h;
  BotProcess& bot = h.make();
  // The character id stays 5 and the level changes, so the three snapshots compete for one stored
  // character.
  auto snapshot = [](int level) {
    return Value{{"ipc", {{"type", "character_snapshot"}, {"character", {{"characterId", 5}, {"level", level}}}}}};
  };
  // The fourth snapshot has no characterId and is refused as invalid. The roster comes last, with
  // a content that is not recognized.
  auto script = steps({snapshot(1), snapshot(2), snapshot(3),
                       Value{{"ipc", {{"type", "character_snapshot"}, {"character", {{"name", "x"}}}}}},
                       Value{{"ipc", {{"type", "account_roster"}, {"nothing", true}}}}, Value{{"mark", "sent"}}});
  auto request = h.request(fake_args(h.root, script));
  request.user_id = "u1";
  log::Capture logs;
  ASSERT_TRUE(spawn_bot(bot, nullptr, request).ok());
  // The roster is the last message and reports are handled in order, so its answer means that the
  // four character answers are in.
  ASSERT_TRUE(h.host->wait_event("account_roster:changed"));
  const auto changed = h.host->events_named("characters:changed");
  ASSERT_EQ(changed.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(changed[i].payload, Value::parse(R"({"stored":true,"reason":null})"));
  EXPECT_EQ(changed[3].payload, Value::parse(R"({"stored":false,"reason":"invalid"})"));
  EXPECT_TRUE(logs.contains("⚠️ characters:changed : écriture refusée (invalid)"));
  EXPECT_EQ(h.host->events_named("account_roster:changed")[0].payload,
            Value::parse(R"({"stored":false,"reason":"unrecognized"})"));
  // The report itself is relayed to the app four times, the refused one included; storing is a
  // separate step with its own event.
  EXPECT_EQ(h.host->events_named("bot:character_snapshot").size(), 4u);
  const Value stored = data::list_synced_characters(h.root.root(), std::string("u1"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["level"], 3) << "the last snapshot wins: stored in arrival order";
}

TEST(BotExit, TheExitHookClosesTheLiveSessionAndResetsInputsWithTheBotsPid) {
  Harness h;
  BotProcess& bot = h.make();
  auto script = steps({create_session_step("s9", "2020-01-01T00:00:00.000000"),
                       Value{{"heartbeat", {{"every", 0.05}, {"session_id", "s9"}}}}, Value{{"mark", "ready"}}});
  auto request = h.request(fake_args(h.root, script));
  request.user_id = "u3";
  // With no live session the call succeeds with 0, the number of sessions closed, rather than
  // failing.
  EXPECT_EQ(close_live_session(bot, h.root.sessions_db()).value(), 0) << "nothing live yet";
  ASSERT_TRUE(spawn_bot(bot, nullptr, request).ok());
  // The last-alive time shows that a heartbeat was handled, and with it the session id that the
  // closing needs.
  ASSERT_TRUE(eventually([&] { return h.root.fact("mark").has_value() && bot_status_snapshot(bot).last_alive_at; }));
  // A closing that fails is answered as the failure, not as "nothing closed".
  const auto damaged = h.root.root() / "damaged.db";
  { std::ofstream(damaged) << "this is not a database, only text long enough to be read as a header"; }
  const auto refused = close_live_session(bot, damaged);
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().empty());
  // The refusal above did not make the process forget its session: the same call on the right
  // database still closes one row.
  EXPECT_EQ(close_live_session(bot, h.root.sessions_db()).value(), 1);
  EXPECT_EQ(session_column(h.root.sessions_db(), "s9", "end_cause"), "app_closed");
  EXPECT_NE(session_column(h.root.sessions_db(), "s9", "ended_at"), "NULL");

  // The release helper inherits the record path from this process, so the variable is set just
  // around the call, and the running bot keeps its own record.
  const auto reset_record = h.root.root() / "reset.jsonl";
  ::setenv("FAKEBOT_RECORD", reset_record.c_str(), 1);
  log::Capture logs;
  release_inputs_on_exit(bot, h.root.root());
  ::unsetenv("FAKEBOT_RECORD");
  // The bot is still running at this point, since the exit hook resets inputs without stopping it
  // here, so its process file can still be read.
  const auto pid = read_bot_process_file(h.root.bot_process_json())->pid;
  // The file exists before its first line is written, so its size is checked as well.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(reset_record) && std::filesystem::file_size(reset_record) > 0; }));
  std::ifstream in(reset_record);
  std::string first;
  std::getline(in, first);
  const Value reset = Value::parse(first);
  // The argument carries the pid of the bot whose inputs are to be released, not the pid of the
  // helper.
  EXPECT_EQ(reset["argv"][1], "--release-inputs=" + std::to_string(pid));
  EXPECT_EQ(reset["env"]["PM_USER_ID"], "u3");
}

TEST(BotStop, AStopRightAfterAGameCloseWaitsForTheBotToSayItIsDone) {
  Harness h;
  BotProcess& bot = h.make();
  // the fake confirms no game close: the stop stays deferred until the wait runs out
  ASSERT_TRUE(spawn_bot(bot, nullptr, h.request(fake_args(h.root, Value::parse(R"([{"silent":["close_game"]}])"), {"--ignore-stop"}))).ok());
  ASSERT_TRUE(send_pause(bot).ok());
  ASSERT_TRUE(eventually([&] { return bot_state(bot) == BotState::Paused; }));
  ASSERT_TRUE(close_game_request(bot).ok());
  log::Capture logs;
  ASSERT_TRUE(stop_bot(bot, nullptr).ok());
  // The log line shows that the stop took the deferred path, as the final order of lines would
  // look the same without a wait.
  EXPECT_TRUE(logs.contains("🔄 Fermeture du jeu en cours, arrêt différé..."));
  EXPECT_TRUE(eventually([&] { return h.root.stdin_lines() == std::vector<std::string>{"pause", "close_game", "stop"}; }));
  // The bot neither confirms the close nor obeys the stop, so the wait runs out, "stop" is sent,
  // and the run ends by force.
  EXPECT_EQ(ended_payload(*h.host)["cause"], "stopped_forcibly");
}

}  // namespace
}  // namespace pm::bot
