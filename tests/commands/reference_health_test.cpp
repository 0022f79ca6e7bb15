// The health of the installed reference data on real SQLite files: the start-up check's finding
// on a file with a damaged page, and the page told once when reference queries meet it.
#include <gtest/gtest.h>

#include <fstream>

#include "app/dispatcher.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "data/data_paths.hpp"
#include "data/topology_db.hpp"
#include "refdata/reference_health.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/fixtures/reference_topology.hpp"
#include "support/temp_dir.hpp"

namespace pm::commands {
namespace {

namespace fx = pm::test::fixtures;
namespace stdfs = std::filesystem;

// A reference file whose sub-area table spans many pages; with `damaged`, the table's root page
// is overwritten with garbage (the file's header page stays sound, so it still opens).
void write_reference(const stdfs::path& path, bool damaged) {
  fx::reference_topology(path, {});
  std::int64_t root = 0, page_size = 0;
  {
    auto db = sql::Database::open(path);
    db.exec("BEGIN");
    for (int i = 1; i <= 3000; ++i)
      db.exec("INSERT INTO subareas (subarea_id, area_id, name_id) VALUES (" + std::to_string(i) + ", 1, " +
              std::to_string(i * 7) + ")");
    db.exec("COMMIT");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    auto st = db.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'subareas'");
    ASSERT_TRUE(st.step());
    root = st.get_int64(0);
    auto ps = db.prepare("PRAGMA page_size");
    ASSERT_TRUE(ps.step());
    page_size = ps.get_int64(0);
  }
  if (!damaged) return;
  ASSERT_GT(root, 1);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((root - 1) * page_size);
  const std::string garbage(static_cast<std::size_t>(page_size), '\x5a');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  ASSERT_TRUE(file.good());
}

TEST(ReferenceCheck, TheFindingOfADamagedPageIsLoggedAndKept) {
  test::TempDir dir;
  struct Case {
    const char* name;
    bool damaged;
  };
  for (const Case c : {Case{"sound.db", false}, Case{"damaged.db", true}}) {
    const stdfs::path path = dir / c.name;
    write_reference(path, c.damaged);
    refdata::ReferenceHealth health;
    log::Capture logs;
    refdata::run_quick_check(path, health);
    auto check = health.check();
    ASSERT_TRUE(check) << c.name;
    EXPECT_EQ(check->ok, !c.damaged) << c.name;
    ASSERT_FALSE(check->findings.empty()) << c.name;
    if (c.damaged) {
      EXPECT_NE(check->findings.front(), "ok");
      ASSERT_EQ(logs.messages(log::Level::Warn).size(), 1u);
      EXPECT_TRUE(logs.messages(log::Level::Warn)[0].starts_with("⚠️ topology.db endommagée : ")) << logs.messages(log::Level::Warn)[0];
    } else {
      EXPECT_EQ(check->findings, std::vector<std::string>{"ok"});
      EXPECT_TRUE(logs.messages(log::Level::Warn).empty());
    }
  }
  // A file another program keeps locked is not damaged: the check is put off, nothing kept.
  {
    const stdfs::path path = dir / "locked.db";
    write_reference(path, false);
    auto holder = sql::Database::open(path, {sql::OpenMode::ReadWrite});
    holder.exec("PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE; CREATE TABLE held (x)");
    refdata::ReferenceHealth health;
    log::Capture logs;
    refdata::run_quick_check(path, health, std::chrono::milliseconds(20));
    EXPECT_FALSE(health.check());
    EXPECT_EQ(logs.messages(log::Level::Warn),
              std::vector<std::string>{
                  "⚠️ Vérification de topology.db reportée : le fichier est verrouillé par un autre programme"});
    holder.exec("ROLLBACK");
  }
  // No installed file: nothing is checked and nothing kept.
  refdata::ReferenceHealth none;
  refdata::run_quick_check(dir / "absent.db", none);
  EXPECT_FALSE(none.check());
}

class DamagedReference : public testing::Test {
 protected:
  test::TempDir root;
  stdfs::path db_path = root / "topology.db";
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<refdata::ReferenceHealth> health = std::make_shared<refdata::ReferenceHealth>();
  std::vector<std::string> events;

  void SetUp() override {
    app->states().manage(std::make_shared<data::TopologyDb>(data::TopologyDb{db_path}));
    app->states().manage(health);
    app->add_event_sink([this](const shell::Event& e) { events.push_back(e.name + " " + json::to_compact(e.payload)); });
    app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  }

  shell::Answer call(const std::string& name, const std::string& payload = "{}") {
    return test::invoke(app, name, json::parse(payload));
  }
};

TEST_F(DamagedReference, AQueryMeetingADamagedPageFailsAndThePageIsToldOnce) {
  write_reference(db_path, true);
  const std::string malformed = "database disk image is malformed";
  // An async query twice, a query of the blocking pool, then one that does not meet the page.
  const auto zones = call("list_zones");
  ASSERT_FALSE(zones.ok);
  EXPECT_NE(zones.error_text().find(malformed), std::string::npos) << zones.error_text();
  EXPECT_FALSE(call("list_zones").ok);
  const auto texts = call("list_game_texts", R"({"textIds":[1]})");
  EXPECT_TRUE(texts.ok) << texts.error_text();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "reference:damaged " + json::to_compact(json::Value{{"error", zones.error_text()}}));
  // The start-up check's outcome is readable by the page.
  EXPECT_EQ(call("get_reference_check").json, "null");
  refdata::run_quick_check(db_path, *health);
  const auto check = call("get_reference_check");
  ASSERT_TRUE(check.ok);
  EXPECT_TRUE(check.json.starts_with(R"({"ok":false,"findings":[")")) << check.json;
}

TEST_F(DamagedReference, ASoundFileTellsNothing) {
  write_reference(db_path, false);
  EXPECT_TRUE(call("list_zones").ok);
  EXPECT_TRUE(call("list_items_refdata", R"({"itemIds":[1]})").ok);
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace pm::commands
