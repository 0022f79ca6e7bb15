// The circuit, schedule and sequence commands through the real command table: in process (the
// refresh events and the settings clean-up after the commit, concurrent writers), and through
// the real pellmora-invoke executable on a fixture data root (answers, accounts, processes
// writing at once).
#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.hpp"
#include "app/support_binaries.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "data/data_paths.hpp"
#include "data/settings.hpp"
#include "data/topology_db.hpp"
#include "data/user_context.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/fixtures/route_tables.hpp"
#include "support/temp_dir.hpp"

namespace pm::commands {
namespace {

namespace fx = pm::test::fixtures;
namespace stdfs = std::filesystem;

// RouteCommands registers the database, the settings and the user as app states, invokes commands
// in process, and records each event with the sequence count that a separate query sees at that
// moment. RouteConsole starts one pellmora-invoke process per command, with the database file
// carrying the state from one run to the next. Both fill the database with the same account rows,
// so ids such as s_free, a1 and b1 match in the two halves. The concurrent tests collect every
// reply first and query the tables afterwards.
struct Reply {
  bool ok;
  std::string text;
  // Lets EXPECT_EQ compare success flag and text together, so an error whose text equals an
  // expected answer still fails.
  bool operator==(const Reply&) const = default;
};
// GoogleTest finds this operator and prints the reply's text on a mismatch instead of its raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Reply& r) { return os << (r.ok ? "ok " : "error ") << r.text; }

class RouteCommands : public testing::Test {
 protected:
  // Declared first because db_path and settings are built from it; members are destroyed in
  // reverse order, so the directory also outlives them.
  test::TempDir root;
  stdfs::path db_path = root / "topology.db";
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<data::SettingsManager> settings = std::make_shared<data::SettingsManager>(root / "settings");
  // Shared with the app's states, so the user set on it in SetUp is the one the commands see.
  std::shared_ptr<data::UserContext> ctx = std::make_shared<data::UserContext>();
  std::vector<std::string> events;  // name, with what another connection sees when it arrives

  void SetUp() override {
    fx::route_tables(db_path, fx::account_rows());
    app->states().manage(std::make_shared<data::TopologyDb>(data::TopologyDb{db_path}));
    app->states().manage(settings);
    app->states().manage(ctx);
    // The count is queried while the event is being delivered. The fixture holds four sequences,
    // so after one deletion an event sent before the commit would record 4 instead of 3.
    app->add_event_sink([this](const shell::Event& e) {
      events.push_back(e.name + " " + json::to_compact(e.payload) + " sequences=" +
                       test::first_column(db_path, "SELECT count(*) FROM sequences")[0]);
    });
    // In-process tests act as account A; the console tests choose the account per run with --user.
    ctx->set_current_user_id("A");
    app->set_command_handler([](shell::Invocation inv) { return app::invoke_handler(std::move(inv)); });
  }

