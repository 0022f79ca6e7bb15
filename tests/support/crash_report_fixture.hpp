#pragma once
// A data root for the crash-report commands: a signed-in account, a sessions database with a
// sessions table, the test report keys, and the real command table behind `call`.
#include <gtest/gtest.h>

#include <future>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "core/json/parse.hpp"
#include "core/sqlite/sqlite.hpp"
#include "data/data_paths.hpp"
#include "data/sessions_db.hpp"
#include "data/user_context.hpp"
#include "support/report_oracle.hpp"
#include "support/temp_dir.hpp"
#include "system/report_crypto.hpp"

namespace pm::test {

namespace stdfs = std::filesystem;
using system::ReportKeys;

class CrashReportFixture : public testing::Test {
 protected:
  TempDir root;
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<data::UserContext> ctx = std::make_shared<data::UserContext>();

  void SetUp() override {
    app->states().manage(ctx);
    app->states().emplace<data::DataPaths>(data::DataPaths{root.path()});
    app->states().emplace<data::SessionsDb>(data::SessionsDb{root / "sessions" / "sessions.db"});
    app->states().emplace<ReportKeys>(report_key_pairs().public_keys);
    ctx->set_current_user_id("acc-1");
    stdfs::create_directories(root / "sessions" / "logs" / "launches");
    auto db = sql::Database::open(root / "sessions" / "sessions.db", {.mode = sql::OpenMode::ReadWriteCreate});
    db.exec("CREATE TABLE sessions (id TEXT PRIMARY KEY, folder_path TEXT, user_id TEXT)");
  }

  void add_session(const std::string& id, const stdfs::path& folder, const std::optional<std::string>& log,
                   const char* user = "acc-1") {
    auto db = sql::Database::open(root / "sessions" / "sessions.db", {.mode = sql::OpenMode::ReadWriteCreate});
    db.prepare("INSERT INTO sessions (id, folder_path, user_id) VALUES (?1, ?2, ?3)")
        .bind_all(id, folder.string(), user ? std::optional<std::string>(user) : std::nullopt)
        .run();
    stdfs::create_directories(folder);
    if (log) root.write(folder / "session.log", *log);
  }

  shell::Answer call(const std::string& name, const json::Value& args) {
    std::promise<shell::Answer> answered;
    shell::Invocation inv{name, args, shell::Responder([&](shell::Answer a) { answered.set_value(std::move(a)); }), app};
    EXPECT_TRUE(app::invoke_handler(std::move(inv))) << name;
    return answered.get_future().get();
  }

  // The report's text back from its folder, opened with the second private key.
  std::string decrypt(const std::string& local_id) {
    const stdfs::path dir = root / "pending-reports" / "acc-1" / local_id;
    const auto env = json::parse(root.read(dir / "envelope.json"));
    std::string payload;
    for (unsigned n = 1; n <= env["parts"].get<unsigned>(); ++n) payload += root.read(dir / ("part-" + std::to_string(n) + ".bin"));
    return xz_decode(open_sealed(report_key_pairs().second_private_pem,
                                             env["encryptedKeyAiopsB64"].get<std::string>(),
                                             env["nonceB64"].get<std::string>(), payload));
  }
};

}  // namespace pm::test
