// The bot run commands through the real dispatcher and command table, with the fake bot as a
// real child process.
//
// A run lives as long as the process that started it (its supervision threads and containment
// die with it), so the sequence start → pause → … → stop runs in-process on an application
// whose states are built here with scaled-down timings; the command console is checked with
// single-shot commands, a start included.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/bot_host.hpp"
#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "app/identity.hpp"
#include "app/setup_steps.hpp"
#include "app/support_binaries.hpp"
#include "bot/bot_process_file.hpp"
#include "bot/bot_test_support.hpp"
#include "bot/launch.hpp"
#include "platform/process_table.hpp"
#include "commands/bot_session_info.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/runtime/runtime.hpp"
#include "data/data_paths.hpp"
#include "data/user_context.hpp"
#include "core/sqlite/sqlite.hpp"
#include "shell/app.hpp"
#include "shell/plugins/single_instance.hpp"
#include "support/fixtures/game_host.hpp"
#include "support/game_process_lock.hpp"
#include "support/temp_dir.hpp"

namespace pm::commands {
namespace {

namespace stdfs = std::filesystem;
using bot::testing::BotRoot;
using bot::testing::eventually;
using json::Value;

// "ok <compact JSON>" or "error <text>".
std::string answer_of(const shell::AppHandle& app, const std::string& command, const std::string& payload = "{}") {
  // The responder may be called on another thread, so the answer travels through a promise and the
  // caller waits for it.
  std::promise<shell::Answer> answered;
  auto future = answered.get_future();
  app->invoke(shell::Invocation{command, json::parse(payload),
                                shell::Responder([&](shell::Answer a) { answered.set_value(std::move(a)); }), app});
  const shell::Answer a = future.get();
  // Callers cut off the first three characters, "ok ", to get at the JSON.
  return a.ok ? "ok " + a.json : "error " + a.error_text();
}

// An application with the real dispatcher and the states the bot commands use; the fake bot
// records to a file named by FAKEBOT_RECORD, which the bot inherits.
class BotCommands : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("FAKEBOT_RECORD", root.record().c_str(), 1);
    app = std::make_shared<shell::App>();
    app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
    // Shortened timings keep the waits of the tests small, while the host comes from the
    // application's own maker, so the bot's events reach the app built here.
    bot::Supervision s;
    s.timings = bot::testing::fast_timings();
    // The interpreter is copied into the lambda, so a later call does not reach back into the
    // fixture.
    s.interpreter = [i = root.interpreter()] { return i; };
    s.make_host = app::make_bot_host;
    bot = bot::new_bot_process(root.bot_folder(), std::move(s));
    // Commands find these states by type, so they are all in place before the first call.
    app->states().manage(bot);
    app->states().manage(std::make_shared<data::UserContext>());
    app->states().manage(std::make_shared<data::DataPaths>(data::DataPaths{root.root()}));
    app->states().manage(std::make_shared<data::SessionsDb>(data::SessionsDb{root.sessions_db()}));
    app->states().manage(std::make_shared<app::StartupNotices>());
    // Events can arrive while the test thread is reading the list, hence the lock here and in
    // events_named.
    app->add_event_sink([this](const shell::Event& e) {
      std::lock_guard lock(events_mutex);
      events.push_back(e.name);
    });
  }

  void TearDown() override {
    // A test that stops at a failed ASSERT can leave its bot running. It is stopped here, while
    // the app and the folder it uses still exist.
    if (bot::bot_state(*bot) != bot::BotState::Stopped) (void)bot::stop_bot(*bot, app);
    ::unsetenv("FAKEBOT_RECORD");
    ::unsetenv("FAKEBOT_SCRIPT_FILE");
  }

  std::string call(const std::string& command, const std::string& payload = "{}") {
    return answer_of(app, command, payload);
  }

  // The steps the next fake bot plays, from the file the real launch path leaves it to find.
  void script_next_bot(const std::string& steps) {
    // The child inherits the variable when it is started, so this has to be called before
    // bot_start.
    const auto file = root.root() / "fakebot-script.json";
    std::ofstream(file) << steps;
    ::setenv("FAKEBOT_SCRIPT_FILE", file.c_str(), 1);
  }
  std::size_t events_named(const std::string& name) {
    std::lock_guard lock(events_mutex);
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), name));
  }

  // Asks through bot_status rather than the bot object, so the tests wait on the state the command
  // reports.
  std::string state_word() {
    const std::string status = call("bot_status");
    return json::parse(status.substr(3))["state"].get<std::string>();
  }

  // The arguments after main.py of the latest start the fake recorded.
  std::vector<std::string> last_argv() {
    std::vector<std::string> out;
    // A record with argv marks a start. Each one overwrites the result, so the last remains, and
    // the + 1 skips the path of main.py.
    for (const auto& f : root.facts())
      if (f.contains("argv")) out.assign(f["argv"].begin() + 1, f["argv"].end());
    return out;
  }
  std::size_t starts() {
    std::size_t n = 0;
    // Adds 1 for a record with argv and 0 for any other record.
    for (const auto& f : root.facts()) n += f.contains("argv");
    return n;
  }
  Value last_start() {
    // Stays null if no start was recorded, so callers wait for starts() first.
    Value out;
    for (const auto& f : root.facts())
      if (f.contains("argv")) out = f;
    return out;
  }

  // Declared first and so destroyed last, after the app and the bot that work in its folder.
  BotRoot root;
  shell::AppHandle app;
  std::shared_ptr<bot::BotProcess> bot;
  std::mutex events_mutex;
  std::vector<std::string> events;
};

// The status of a bot that has no end to show; responsive is true even while it is stopped.
constexpr const char* kStopped = R"(ok {"state":"stopped","responsive":true,"lastAliveAt":null,"lastEnd":null})";