  // Folds both outcomes into one Reply: the JSON text on success, the error text on failure.
  Reply call(const std::string& name, const std::string& payload = "{}") {
    const shell::Answer a = test::invoke(app, name, json::parse(payload));
    return {a.ok, a.ok ? a.json : a.error_text()};
  }
};

TEST_F(RouteCommands, DeletingASequenceCleansSettingsThenTellsThePageAfterTheCommit) {
  // s_free is used by two circuits: a1, which also has s_a, and free, which has nothing else. The
  // settings hold entries for both circuits and for each circuit and sequence pair.
  ASSERT_TRUE(settings
                  ->write_user_settings_blob(
                      "A", json::parse(R"({"sequences":{"s_free":{},"s_a":{}},"circuits":{"free":{},"a1":{}},)"
                                       R"("circuit_sequences":{"a1_s_free":{},"free_s_free":{},"a1_s_a":{}}})"))
                  .ok());
  EXPECT_EQ(call("delete_sequence", R"({"id":"s_free"})"), (Reply{true, "null"}));
  // Both events carry 3, one less than the fixture's four, and the sequences event precedes the
  // circuits one.
  EXPECT_EQ(events, (std::vector<std::string>{"sequences:refreshed null sequences=3", "circuits:refreshed null sequences=3"}));
  auto doc = settings->load_user_settings_blob("A");
  ASSERT_TRUE(doc.ok());
  // Circuit free lost its last sequence and was deleted along with it, so its entries go too; a1
  // keeps itself and its pair with s_a.
  EXPECT_EQ(json::to_compact(*doc),
            R"({"sequences":{"s_a":{}},"circuits":{"a1":{}},"circuit_sequences":{"a1_s_a":{}}})");
  // Each of the four removed entries is also noted as a pending deletion, written as its kind, a
  // colon and its key.
  const auto pending = settings->load_pending_settings_deletions("A");
  EXPECT_EQ(pending, (std::vector<std::string>{"sequence:s_free", "circuit_sequence:a1_s_free",
                                               "circuit_sequence:free_s_free", "circuit:free"}));
}

TEST_F(RouteCommands, AFailedDeletionEmitsNothingAndKeepsTheSettings) {
  { auto db = sql::Database::open(db_path); db.exec(fx::abort_trigger("sequence_steps", "DELETE")); }
  ASSERT_TRUE(settings->write_user_settings_blob("A", json::parse(R"({"sequences":{"s_free":{}}})")).ok());
  // The trigger added above refuses the deletion of steps, and its message becomes the tail of the
  // command's error.
  EXPECT_EQ(call("delete_sequence", R"({"id":"s_free"})"),
            (Reply{false, "❌ Erreur suppression steps: sequence_steps DELETE refused"}));
  // A reference sequence gets the not-found answer here, although it exists and can be read.
  EXPECT_EQ(call("delete_sequence", R"({"id":"s_ref"})"), (Reply{false, "❌ Séquence non trouvée"}));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(json::to_compact(*settings->load_user_settings_blob("A")), R"({"sequences":{"s_free":{}}})");
}

TEST_F(RouteCommands, PruneTellsThePageOnlyWhenACircuitWasTouched) {
  ASSERT_TRUE(settings->write_user_settings_blob("A", json::parse(R"({"circuits":{"b1":{},"free":{}}})")).ok());
  // s_a is still in the table, so naming it as deleted changes nothing, and without a touched
  // circuit no event is sent.
  EXPECT_EQ(call("prune_deleted_sequences_from_circuits", R"({"deletedIds":["s_a"]})"), (Reply{true, "[]"}));
  EXPECT_TRUE(events.empty());
  { auto db = sql::Database::open(db_path); db.exec("DELETE FROM sequences WHERE sequence_id = 's_free'"); }
  // With s_free now really gone, a1 still has s_a and is kept, while free is left empty and is
  // deleted.
  EXPECT_EQ(call("prune_deleted_sequences_from_circuits", R"({"deletedIds":["s_free"]})"),
            (Reply{true, R"([{"circuitId":"a1","name":"Circuit A","deleted":false},{"circuitId":"free","name":"Circuit libre","deleted":true}])"}));
  // One event covers both circuits. The count of 3 comes from the direct DELETE above, not from
  // this command.
  EXPECT_EQ(events, std::vector<std::string>{"circuits:refreshed null sequences=3"});
  // Only the entry of the deleted circuit goes; b1 was not touched and stays.
  EXPECT_EQ(json::to_compact(*settings->load_user_settings_blob("A")), R"({"circuits":{"b1":{}}})");
}

TEST_F(RouteCommands, DeletingACircuitDropsItsSettingsEntries) {
  ASSERT_TRUE(settings->write_user_settings_blob("A", json::parse(R"({"circuits":{"a1":{}},"circuit_sequences":{"a1_s_a":{},"b1_s_a":{}}})")).ok());
  EXPECT_EQ(call("delete_circuit", R"({"id":"a1"})"), (Reply{true, "null"}));
  // The pair entry a1_s_a goes with its circuit, while b1_s_a stays although it names the same
  // sequence. The emptied circuits object is kept.
  EXPECT_EQ(json::to_compact(*settings->load_user_settings_blob("A")), R"({"circuits":{},"circuit_sequences":{"b1_s_a":{}}})");
  EXPECT_TRUE(events.empty());
}

TEST_F(RouteCommands, GetSequenceRunsAsATask) {
  // The first 40 characters end just after the opening quote of the name, so the check covers type
  // and id but not the name.
  EXPECT_EQ(call("get_sequence", R"({"id":"s_ref"})").text.substr(0, 40), R"({"type":"sequence","id":"s_ref","name":")");
  EXPECT_EQ(call("get_sequence", R"({"id":5})"),
            (Reply{false, "invalid args `id` for command `get_sequence`: invalid type: integer `5`, expected a string"}));
}

// Two threads saving circuits and schedules at once, on their own ids and on shared ones.
TEST_F(RouteCommands, ConcurrentWritersEachLandWhole) {
  // Each worker makes 15 rounds of four calls: a circuit and a schedule under its own id, such as
  // t1_0, then the same two under "shared".
  const auto worker = [&](int w) {
    std::vector<Reply> answers;
    for (int i = 0; i < 15; ++i) {
      const std::string own = "t" + std::to_string(w) + "_" + std::to_string(i);
      for (const std::string& id : {own, std::string("shared")}) {
        // The block sources come from the worker's own id even when saving "shared", so items
        // mixed from two saves would no longer match the stored blocks.
        answers.push_back(call("save_circuit", R"({"circuit":{"id":")" + id + R"(","blocks":[{"type":"sequence","source":")" +
                                                   own + R"(a"},{"type":"sequence","source":")" + own + R"(b"}]}})"));
        answers.push_back(call("save_circuit_schedule", R"({"schedule":{"id":"sched_)" + id + R"(","circuit_id":")" + id +
                                                            R"(","slots":[{"id":"slot_)" + own + "_" + id + R"(","start_time":"08:00","end_time":"09:00"}]}})"));
      }
    }
    return answers;
  };
  auto a = std::async(std::launch::async, worker, 1);
  auto b = std::async(std::launch::async, worker, 2);
  // get waits for each worker, so the queries below run after the last save.
  for (auto* f : {&a, &b})
    for (const auto& answer : f->get()) EXPECT_EQ(answer, (Reply{true, "null"}));
  // Two workers with 15 ids each make 30 circuits, and the shared one makes 31.
  EXPECT_EQ(test::first_column(db_path, "SELECT count(*) FROM circuits WHERE circuit_id LIKE 't%' OR circuit_id = 'shared'")[0], "31");
  // Every circuit's items are exactly those of its blocks.
  EXPECT_TRUE(test::first_column(db_path, "SELECT c.circuit_id FROM circuits c WHERE c.is_default = 0 AND "
                                          "(SELECT group_concat(sequence_id, ',' ORDER BY item_order) FROM circuit_items i "
                                          "WHERE i.circuit_id = c.circuit_id) IS NOT (SELECT group_concat(json_extract(value, "
                                          "'$.source'), ',' ORDER BY key) FROM json_each(c.blocks) WHERE "
                                          "json_extract(value, '$.type') = 'sequence')")
                  .empty());
  // Slot ids include the saver's own id, so the 30 saves of this schedule bring 30 different ones.
  // A single row left means that a save replaces the slots instead of adding to them.
  EXPECT_EQ(test::first_column(db_path, "SELECT count(*) FROM circuit_schedule_slots WHERE schedule_id = 'sched_shared'")[0], "1");
}

