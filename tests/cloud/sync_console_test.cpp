// The cloud-copy commands through the command console: each run is its own process on one
// data root holding the route fixture database, so what one run writes the next one reads.
#include <gtest/gtest.h>

#include "app/support_binaries.hpp"
#include "core/json/parse.hpp"
#include "support/fixtures/route_tables.hpp"
#include "support/temp_dir.hpp"

namespace pm::cloud {
namespace {

namespace fx = pm::test::fixtures;

// Drives the circuit and sequence copies through pellmora-invoke and checks the exit code, the
// printed line and the rows left behind. SetUp builds a database for each test, run starts the
// console for one command, and rows reads the same file directly between runs. The steps of a test
// depend on their order, since each starts from what the one before it wrote.
class SyncConsole : public testing::Test {
 protected:
  test::TempDir root;
  test::TempDir home;
  // Built from root, so it has to be declared after it.
  std::filesystem::path db_path = root / "topology" / "topology.db";

  void SetUp() override {
    std::filesystem::create_directories(db_path.parent_path());
    fx::route_tables(db_path, fx::account_rows());
    // Puts the schedules far back, so that the modification times expected below come from the
    // circuits and sequences themselves.
    sql::Database::open(db_path).exec("UPDATE circuit_schedules SET updated_at = '2000-01-01T00:00:00'");
  }
  // Signed in as `user` unless empty.
  proc::Output run(const std::string& user, const std::string& command, const std::string& payload = "{}") {
    proc::Command cmd(test::bin("pellmora-invoke"));
    std::vector<std::string> args{"--data-root", root.path().string()};
    // The options go before the command name and its payload.
    if (!user.empty()) args.insert(args.end(), {"--user", user});
    args.insert(args.end(), {command, payload});
    cmd.args(std::move(args));
    // Every folder the console might derive from its environment points into the temporary home,
    // and the session bus and display are taken away, so a run does not depend on the desktop of
    // whoever starts the tests.
    cmd.env("HOME", home.path().string()).env("XDG_RUNTIME_DIR", home.path().string());
    cmd.env("XDG_DATA_HOME", (home / "data").string()).env("APPDATA", (home / "appdata").string());
    cmd.env_remove("DBUS_SESSION_BUS_ADDRESS").env_remove("DISPLAY");
    return proc::run_capture(std::move(cmd), std::chrono::seconds(30));
  }
  std::vector<std::string> rows(const std::string& sql) { return test::first_column(db_path, sql); }
};

TEST_F(SyncConsole, CircuitsCopyLoadsSavesAndMarksAcrossRuns) {
  const auto loaded = run("A", "load_circuits_blob");
  ASSERT_EQ(loaded.status.code(), 0) << loaded.out << loaded.err;
  EXPECT_EQ(json::parse(loaded.out)["circuits"][0]["circuitId"], "a1");
  const auto mtime = run("A", "circuits_mtime_ms");
  ASSERT_EQ(mtime.status.code(), 0) << mtime.err;
  EXPECT_EQ(mtime.out, "1714557600000\n");

  struct Case {
    std::string user, command, payload;
    int code;
    std::string out;
  };
  // The blocks field is JSON inside a JSON string, hence the escaped quotes. Items is left empty,
  // so the row found in circuit_items further down can come only from the block.
  const std::string fresh = R"({"circuitId":"c_new","name":"Nouveau","isDefault":false,"items":[],"schedules":[],)"
                            R"("blocks":"[{\"type\":\"sequence\",\"source\":\"s_a\",\"repeat\":2}]"})";
  // The order matters. The three refusals come first and must leave the local time at
  // 1714557600000, or the guarded save after them would fail. The last case clears the mark of
  // c_new; b1 belongs to another account and does not turn the reply into an error.
  const Case cases[] = {
      {"", "save_circuits_blob", R"({"blob":{"circuits":[]}})", 1, "aucun utilisateur connecté — synchronisation refusée"},
      {"A", "save_circuits_blob", R"({"expectedMtimeMs":1714557599999,"blob":{"circuits":[]}})", 1, "anti_race_mtime_changed"},
      {"A", "save_circuits_blob", R"({"blob":{"circuits":[)" + fresh + "," + fresh + "]}}", 1,
       "duplicate circuitId in blob: c_new"},
      {"A", "save_circuits_blob", R"({"expectedMtimeMs":1714557600000,"blob":{"circuits":[)" + fresh + "]}}", 0, "null"},
      {"A", "mark_circuits_synced", R"({"circuitIds":["c_new","b1"]})", 0, "null"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.user, c.command, c.payload);
    EXPECT_EQ(r.status.code(), c.code) << c.payload << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << c.payload;
  }
  EXPECT_EQ(rows("SELECT circuit_id || ':' || cloud_pending FROM circuits WHERE user_id = 'A' ORDER BY circuit_id"),
            (std::vector<std::string>{"c_new:0"})) << "the synced a1 is gone with the received copy";
  // The block's source and its repeat of 2 have become one item row.
  EXPECT_EQ(rows("SELECT sequence_id || '*' || repeat_count FROM circuit_items WHERE circuit_id = 'c_new'"),
            (std::vector<std::string>{"s_a*2"}));
  const auto again = run("A", "load_circuits_blob");
  EXPECT_EQ(json::parse(again.out)["circuits"][0]["name"], "Nouveau");
}

TEST_F(SyncConsole, SequencesCopyLoadsSavesAndMarksAcrossRuns) {
  // Gives s_a a known stamp and no mark, so the first mark recorded below is 0 unless a command
  // sets it.
  sql::Database::open(db_path).exec("UPDATE sequences SET updated_at = created_at, cloud_pending = 0");
  const auto loaded = run("A", "load_sequences_blob");
  ASSERT_EQ(loaded.status.code(), 0) << loaded.err;
  EXPECT_EQ(json::parse(loaded.out)["sequences"][0]["sequenceId"], "s_a");
  EXPECT_EQ(run("A", "sequences_mtime_ms").out, "1714557600000\n");

  // Differs from the stored s_a in name, description and steps.
  const std::string edited = R"({"sequenceId":"s_a","name":"Séquence A bis","description":null,"isDefault":false,)"
                             R"("steps":[{"mapId":7,"stepOrder":1,"direction":"top","actions":null}],"schedules":[]})";
  struct Case {
    std::string command, payload;
    int code;
    std::string out;
  };
  // The refused duplicate comes first, to show that the old name and mark survive it.
  const Case cases[] = {
      {"save_sequences_blob", R"({"blob":{"sequences":[)" + edited + "," + edited + "]}}", 1,
       "duplicate sequenceId in blob: s_a"},
      {"save_sequences_blob", R"({"blob":{"sequences":[)" + edited + "]}}", 0, "null"},
      {"mark_sequences_synced", R"({"sequenceIds":["s_a"]})", 0, "null"},
      {"mark_sequences_pending", R"({"sequenceIds":["s_a"]})", 0, "null"},
  };
  std::vector<std::string> marks;
  for (const auto& c : cases) {
    const auto r = run("A", c.command, c.payload);
    EXPECT_EQ(r.status.code(), c.code) << c.payload << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << c.payload;
    // Takes the state after each command. The call to at(0) throws if the account's row has
    // vanished, instead of reading past the end.
    marks.push_back(rows("SELECT name || ':' || cloud_pending FROM sequences WHERE user_id = 'A'").at(0));
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"Séquence A:0", "Séquence A bis:1", "Séquence A bis:0", "Séquence A bis:1"}))
      << "an edited entry is marked pending, then the marks follow the commands";
  // The steps of the old version were replaced, not added to.
  EXPECT_EQ(rows("SELECT group_concat(map_id) FROM sequence_steps WHERE sequence_id = (SELECT id FROM sequences WHERE "
                 "sequence_id = 's_a')"),
            (std::vector<std::string>{"7"}));
}

}  // namespace
}  // namespace pm::cloud
