// The application's BotHost: each operation acts only when its managed state is registered.
#include "app/bot_host.hpp"

#include <gtest/gtest.h>

#include "bot_test_support.hpp"
#include "data/data_paths.hpp"
#include "shell/app.hpp"
#include "support/sqlite_fixture.hpp"

namespace pm::app {
namespace {

using bot::testing::BotRoot;

// The host is exercised first on an application with no managed state, then with SessionsDb
// registered, then after the application is released. The same close call is made in the first two
// phases, so the row's change can be put down to the registration alone.
TEST(AppBotHost, OperationsNeedTheirStates) {
  BotRoot root;
  auto app = std::make_shared<shell::App>();
  std::vector<std::string> events;
  // Name and payload are flattened into one string, so a single comparison covers both.
  app->add_event_sink([&](const shell::Event& e) { events.push_back(e.name + " " + e.payload.dump()); });
  auto host = make_bot_host(app);
  host->emit_event("bot:log", json::Value{{"line", "x"}});
  EXPECT_EQ(events, (std::vector<std::string>{R"(bot:log {"line":"x"})"}));

  // Without SessionsDb, BotProcess or DataPaths nothing happens.
  test::build_database(root.sessions_db(), {"CREATE TABLE sessions (id TEXT PRIMARY KEY, status TEXT NOT NULL, "
                                            "started_at TEXT, ended_at TEXT, last_active_at TEXT, duration_s REAL, end_cause TEXT)",
                                            "INSERT INTO sessions (id, status, started_at) VALUES ('a', 'running', '2020-01-01T00:00:00')"});
  host->close_bot_sessions(data::SelectId{"a"}, data::BotEndCause::BotError, std::nullopt);
  // False is the answer when there is no database to look in.
  EXPECT_FALSE(host->clear_resumed_end_cause("a", false));
  host->reset_inputs(std::string("u1"));
  {
    // The inner scope closes this reading connection before the host is asked to write to the same
    // file.
    auto db = sql::Database::open(root.sessions_db(), {sql::OpenMode::ReadOnly});
    auto st = db.prepare("SELECT status FROM sessions");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.get_text(0), "running");
  }
  app->states().manage(std::make_shared<data::SessionsDb>(data::SessionsDb{root.sessions_db()}));
  host->close_bot_sessions(data::SelectId{"a"}, data::BotEndCause::BotError, std::nullopt);
  auto db = sql::Database::open(root.sessions_db(), {sql::OpenMode::ReadOnly});
  auto st = db.prepare("SELECT status, end_cause FROM sessions");
  ASSERT_TRUE(st.step());
  // A BotError close changes two columns: status goes from "running" to "aborted", and end_cause
  // keeps the precise reason.
  EXPECT_EQ(st.get_text(0), "aborted");
  EXPECT_EQ(st.get_text(1), "bot_error");
  app.reset();
  host->emit_event("bot:log", json::Value());  // the application is gone: nothing, no failure
}

}  // namespace
}  // namespace pm::app