// The extra text goes last inside options and may repeat a key, in which case the later value
// counts: "loopMode":true after the default false gives --loop in the run test.
std::string start_payload(const std::string& mode, const std::string& config, const std::string& extra = "") {
  return R"({"mode":")" + mode + R"(","configPath":")" + config +
         R"(","options":{"loopMode":false,"debug":false,"pauseEvery":0,"pauseDuration":0,"combatMode":"auto",)"
         R"("inventoryMode":"auto","disabledMapIds":[],"disabledResourceTypes":[],"harvestEnabled":true,)"
         R"("sessionDurationEnabled":false,"sessionDurationMinutes":0,"loopCount":0)" +
         (extra.empty() ? "" : "," + extra) + "}}";
}

// A delayed return to the front is a timer, not a sleeping worker: with more delays pending
// than there are workers, bot_stop (and any other asynchronous command) still answers at once,
// and a short delay still answers after its time.
TEST_F(BotCommands, PendingWindowDelaysOnEveryWorkerLeaveBotStopAnswering) {
  // Like answer_of, but returns at once with the future. The promise is shared, because a delayed
  // answer may come long after this lambda has returned.
  auto send = [this](const std::string& command, const std::string& payload) {
    auto answered = std::make_shared<std::promise<shell::Answer>>();
    auto future = answered->get_future();
    app->invoke(shell::Invocation{command, json::parse(payload),
                                  shell::Responder([answered](shell::Answer a) { answered->set_value(std::move(a)); }),
                                  app});
    return future;
  };
  std::vector<std::future<shell::Answer>> delayed;
  // Two more than there are workers, each an hour long (3600000 ms): if a delay held a worker,
  // none would be left for the commands below.
  for (std::size_t i = 0; i < runtime::runtime().worker_count() + 2; ++i)
    delayed.push_back(send("revenir_au_premier_plan", R"({"millis":3600000})"));
  auto stop = send("bot_stop", "{}");
  // A bounded wait turns a blocked dispatcher into a failed test instead of one that hangs.
  ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The refusal is the proof wanted here: the command was run and answered, although there is no
  // bot to stop.
  EXPECT_EQ(stop.get().error_text(), "Bot is not running");
  auto status = send("bot_status", "{}");
  ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(status.get().ok);
  auto soon = send("revenir_au_premier_plan", R"({"millis":30})");
  ASSERT_EQ(soon.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(soon.get().json, "null");
  // A wait of zero only looks at the state. All long delays must still be open, or the answers
  // above would have proved nothing.
  for (auto& d : delayed) EXPECT_EQ(d.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
}

// The game is not closed under a running bot: the answer is false and no signal reaches it.
TEST_F(BotCommands, CloseDofusIsRefusedDuringARun) {
  // Taken before the game starts and, as locals are destroyed in reverse order, held until the
  // game object is gone.
  test::GameProcessLock only_ours;
  test::GameHost game("polite");
  ASSERT_EQ(call("bot_start", start_payload("circuit", "12")), R"(ok "Bot started")");
  ASSERT_TRUE(eventually([&] { return starts() == 1; }));
  // The refusal is a normal answer with the value false, not an error.
  EXPECT_EQ(call("close_dofus"), "ok false");
  EXPECT_FALSE(game.child->try_wait()) << "the game still runs";
  ASSERT_TRUE(bot::stop_bot(*bot, app).ok());
  // The same call succeeds once the bot has stopped, so the run was what stood in its way.
  EXPECT_EQ(call("close_dofus"), "ok true");
  // The game ended by SIGTERM, the signal that asks a process to quit.
  EXPECT_EQ(game.child->wait().signal(), std::optional<int>(SIGTERM));
}

TEST_F(BotCommands, ARunFromStartToStop) {
  script_next_bot(R"([{"silent":["finish","give_up"]}])");  // the run stays paused and goes on after its finish lines
  // before
  EXPECT_EQ(call("bot_status"), kStopped);
  EXPECT_EQ(call("bot_current_run"), "ok null");
  EXPECT_EQ(call("bot_get_session_info"), "ok null");
  EXPECT_EQ(call("bot_replay_state"), "ok 0");
  // Stop and pause word their refusals differently: one says that nothing runs, the other names
  // the state it found.
  EXPECT_EQ(call("bot_pause"), "error Bot is not active (state: stopped)");
  EXPECT_EQ(call("bot_stop"), "error Bot is not running");

  // Set before the start, because the id is handed to the bot both as --user-id and as PM_USER_ID.
  app->states().try_get<data::UserContext>()->set_current_user_id("u1");
  const std::string options = R"("loopMode":true,"disabledMapIds":["1","2"],"depositChests":["bank"],"continueSession":"s_1")";
  ASSERT_EQ(call("bot_start", start_payload("circuit", "12", options)), R"(ok "Bot started")");
  ASSERT_TRUE(eventually([&] { return starts() == 1; }));
  // Options that the payload leaves out still reach the bot with a default, such as --aggression
  // and --posture, while the zero pause values and the false debug flag add no argument. The two
  // map ids are joined with a bar into one argument: "1" and "2" become 1|2.
  EXPECT_EQ(last_argv(), (std::vector<std::string>{"--circuit", "12", "--loop", "--combat-mode", "auto", "--aggression",
                                                   "surrender", "--posture", "equilibre", "--inventory-mode", "auto",
                                                   "--disabled-map-ids=1|2", "--deposit-chests", "bank",
                                                   "--transport-strategy", "0", "--continue-session", "s_1",
                                                   "--user-id", "u1"}));
  const Value start = last_start();
  EXPECT_EQ(start["argv"][0], root.bot_folder() + "/main.py");
  // The bot runs in the folder above its own.
  EXPECT_EQ(start["cwd"], stdfs::path(root.bot_folder()).parent_path().string());
  EXPECT_EQ(start["env"]["PM_DATA_ROOT"], root.root().string());
  EXPECT_EQ(start["env"]["DOFUS_DATA_PATH"], root.root().string());
  EXPECT_EQ(start["env"]["PM_USER_ID"], "u1");
  EXPECT_EQ(start["env"]["PYTHONUTF8"], "1");
  EXPECT_EQ(start["env"]["PYTHONIOENCODING"], "utf-8");
  auto file = bot::read_bot_process_file(root.bot_process_json());
  ASSERT_TRUE(file.has_value());
  // The session being continued is noted in bot-process.json too, not just on the command line.
  EXPECT_EQ(file->continueSession, "s_1");

  // during
  EXPECT_EQ(call("bot_start", start_payload("circuit", "13")), "error Bot is already running");
  EXPECT_EQ(call("bot_start_sync", R"({"featureSwitches":{"zaap-tour":true},"debug":false})"),
            "error Bot is already running");
  // Neither refusal above launched a second process.
  EXPECT_EQ(starts(), 1u);
  EXPECT_EQ(call("bot_status"), R"(ok {"state":"running","responsive":true,"lastAliveAt":null,"lastEnd":null})");
  EXPECT_EQ(call("bot_current_run"), R"(ok {"mode":"circuit","entityId":"12"})");
  // Resume, close game and give up need a paused bot, and the refusal names the state it found
  // instead.
  EXPECT_EQ(call("bot_resume"), "error Bot is not paused (state: running)");
  EXPECT_EQ(call("bot_close_game"), "error Bot is not paused (state: running)");
  EXPECT_EQ(call("bot_give_up"), "error Bot is not paused (state: running)");

  // session.json three levels down: the latest written is the live one
  const auto s1 = root.root() / "sessions/u/2024-01-01/s1/session.json";
  // The later session gets coordinates, so the reply shows how they are written.
  const auto s2 = root.root() / "sessions/u/2024-01-02/s2/session.json";
  stdfs::create_directories(s1.parent_path());
  stdfs::create_directories(s2.parent_path());
  std::ofstream(s1) << R"({"name":"old","source_file":"a.json"})";
  std::ofstream(s2) << R"({"name":"Forêt","source_file":"b.json","current_coords":[12,-3]})";
  // Both files are written within moments of each other, so one is moved back an hour to make the
  // order certain.
  stdfs::last_write_time(s1, stdfs::file_time_type::clock::now() - std::chrono::hours(1));
  // The id is the name of the folder that holds the file, and the coordinates are handed on as
  // text: [12,-3] becomes "[12, -3]".
  EXPECT_EQ(call("bot_get_session_info"),
            R"(ok {"id":"s2","name":"Forêt","sourceFile":"b.json","currentCoords":"[12, -3]"})");

  ASSERT_EQ(call("bot_pause"), R"(ok "Bot pausing")");
  ASSERT_TRUE(eventually([&] { return state_word() == "paused"; }));
  // The session files are still there; a paused bot has no live session to report.
  EXPECT_EQ(call("bot_get_session_info"), "ok null");
  // Pausing a paused bot is accepted and sends the line again, which is why pause appears twice in
  // the list below.
  EXPECT_EQ(call("bot_pause"), R"(ok "Bot pausing")");
  EXPECT_EQ(call("bot_dofus_settings_ready", R"({"id":7,"outcome":"applied"})"), "ok null");
  // Commands reach the bot as lines on its standard input, so a newline in the outcome would start
  // a second line, here a stop. The refused value leaves no line in the list below.
  EXPECT_EQ(call("bot_dofus_settings_ready", R"({"id":8,"outcome":"Applied\nstop"})"),
            R"(error Issue de réglages Dofus mal formée : "Applied\nstop")");
  EXPECT_EQ(call("bot_give_up"), "ok null");
  EXPECT_EQ(call("bot_close_game"), R"(ok "Game closing")");
  EXPECT_EQ(call("bot_resume"), R"(ok "Bot resumed")");
  ASSERT_TRUE(eventually([&] { return state_word() == "running"; }));
  // The parts that are true follow the colon in the order sell, deposit, close, so this call gives
  // finish:sell,close and the next, with none, just finish: with nothing after it.
  EXPECT_EQ(call("bot_finish", R"({"sell":true,"deposit":false,"closeGame":true})"), R"(ok "Bot finishing")");
  EXPECT_EQ(call("bot_finish", R"({"sell":false,"deposit":false,"closeGame":false})"), R"(ok "Bot finishing")");
  EXPECT_EQ(call("bot_close_live_session"), "ok 0");  // the fake keeps no sessions.db row

  // Only accepted commands appear, in the order they were called; the refused ones leave no line.
  const std::vector<std::string> lines = {"pause", "pause", "dofus_settings_ready:7:applied", "give_up", "close_game",
                                          "resume", "finish:sell,close", "finish:"};
  // Waits for enough lines and then compares them all, so that an extra line fails the test as
  // well.
  ASSERT_TRUE(eventually([&] { return root.stdin_lines().size() >= lines.size(); }));
  EXPECT_EQ(root.stdin_lines(), lines);

  // after
  EXPECT_EQ(call("bot_stop"), R"(ok "Bot stopped")");
  // After the stop the answers return to those from before the start.
  EXPECT_EQ(call("bot_current_run"), "ok null");
  EXPECT_EQ(call("bot_replay_state"), "ok 0");
  EXPECT_EQ(call("bot_get_session_info"), "ok null");
  EXPECT_EQ(call("bot_stop"), "error Bot is not running");
  EXPECT_EQ(call("bot_status"), kStopped);  // a stop asked for by the user leaves no end to show
  // The stop is itself sent as a line, and nothing follows it.
  auto with_stop = lines;
  with_stop.push_back("stop");
  EXPECT_EQ(root.stdin_lines(), with_stop);
}

// The bot's confirmation of a closed game reaches the UI as bot:close_game_done; a finish line
// plays its parts and the process ends by itself.
TEST_F(BotCommands, AClosedGameIsConfirmedAndAFinishEndsTheRun) {
  ASSERT_EQ(call("bot_start", start_payload("circuit", "12")), R"(ok "Bot started")");
  ASSERT_TRUE(eventually([&] { return starts() == 1; }));
  ASSERT_EQ(call("bot_pause"), R"(ok "Bot pausing")");
  // The pause is answered before the bot has reached the paused state, and closing the game is
  // refused until then.
  ASSERT_TRUE(eventually([&] { return state_word() == "paused"; }));
  EXPECT_EQ(call("bot_close_game"), R"(ok "Game closing")");
  // The answer above says only that the request was sent; the event follows when the bot confirms
  // it.
  ASSERT_TRUE(eventually([&] { return events_named("bot:close_game_done") == 1; }));
  EXPECT_EQ(call("bot_finish", R"({"sell":true,"deposit":true,"closeGame":false})"), R"(ok "Bot finishing")");
  // No bot_stop is called here, and the lines below hold no stop either: the bot ends on its own
  // after the finish.
  ASSERT_TRUE(eventually([&] { return state_word() == "stopped"; }));
  EXPECT_EQ(root.stdin_lines(), (std::vector<std::string>{"pause", "close_game", "finish:sell,deposit"}));
}

TEST_F(BotCommands, TheEndOfARunThatDiedIsShownUntilAcknowledged) {
  ASSERT_EQ(call("bot_start", start_payload("circuit", "12")), R"(ok "Bot started")");
  ASSERT_TRUE(eventually([&] { return starts() == 1; }));
  // The fake reports its own process id in its start record.
  const auto pid = last_start()["pid"].get<int>();
  // Killed from outside by a crash signal, so the run ends without a stop or a finish.
  ASSERT_EQ(::kill(pid, SIGSEGV), 0);
  ASSERT_TRUE(eventually([&] { return state_word() == "stopped"; }));
  EXPECT_EQ(call("bot_current_run"), "ok null");
  const Value status = json::parse(call("bot_status").substr(3));
  ASSERT_TRUE(status["lastEnd"].is_object()) << status;
  EXPECT_EQ(status["lastEnd"]["kind"], "died");
  const auto at_ms = status["lastEnd"]["atMs"].get<std::uint64_t>();
  // An acknowledgement has to name the very end that is shown. One millisecond off leaves it in
  // place, so a late acknowledgement cannot clear a different end.
  EXPECT_EQ(call("bot_ack_end", R"({"atMs":)" + std::to_string(at_ms + 1) + "}"), "ok null");
  EXPECT_EQ(json::parse(call("bot_status").substr(3))["lastEnd"], status["lastEnd"]);
  EXPECT_EQ(call("bot_ack_end", R"({"atMs":)" + std::to_string(at_ms) + "}"), "ok null");
  // With the right time the end is gone and the status is again that of a bot with nothing to
  // show.
  EXPECT_EQ(call("bot_status"), kStopped);
}

TEST_F(BotCommands, ARefusedStartStartsNothingAndARefusedSessionIsNotHandedOn) {
  // A leading hyphen would let the value pass for an option on the bot's command line, and the
  // hunt name below is refused for the same reason.
  EXPECT_EQ(call("bot_start", start_payload("circuit", "-x")), "error Invalid config_path: must not begin with a hyphen");
  EXPECT_EQ(call("bot_start", start_payload("dungeon", "7")), "error Dungeons are not available yet");
  EXPECT_EQ(call("bot_start", start_payload("hunt", "1", R"("huntName":"--debug")")),
            "error Invalid hunt name: must not begin with a hyphen");
  // Mode names are case-sensitive.
  EXPECT_EQ(call("bot_start", start_payload("Circuit", "1")), "error Unknown mode: Circuit");
  EXPECT_EQ(call("bot_start_sync", R"({"debug":true})"), "error Character sync is not available yet");
  // These options lack a field that has no default, so the arguments are refused before a start is
  // tried.
  EXPECT_EQ(call("bot_start", R"({"mode":"circuit","configPath":"1","options":{"loopMode":true}})"),
            "error invalid args `options` for command `bot_start`: missing field `debug`");
  // Three traces of a start are checked after all the refusals: the state, the process file and
  // the fake's own records.
  EXPECT_EQ(call("bot_status"), kStopped);
  EXPECT_FALSE(stdfs::exists(root.bot_process_json()));
  EXPECT_EQ(starts(), 0u);

  // An unusable session id does not refuse the start. The run goes ahead without it, unlike s_1 in
  // the run test, which was handed on.
  ASSERT_EQ(call("bot_start", start_payload("sequence", "s1", R"("continueSession":"abc-1")")), R"(ok "Bot started")");
  ASSERT_TRUE(eventually([&] { return starts() == 1; }));
  const auto argv = last_argv();
  EXPECT_EQ(std::find(argv.begin(), argv.end(), "--continue-session"), argv.end());
  auto file = bot::read_bot_process_file(root.bot_process_json());
  ASSERT_TRUE(file.has_value());
  // The dropped id must be missing from the process file too, or the file would claim a session
  // the bot was never given.
  EXPECT_FALSE(file->continueSession.has_value());
  EXPECT_EQ(call("bot_stop"), R"(ok "Bot stopped")");
}

TEST_F(BotCommands, TheCharacterSyncRun) {
  app->states().try_get<data::UserContext>()->set_current_user_id("u7");
  // The switch is what permits this run: without it the same command answers that the sync is not
  // available yet.
  ASSERT_EQ(call("bot_start_sync", R"({"featureSwitches":{"zaap-tour":true},"debug":true})"), R"(ok "Bot started")");
  // A sync has no entity of its own to name, so a fixed word takes that place.
  EXPECT_EQ(call("bot_current_run"), R"(ok {"mode":"sync","entityId":"character"})");
  ASSERT_TRUE(eventually([&] { return starts() == 1; }));
  // The switch itself is not handed on; only the debug flag and the account are.
  EXPECT_EQ(last_argv(), (std::vector<std::string>{"--sync-character", "--debug", "--user-id", "u7"}));
  EXPECT_EQ(call("bot_stop"), R"(ok "Bot stopped")");
  EXPECT_EQ(call("bot_current_run"), "ok null");
}

TEST(BotStartupNotices, TakenOnceInTheirOrder) {
  // The app holds nothing but the notices, which is all this command needs.
  auto app = std::make_shared<shell::App>();
  app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  // Each notice is a code, an optional session id and an optional cause.
  app->states().manage(std::make_shared<app::StartupNotices>(std::vector<app::StartupNotice>{
      {"ghostBotStopped", std::nullopt, std::nullopt}, {"sessionClosedOnStartup", "s9", "app_closed"}}));
  // Empty fields are left out of the JSON, not written as null.
  EXPECT_EQ(answer_of(app, "bot_take_startup_notices"),
            R"(ok [{"code":"ghostBotStopped"},{"code":"sessionClosedOnStartup","sessionId":"s9","cause":"app_closed"}])");
  // Taking the notices empties the list, so a second call shows none of them again.
  EXPECT_EQ(answer_of(app, "bot_take_startup_notices"), "ok []");
}

// ---------------------------------------------------------------------------------------------

TEST(LiveSessionInfo, FindsTheLatestSessionFileThreeLevelsDown) {
  // Sets the file's time explicitly, so which one is latest does not depend on how fast the files
  // were written. Binary mode keeps the bytes of the invalid UTF-8 case as they are.
  const auto write = [](const stdfs::path& path, const std::string& text, int minutes_ago) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    stdfs::last_write_time(path, stdfs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
  };
  const std::string good = R"({"name":"n","source_file":"f"})";
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, std::string, int>> files;  // path, text, minutes ago
    // Holds "none", the whole JSON, or "error " and the start of the error text.
    std::string want;
  };
  // A case without files has no sessions folder at all, while an empty path creates the folder and
  // nothing in it. In "latest wins" s2 is 1 minute old against 5 and 9. The files at other depths
  // are newer than most and must still not be found.
  const std::vector<Case> cases = {
      {"no sessions folder", {}, "none"},
      {"empty folder", {{"", "", 0}}, "none"},
      {"latest wins",
       {{"u/2024-01-01/s1/session.json", good, 5}, {"u/2024-01-02/s2/session.json", good, 1},
        {"v/x/s3/session.json", good, 9}},
       R"({"id":"s2","name":"n","sourceFile":"f","currentCoords":null})"},
      {"other depths are never looked at",
       {{"u/session.json", good, 0}, {"u/d/session.json", good, 0}, {"u/d/s/t/session.json", good, 0}}, "none"},
      {"files at the first levels are passed over",
       {{"loose.txt", "x", 0}, {"u/loose.txt", "x", 0}, {"u/d/file/session.json.txt", "x", 0},
        {"u/d/s4/session.json", R"({"name":"a","source_file":"b","current_coords":[-1,0]})", 3}},
       R"({"id":"s4","name":"a","sourceFile":"b","currentCoords":"[-1, 0]"})"},
      {"not JSON", {{"u/d/s/session.json", "{oops", 0}}, "error Failed to parse session.json: "},
      {"not a session", {{"u/d/s/session.json", R"({"name":"n"})", 0}},
       "error Failed to parse session.json: missing field `source_file`"},
      {"not UTF-8", {{"u/d/s/session.json", "{\"name\":\"\xff\"}", 0}}, "error Failed to read session.json: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto sessions = dir / "sessions";
    for (const auto& [path, text, ago] : c.files) {
      if (path.empty()) stdfs::create_directories(sessions);
      else write(sessions / path, text, ago);
    }
    auto r = live_session_info(sessions);
    // Three outcomes are told apart: a failure, a success without a session, and a session, which
    // takes a second dereference to reach.
    const std::string got = !r ? "error " + r.error() : !*r ? "none" : json::to_compact(json::write(**r));
    // Errors are compared by their beginning only, since the rest can be the parser's own text;
    // other results must match in full.
    if (c.want.rfind("error ", 0) == 0) EXPECT_EQ(got.substr(0, c.want.size()), c.want) << got;
    else EXPECT_EQ(got, c.want);
  }

  // A sessions path that is a file is an error, whereas a missing folder simply means that there
  // is no session.
  test::TempDir dir;
  dir.write("sessions", "a file, not a folder");
  auto r = live_session_info(dir / "sessions");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot read sessions dir: Not a directory");
}

// ---------------------------------------------------------------------------------------------
// The command console: one command per process.

class BotConsole : public testing::Test {
 protected:
  void SetUp() override {
    // The bot installed where the application looks for it: $APPDATA/<identifier>/components/...
    const auto home = appdata / std::string(app::kAppIdentifier);
    const auto bot_dir = bot::bot_folder_under(home);
    stdfs::create_directories(bot_dir);
    // A link suffices, because the bot folder is only looked up by its path and the fake stays in
    // the source tree.
    stdfs::create_symlink(stdfs::path(PELLMORA_SOURCE_DIR) / "tests/fakes/fakebot.py", bot_dir / "main.py");
    // The folder that APPDATA leads to is also passed as --data-root, so both ways of finding it
    // agree.
    data_root = home;
  }

  std::pair<int, std::string> run(const std::string& command, const std::string& payload = "{}") {
    // Gives back the exit code, or -1 if the console ended without one, and the standard output
    // without its final newline.
    const auto r = test::run_binary("pellmora-invoke", {"--data-root", data_root.string(), command, payload},
                                    {{"APPDATA", appdata.path().string()}});
    std::string out = r.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {r.status.code().value_or(-1), out};
  }

  test::TempDir appdata;
  stdfs::path data_root;
};

TEST_F(BotConsole, SingleCommandsWithoutARun) {
  struct Case {
    std::string command, payload;
    int code;
    std::string out;
  };
  // Errors too are printed on standard output, with exit code 1. Arguments are checked before the
  // state: an empty outcome is called malformed even though no bot runs, while "applied" gets as
  // far as the state check. The id 4294967296 is one more than a u32 can hold.
  const std::vector<Case> cases = {
      {"bot_status", "{}", 0, R"({"state":"stopped","responsive":true,"lastAliveAt":null,"lastEnd":null})"},
      {"bot_current_run", "{}", 0, "null"},
      {"bot_replay_state", "{}", 0, "0"},
      {"bot_take_startup_notices", "{}", 0, "[]"},
      {"bot_get_session_info", "{}", 0, "null"},
      {"bot_close_live_session", "{}", 0, "0"},
      {"bot_ack_end", R"({"atMs":5})", 0, "null"},
      {"bot_ack_end", R"({"atMs":-1})", 1,
       "invalid args `atMs` for command `bot_ack_end`: invalid value: integer `-1`, expected u64"},
      {"bot_stop", "{}", 1, "Bot is not running"},
      {"bot_pause", "{}", 1, "Bot is not active (state: stopped)"},
      {"bot_resume", "{}", 1, "Bot is not paused (state: stopped)"},
      {"bot_close_game", "{}", 1, "Bot is not paused (state: stopped)"},
      {"bot_give_up", "{}", 1, "Bot is not paused (state: stopped)"},
      {"bot_finish", R"({"sell":true,"closeGame":true})", 1,
       "invalid args `deposit` for command `bot_finish`: command bot_finish missing required key deposit"},
      {"bot_finish", R"({"sell":true,"deposit":true,"closeGame":true})", 1, "Bot is not active (state: stopped)"},
      {"bot_dofus_settings_ready", R"({"id":7,"outcome":"applied"})", 1, "Bot is not active (state: stopped)"},
      {"bot_dofus_settings_ready", R"({"id":7,"outcome":""})", 1, R"(Issue de réglages Dofus mal formée : "")"},
      {"bot_dofus_settings_ready", R"({"id":4294967296,"outcome":"applied"})", 1,
       "invalid args `id` for command `bot_dofus_settings_ready`: invalid value: integer `4294967296`, expected u32"},
      {"bot_start", start_payload("circuit", "a b"), 1,
       "Invalid config_path: must contain only alphanumeric characters, underscores, and hyphens"},
      {"bot_start", start_payload("zaapTour", "x"), 1, "The zaap tour is not available yet"},
      {"bot_start_sync", R"({"featureSwitches":null,"debug":false})", 1, "Character sync is not available yet"},
  };
  // Every case is a new process, so none can depend on the one before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.payload);
    EXPECT_EQ(run(c.command, c.payload), std::make_pair(c.code, c.out));
  }
}

TEST_F(BotConsole, AStartAnswersAndTheBotEndsWithTheConsole) {
  // The answer is a JSON string, so its quotes are part of the output.
  EXPECT_EQ(run("bot_start", start_payload("circuit", "12")), std::make_pair(0, std::string(R"("Bot started")")));
  // bot-process.json is written before the answer; the child did not outlive the console.
  auto file = bot::read_bot_process_file(data_root / "bot-process.json");
  ASSERT_TRUE(file.has_value());
  // The process may take a moment to leave the process table, so its absence is waited for.
  EXPECT_TRUE(eventually([&] { return !platform::system_processes().find(file->pid); }));
}

}  // namespace
}  // namespace pm::commands

