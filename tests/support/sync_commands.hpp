#pragma once
// The cloud-copy commands through the real command table on the route fixture database:
// account "A" signed in, the event names the page received, the dump that proves a refused
// save changed nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <thread>

#include "app/dispatcher.hpp"
#include "core/json/parse.hpp"
#include "core/sqlite/sqlite.hpp"
#include "data/data_paths.hpp"
#include "data/settings.hpp"
#include "data/topology_db.hpp"
#include "data/user_context.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/fixtures/route_tables.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::test {

namespace fx = pm::test::fixtures;

struct Reply {
  bool ok;
  std::string text;
  bool operator==(const Reply&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Reply& r) { return os << (r.ok ? "ok " : "error ") << r.text; }

class SyncCommands : public testing::Test {
 protected:
  TempDir root;
  std::filesystem::path db_path = root / "topology.db";
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<data::UserContext> ctx = std::make_shared<data::UserContext>();
  std::vector<std::string> events;

  void SetUp() override {
    fx::route_tables(db_path, fx::account_rows());
    app->states().manage(std::make_shared<data::TopologyDb>(data::TopologyDb{db_path}));
    app->states().manage(std::make_shared<data::SettingsManager>(root / "settings"));
    app->states().manage(ctx);
    app->add_event_sink([this](const shell::Event& e) { events.push_back(e.name); });
    ctx->set_current_user_id("A");
    app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  }
  void exec(const std::string& sql) { sql::Database::open(db_path).exec(sql); }
  Reply call(const std::string& name, const std::string& payload = "{}") {
    const shell::Answer a = invoke(app, name, json::parse(payload));
    return {a.ok, a.ok ? a.json : a.error_text()};
  }
  std::string dump() {
    auto db = sql::Database::open(db_path, {sql::OpenMode::ReadOnly});
    return schema_and_rows(db);
  }
  std::vector<std::string> rows(const std::string& sql) { return first_column(db_path, sql); }
  // Another writer: holds the write lock when this returns, runs `sql` and commits a moment
  // later on its own thread (join it).
  std::thread competing_writer(std::string sql) {
    std::promise<void> locked;
    auto held = locked.get_future();
    std::thread writer([path = db_path, sql = std::move(sql), locked = std::move(locked)]() mutable {
      auto db = sql::Database::open(path);
      db.exec("BEGIN IMMEDIATE");
      locked.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      db.exec(sql);
      db.exec("COMMIT");
    });
    held.wait();
    return writer;
  }
};

}  // namespace pm::test