// ---- through the command console ----

class RouteConsole : public testing::Test {
 protected:
  test::TempDir root;
  stdfs::path db_path = data::DataPaths{root.path()}.topology_db();

  void SetUp() override {
    // The database path may lie below the data root, so its folder has to exist before the tables
    // are written.
    stdfs::create_directories(db_path.parent_path());
    fx::route_tables(db_path, fx::account_rows());
  }
  // A missing user gives a signed-out run. HOME and XDG_RUNTIME_DIR point into the temporary root,
  // which keeps the child process off the real user's folders.
  proc::Output run(const std::vector<std::string>& args, const std::optional<std::string>& user) {
    std::vector<std::string> a{"--data-root", root.path().string()};
    if (user) a.insert(a.end(), {"--user", *user});
    a.insert(a.end(), args.begin(), args.end());
    return test::run_binary("pellmora-invoke", a,
                            {{"HOME", root.path().string()}, {"XDG_RUNTIME_DIR", root.path().string()}});
  }
};

// One console run and its expected result; out leaves off the final newline, which the check adds.
struct ConsoleCase {
  std::optional<std::string> user;
  std::vector<std::string> args;
  int exit_code;
  std::string out;
};

TEST_F(RouteConsole, AnswersEachCommandExactly) {
  // The rows share one database and depend on their order. Schedule n is saved by A, refused to B,
  // deleted by A and then not found; the impact of s_free is read while circuit free still exists,
  // before the signed-out rows save and delete it.
  const ConsoleCase cases[] = {
      {"A", {"get_circuit", R"({"id":"b1"})"}, 1, "❌ Circuit 'b1' non trouvé: Query returned no rows"},
      {"B", {"get_circuit", R"({"id":"b1"})"}, 0,
       R"({"id":"b1","name":"Circuit B","description":null,"bank_strategy":"nearest","bank_coords":null,"is_default":false,)"
       R"("created_at":"2024-05-01T10:00:00","updated_at":"2024-05-01T10:00:00","transport_exclusions":null,)"
       R"("extra_blocks":null,"blocks":"[{\"type\":\"sequence\",\"source\":\"s_b\"}]","user_id":"B","loopClosed":false,)"
       R"("items":[{"sequence_id":"s_b","item_order":1,"repeat_count":1}]})"},
      {"A", {"save_circuit", R"({"circuit":{"id":7}})"}, 1, "Circuit sans ID"},
      {"A", {"save_circuit", R"({"circuit":{"id":"b1"}})"}, 1, "❌ Cet élément appartient à un autre compte"},
      {"A", {"save_circuit", R"({"circuit":{"id":"ref"}})"}, 1, "❌ Un élément du référentiel ne peut pas être modifié"},
      {"A", {"delete_circuit", R"({"id":"x"})"}, 1, "❌ Circuit 'x' non trouvé"},
      {"A", {"delete_circuit", R"({"id":"b1"})"}, 1, "❌ Cet élément appartient à un autre compte"},
      {"A", {"save_circuit_schedule", R"({"schedule":{"id":"n","circuit_id":"a1","enabled":true,"slots":[{"id":"k","start_time":"08:00","end_time":"09:00","day":2.0}]}})"}, 0, "null"},
      {"A", {"get_circuit_schedule", R"({"circuitId":"a1"})"}, 0,
       R"({"id":"sch_a","circuit_id":"a1","enabled":true,"days":null,"slots":[{"id":"sl_a1","start_time":"08:00","end_time":"10:00","day":0},)"
       R"({"id":"sl_a2","start_time":"14:00","end_time":"16:00","day":3}],"entity_type":"circuit"})"},
      {std::nullopt, {"save_circuit_schedule", R"({"schedule":{"id":"n","circuit_id":"a1"}})"}, 1, "❌ Utilisateur non authentifié"},
      {"B", {"delete_circuit_schedule", R"({"id":"n"})"}, 1, "❌ Cet élément appartient à un autre compte"},
      {"A", {"delete_circuit_schedule", R"({"id":"n"})"}, 0, "null"},
      {"A", {"delete_circuit_schedule", R"({"id":"n"})"}, 1, "❌ Schedule 'n' non trouvé"},
      {std::nullopt, {"list_all_circuit_schedules"}, 0, "[]"},
      {"A", {"get_sequence_deletion_impact", R"({"id":"s_free"})"}, 0,
       R"([{"circuitId":"a1","name":"Circuit A","remainingSequences":1,"willBeDeleted":false},)"
       R"({"circuitId":"free","name":"Circuit libre","remainingSequences":0,"willBeDeleted":true}])"},
      {"A", {"get_sequence_deletion_impact", R"({"id":"s_b"})"}, 1, "❌ Séquence non trouvée"},
      {"B", {"delete_sequence", R"({"id":"s_a"})"}, 1, "❌ Séquence non trouvée"},
      {"A", {"prune_deleted_sequences_from_circuits", R"({"deletedIds":["s_a","gone"]})"}, 0, "[]"},
      {"A", {"get_sequence", R"({"id":"s_b"})"}, 1, "❌ Séquence 's_b' non trouvée: Query returned no rows"},
      {std::nullopt, {"get_sequence", R"({"id":"s_ref"})"}, 0,
       R"({"type":"sequence","id":"s_ref","name":"Séquence référence","description":null,"is_default":true,)"
       R"("items":[{"map_id":100,"step_order":1,"direction":"right","coords":[4,-18]}]})"},
      // Signed out, the unclaimed circuit is this machine's to save and delete.
      {std::nullopt, {"save_circuit", R"({"circuit":{"id":"free","name":"Libre"}})"}, 0, "null"},
      {std::nullopt, {"delete_circuit", R"({"id":"free"})"}, 0, "null"},
      {"A", {"delete_sequence", R"({"id":"s_free"})"}, 0, "null"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args, c.user);
    EXPECT_EQ(r.status.code(), c.exit_code) << c.args[0] << " " << r.err;
    // Answers and error texts alike are expected on standard output, each followed by one newline.
    EXPECT_EQ(r.out, c.out + "\n") << c.args[0] << (c.args.size() > 1 ? " " + c.args[1] : "");
  }
  // Slot k was saved with schedule n, so no row remains once a later row of the table has deleted
  // n.
  EXPECT_TRUE(test::first_column(db_path, "SELECT day FROM circuit_schedule_slots WHERE id = 'k'").empty());
  // The signed-out deletion removed the circuit for good, although a save had renamed it just
  // before.
  EXPECT_EQ(test::first_column(db_path, "SELECT count(*) FROM circuits WHERE circuit_id IN ('free')")[0], "0");
}

TEST_F(RouteConsole, ASavedSlotDayOfTwoPointZeroIsStoredAsZero) {
  // 2.0 is a JSON float, not an integer. The save is accepted all the same, and the day falls back
  // to 0 rather than becoming 2.
  const auto saved = run({"save_circuit_schedule", R"({"schedule":{"id":"n","circuit_id":"c","slots":[{"id":"k","start_time":"08:00","end_time":"09:00","day":2.0}]}})"}, "A");
  EXPECT_EQ(saved.out, "null\n") << saved.err;
  EXPECT_EQ(test::first_column(db_path, "SELECT day FROM circuit_schedule_slots WHERE id = 'k'"), std::vector<std::string>{"0"});
}

// Several processes saving circuits and schedules at once, on their own ids and a shared one.
TEST_F(RouteConsole, ProcessesWritingAtOnceEachLandWhole) {
  // Keeping the futures is what lets the runs overlap: the destructor of a future from std::async
  // waits for its task, so dropping each one would run them one by one.
  std::vector<std::future<proc::Output>> runs;
  for (int p = 0; p < 4; ++p) {
    const std::string own = "p" + std::to_string(p);
    // Four values of p, two ids and two commands give 16 processes, eight of which write to the
    // shared circuit or its schedule.
    for (const std::string& id : {own, std::string("shared")}) {
      // own and id are copied because both loop variables may be gone before the task reads them.
      runs.push_back(std::async(std::launch::async, [this, own, id] {
        return run({"save_circuit", R"({"circuit":{"id":")" + id + R"(","blocks":[{"type":"sequence","source":")" + own +
                                        R"("}]}})"},
                   "A");
      }));
      runs.push_back(std::async(std::launch::async, [this, own, id] {
        return run({"save_circuit_schedule", R"({"schedule":{"id":"sched_)" + id + R"(","circuit_id":")" + id +
                                                 R"(","slots":[{"id":"slot_)" + own + "_" + id +
                                                 R"(","start_time":"08:00","end_time":"09:00"}]}})"},
                   "A");
      }));
    }
  }
  // Collecting each result waits for its process, so the counts below are taken after the last
  // write.
  for (auto& r : runs) {
    const auto out = r.get();
    EXPECT_EQ(out.out, "null\n") << out.err;
  }
  // p0 to p3 and the shared circuit make five.
  EXPECT_EQ(test::first_column(db_path, "SELECT count(*) FROM circuits WHERE circuit_id LIKE 'p%' OR circuit_id = 'shared'")[0], "5");
  // Each save has one block, so five circuits have five items; the shared one was saved four times
  // and still holds one.
  EXPECT_EQ(test::first_column(db_path, "SELECT count(*) FROM circuit_items WHERE circuit_id LIKE 'p%' OR circuit_id = 'shared'")[0], "5");
  // The four savers each brought a slot id of their own, and only the last save's slot is left.
  EXPECT_EQ(test::first_column(db_path, "SELECT count(*) FROM circuit_schedule_slots WHERE schedule_id = 'sched_shared'")[0], "1");
}

}  // namespace
}  // namespace pm::commands