namespace pm::commands {
namespace {

namespace stdfs = std::filesystem;
using bot::testing::eventually;

void write_script(const stdfs::path& path, const std::string& text) {
  // Creates the folders above the script too, so callers can name a path in a tree that does not
  // exist yet.
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  // The file has to be executable, because it is started by its path as an interpreter.
  stdfs::permissions(path, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec);
}

// The first line the fake bot recorded, once it is complete.
std::optional<json::Value> first_record(const stdfs::path& record) {
  std::optional<json::Value> out;
  // The result of the wait is ignored on purpose: if time runs out, the returned optional is still
  // empty and the caller's check fails.
  eventually([&] {
    std::ifstream in(record);
    std::string line;
    // Reading a line that has no newline yet reaches the end of the file. Such a line may be half
    // written, so it is left for the next try.
    if (std::getline(in, line) && !in.eof()) out = json::try_parse(line);
    return out.has_value();
  });
  return out;
}

// The bot installed under a data root: the fake bot, and (when `portable`) an interpreter that
// names itself in the bot's environment, marked installed.
void install_bot(const stdfs::path& data_root, bool portable) {
  // The same lookup function as the application's gives the folder, so the test does not repeat
  // its layout.
  const auto bot_dir = bot::bot_folder_under(data_root);
  stdfs::create_directories(bot_dir);
  stdfs::create_symlink(stdfs::path(PELLMORA_SOURCE_DIR) / "tests/fakes/fakebot.py", bot_dir / "main.py");
  // Without the portable interpreter the start has to fall back to the PATH.
  if (!portable) return;
  // The script sets a variable and then becomes the real python3, so the environment the fake
  // records tells which interpreter was started.
  write_script(bot::portable_python_under(data_root), "#!/bin/sh\nFAKE_INTERPRETER=portable exec /usr/bin/python3 \"$@\"\n");
  // The file .installed marks the interpreter as complete.
  std::ofstream(bot::portable_python_component(data_root) / ".installed") << "sha";
}

// An ordinary Linux desktop has no APPDATA: the data root is $XDG_DATA_HOME (or
// ~/.local/share) joined with the identifier, and the bot, its interpreter and the trace are
// found there. The installed interpreter wins over python3 on the PATH.
TEST(BotLookupWithoutAppdata, TheConsoleStartsTheBotInstalledUnderTheDataRoot) {
  struct Case {
    std::string name;
    bool xdg;
  };
  // With XDG_DATA_HOME the root lies under it; with HOME alone it lies under .local/share.
  for (const Case& c : {Case{"XDG_DATA_HOME", true}, Case{"only HOME", false}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const stdfs::path home = dir / "home";
    const stdfs::path data_root =
        (c.xdg ? dir / "xdg" : home / ".local" / "share") / std::string(app::kAppIdentifier);
    install_bot(data_root, true);
    // A rival on the PATH that reports "path", so finding "portable" below proves a choice between
    // two working interpreters.
    write_script(dir / "bin" / "python3", "#!/bin/sh\nFAKE_INTERPRETER=path exec /usr/bin/python3 \"$@\"\n");
    proc::Command cmd(test::bin("pellmora-invoke"));
    // APPDATA and PM_DATA_ROOT are removed, as values inherited from the test's own environment
    // could decide the data root instead of the two variables under test.
    cmd.args({"bot_start", start_payload("circuit", "12")})
        .env_remove("APPDATA")
        .env_remove("PM_DATA_ROOT")
        .env("HOME", home.string())
        .env("PATH", (dir / "bin").string() + ":/usr/bin:/bin")
        .env("XDG_RUNTIME_DIR", dir.path().string())
        .env("FAKEBOT_RECORD", (dir / "record.jsonl").string());
    if (c.xdg) cmd.env("XDG_DATA_HOME", (dir / "xdg").string());
    else cmd.env_remove("XDG_DATA_HOME");
    const auto r = proc::run_capture(std::move(cmd), std::chrono::seconds(30));
    EXPECT_EQ(r.out, "\"Bot started\"\n") << r.err;
    // The console has ended by now, but the record may still be on its way, so it is waited for.
    const auto first = first_record(dir / "record.jsonl");
    ASSERT_TRUE(first);
    const json::Value& start = *first;
    EXPECT_EQ(start["env"]["FAKE_INTERPRETER"], "portable");
    EXPECT_EQ(start["env"]["PM_DATA_ROOT"], data_root.string());
    // The trace lives in the data root and names the interpreter it chose.
    std::ifstream trace_file(data_root / ".bot-path.debug");
    // Reads the whole trace, so that it can be searched and also shown if a search fails.
    const std::string trace((std::istreambuf_iterator<char>(trace_file)), {});
    // The trace is expected to hold the canonical path, so the expected one is resolved in the
    // same way.
    EXPECT_NE(trace.find("resolved via components: " + stdfs::canonical(bot::bot_folder_under(data_root)).string()),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("interpreter = \"" + bot::portable_python_under(data_root).string() + "\" (python-portable)"),
              std::string::npos)
        << trace;
  }
}

// Without a usable portable interpreter, python3 on the PATH is resolved once to its absolute
// path; with none at all, the start fails with the system's own text.
TEST(BotLookupWithoutAppdata, FallsBackToPython3OnThePathAndReportsAMissingInterpreterPlainly) {
  test::TempDir dir;
  const stdfs::path home = dir / "home";
  const stdfs::path data_root = home / ".local" / "share" / std::string(app::kAppIdentifier);
  // Installs the bot alone, so python3 has to come from the PATH.
  install_bot(data_root, false);
  write_script(dir / "bin" / "python3", "#!/bin/sh\nFAKE_INTERPRETER=path exec /usr/bin/python3 \"$@\"\n");
  // The PATH is the only thing that differs between the two runs.
  auto run = [&](const std::string& path) {
    proc::Command cmd(test::bin("pellmora-invoke"));
    cmd.args({"bot_start", start_payload("circuit", "12")})
        .env_remove("APPDATA")
        .env_remove("XDG_DATA_HOME")
        .env_remove("PM_DATA_ROOT")
        .env("HOME", home.string())
        .env("PATH", path)
        .env("XDG_RUNTIME_DIR", dir.path().string())
        .env("FAKEBOT_RECORD", (dir / "record.jsonl").string());
    return proc::run_capture(std::move(cmd), std::chrono::seconds(30));
  };
  EXPECT_EQ(run((dir / "bin").string() + ":/usr/bin:/bin").out, "\"Bot started\"\n");
  const auto first = first_record(dir / "record.jsonl");
  ASSERT_TRUE(first);
  // The script in the first PATH folder was used, not the system's python3 in the folders after
  // it.
  EXPECT_EQ((*first)["env"]["FAKE_INTERPRETER"], "path");

  // That folder was never created, so no python3 can be found there. The trace is attached to the
  // check below to show what was tried.
  const auto missing = run((dir / "empty").string());
  std::ifstream trace_file(data_root / ".bot-path.debug");
  const std::string trace((std::istreambuf_iterator<char>(trace_file)), {});
  EXPECT_EQ(missing.out, "Failed to spawn bot: No such file or directory (os error 2)\n") << trace;
}

// The console beside a running application on the same data root: the application's bot lives
// on and its rows stay open; the console says so and refuses to start a second bot.
// The console gives what it started the application's exit steps before it ends: its bot's
// inputs are reset (the reset, outside containment, outlives the console and the bot).
TEST_F(BotConsole, WhatTheConsoleStartedGetsTheExitSteps) {
  const auto record = appdata / "record.jsonl";
  // The variables are passed to the console and reach the fake through it.
  const auto r = test::run_binary("pellmora-invoke", {"--data-root", data_root.string(), "bot_start", start_payload("circuit", "12")},
                                  {{"APPDATA", appdata.path().string()}, {"FAKEBOT_RECORD", record.string()},
                                   {"FAKEBOT_RELEASED", R"(["ctrl"])"}});
  ASSERT_EQ(r.out, "\"Bot started\"\n") << r.err;
  // Still there after the console has ended, which is how the test learns the process id.
  const auto file = bot::read_bot_process_file(data_root / "bot-process.json");
  ASSERT_TRUE(file.has_value());
  std::optional<json::Value> reset;
  // The reset may write its record after the console has returned, so the whole file is read again
  // on each try until a line with "released" turns up.
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);)
      if (auto v = json::try_parse(line); v && v->contains("released")) reset = v;
    return reset.has_value();
  }));
  ASSERT_TRUE(reset);
  // The reset names the bot whose inputs it lets go, by the process id from the file.
  EXPECT_EQ((*reset)["reset"], "--release-inputs=" + std::to_string(file->pid));
}

TEST_F(BotConsole, BesideARunningApplicationItLeavesItsBotAndRowsAlone) {
  test::TempDir runtime_dir;
  ::chmod(runtime_dir.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
  stdfs::create_directories(data_root / "sessions");
  // The test process takes the role of the running application: it claims the same identifier and
  // data root that the console will ask for.
  shell::InstanceOptions options;
  options.identifier = std::string(app::kAppIdentifier);
  options.data_root = [root = data_root.string()]() -> std::optional<std::string> { return root; };
  auto claim = shell::claim_instance(options, shell::SecondStart{{"pellmora"}, "/"}, [](shell::SecondStart) {});
  ASSERT_TRUE(claim.ok()) << claim.error();
  // Holding the server means that this process is the first instance; without it the console would
  // find nobody.
  ASSERT_TRUE(claim.value().server);

  // The running application's bot, with a running row in sessions.db.
  const auto sessions_db = data_root / "sessions" / "sessions.db";
  // This bot belongs to the test process and not to a console run, so the end of a console does
  // not end it by itself.
  bot::Supervision s;
  s.timings = bot::testing::fast_timings();
  auto running = bot::new_bot_process(stdfs::canonical(bot::bot_folder_under(data_root)).string(), std::move(s));
  bot::LaunchRequest request;
  request.data_root = data_root;
  // The record file and the steps are passed as arguments here. The one step creates the session
  // row s1 that the checks below watch.
  request.args = {"--record=" + (appdata / "record.jsonl").string(),
                  "--script=" + json::to_compact(Value::array({bot::testing::create_session_step("s1", "2024-01-01T00:00:00")}))};
  ASSERT_TRUE(bot::spawn_bot(*running, nullptr, request).ok());
  // Until the bot has created the database and its table, opening or reading throws. That counts
  // as no status yet, so the wait can go on. Opening read-only keeps the polling from creating the
  // file itself.
  auto row_status = [&]() -> std::string {
    try {
      auto db = sql::Database::open(sessions_db, {sql::OpenMode::ReadOnly});
      auto st = db.prepare("SELECT status FROM sessions WHERE id = 's1'");
      return st.step() ? st.get_text(0) : "";
    } catch (...) {
      return "";
    }
  };
  ASSERT_TRUE(eventually([&] { return row_status() == "running"; }));
  // Read before the console runs, to check afterwards that this very process is still alive.
  const auto pid = bot::read_bot_process_file(data_root / "bot-process.json")->pid;

  const auto status = test::run_binary("pellmora-invoke", {"--data-root", data_root.string(), "bot_status"},
                                       {{"APPDATA", appdata.path().string()}, {"XDG_RUNTIME_DIR", runtime_dir.path().string()}});
  EXPECT_EQ(status.status.code().value_or(-1), 0);
  // The console reports its own bot, which is stopped, and not the one of the application.
  EXPECT_EQ(status.out, "{\"state\":\"stopped\",\"responsive\":true,\"lastAliveAt\":null,\"lastEnd\":null}\n");
  // The notice goes to standard error, so that standard output stays a single line of JSON.
  EXPECT_NE(status.err.find("une instance de Pellmora utilise ce dossier de données"), std::string::npos) << status.err;
  // Four signs that the bot was left alone: its state here, its process, its session row and its
  // process file.
  EXPECT_EQ(bot::bot_state(*running), bot::BotState::Running);
  EXPECT_TRUE(platform::system_processes().find(pid));
  EXPECT_EQ(row_status(), "running");
  EXPECT_TRUE(stdfs::exists(data_root / "bot-process.json"));

  const auto start = test::run_binary("pellmora-invoke", {"--data-root", data_root.string(), "bot_start", start_payload("circuit", "12")},
                                      {{"APPDATA", appdata.path().string()}, {"XDG_RUNTIME_DIR", runtime_dir.path().string()}});
  // Here the other instance is not just mentioned: a start is refused with exit code 1 and a fixed
  // text.
  EXPECT_EQ(start.status.code().value_or(-1), 1);
  EXPECT_EQ(start.out, std::string(app::kSecondBotRefused) + "\n");

  (void)bot::stop_bot(*running, nullptr);
  // The claim is given up only after the bot has stopped, so the data root counts as in use for as
  // long as the bot runs.
  claim.value().server->stop();
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace pm::commands
