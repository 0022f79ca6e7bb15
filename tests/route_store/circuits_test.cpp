// One circuit at a time on a real topology.db: the record the web UI reads and sends, the
// derived items, the owner rules per account, and failures that must leave the file as it was.
#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "route_store/circuits.hpp"
#include "route_store_test_support.hpp"

namespace pm::route_store {
namespace {

using test_support::text_of;
namespace fx = pm::test::fixtures;

// Each helper opens its own connection and turns the result into text, so a test compares strings:
// ok for a success without a value, the JSON for a record, or error followed by the message.
class Circuits : public test_support::RouteDb {
 protected:
  // Also called by hand in the middle of a test, once the database files have been removed, to
  // bring the rows back.
  void SetUp() override { fx::route_tables(path, fx::account_rows()); }

  // The circuit is given as JSON text and parsed here. The account defaults to A, and std::nullopt
  // means signed out. The time stamps come from the fixture's clock, so they can be foretold.
  std::string save(const std::string& circuit, const Account& account = "A") {
    auto db = open();
    return text_of(save_circuit(db, account, json::parse(circuit), clock));
  }
  std::string get(const std::string& id, const Account& account = "A") {
    auto db = open();
    return text_of(get_circuit(db, account, id));
  }
  // Writes the stored rows as (sequence,order,repeat) in item order. It reads the table directly,
  // so what a save derived is checked without going through get_circuit.
  std::string items(const std::string& id) {
    std::string out;
    for (const auto& row : column("SELECT sequence_id || ',' || item_order || ',' || repeat_count FROM circuit_items "
                                  "WHERE circuit_id = '" + id + "' ORDER BY item_order"))
      out += "(" + row + ")";
    return out;
  }
};

// The whole text is compared, so the order of the keys counts too. bank_coords and blocks are
// answered as strings holding JSON, not as nested values, while items is a real array.
TEST_F(Circuits, GetAnswersTheRecordWithItemsInKeyOrder) {
  EXPECT_EQ(get("a1"),
            R"({"id":"a1","name":"Circuit A","description":"Tour du matin","bank_strategy":"nearest","bank_coords":"{\"x\":1}",)"
            R"("is_default":false,"created_at":"2024-05-01T10:00:00","updated_at":"2024-05-01T10:00:00",)"
            R"("transport_exclusions":null,"extra_blocks":null,)"
            R"("blocks":"[{\"type\":\"sequence\",\"source\":\"s_a\",\"repeat\":2},{\"type\":\"pause\"},{\"type\":\"sequence\",\"source\":\"s_free\"}]",)"
            R"("user_id":"A","loopClosed":true,"items":[{"sequence_id":"s_a","item_order":1,"repeat_count":2},)"
            R"({"sequence_id":"s_free","item_order":2,"repeat_count":1}]})");
}

// The fields sent here are mostly of the wrong kind or not the client's to set; the answer read
// back shows which were replaced, nulled or ignored.
TEST_F(Circuits, SaveStoresTheFieldsByTheirRulesAndAnswersThemAsText) {
  EXPECT_EQ(save(R"({"id":"n1","description":5,"bank_coords":{"b":1,"a":[1, 2]},"blocks":[{"type":"sequence","source":"s_a"}],)"
                 R"("loopClosed":"yes","user_id":"B","created_at":"x","items":[1]})"),
            "ok");
  // A missing name becomes the id, the number 5 as description becomes null, and "yes" is no
  // boolean, so loopClosed is false. bank_coords is stored as compact text with b still before a.
  // The sent user_id, created_at and items are ignored: the account, the clock and the blocks
  // decide them.
  EXPECT_EQ(get("n1"),
            R"({"id":"n1","name":"n1","description":null,"bank_strategy":"nearest","bank_coords":"{\"b\":1,\"a\":[1,2]}",)"
            R"("is_default":false,"created_at":"2024-05-02T09:30:00","updated_at":"2024-05-02T09:30:00",)"
            R"("transport_exclusions":null,"extra_blocks":null,"blocks":"[{\"type\":\"sequence\",\"source\":\"s_a\"}]",)"
            R"("user_id":"A","loopClosed":false,"items":[{"sequence_id":"s_a","item_order":1,"repeat_count":1}]})");
  // A circuit saved for the first time is marked as pending.
  EXPECT_EQ(column("SELECT cloud_pending FROM circuits WHERE circuit_id = 'n1'"), std::vector<std::string>{"1"});

  // A second save keeps created_at, moves updated_at, and leaves cloud_pending alone.
  clock.advance(std::chrono::hours(1));
  // Here blocks comes as a string that holds JSON, the form get_circuit answers, so a record that
  // was read can be sent back. The clock went from 09:30 to 10:30.
  EXPECT_EQ(save(R"({"id":"a1","name":"Renommé","blocks":"[{\"type\":\"sequence\",\"source\":\"s_b\"}]"})"), "ok");
  EXPECT_EQ(column("SELECT created_at || '|' || updated_at || '|' || name || '|' || cloud_pending FROM circuits WHERE "
                   "circuit_id = 'a1'"),
            std::vector<std::string>{"2024-05-01T10:00:00|2024-05-02T10:30:00|Renommé|0"});
  // The former items s_a and s_free are gone: a save replaces the items instead of adding to them.
  EXPECT_EQ(items("a1"), "(s_b,1,1)");
}

TEST_F(Circuits, ItemsFollowTheSequenceBlocksOnly) {
  // Eleven elements, of which seven are objects with the exact type sequence. The pause, the
  // capitalised Sequence, the text and the number 7 must be passed over. The last repeat is one
  // more than a signed 64-bit integer can hold.
  const std::string blocks =
      R"([{"type":"pause"},{"type":"sequence","source":"s1","repeat":3},{"type":"sequence","source":"s2"},)"
      R"({"type":"sequence","source":"s1","repeat":0},{"type":"sequence","source":"s3","repeat":-2},)"
      R"({"type":"sequence","repeat":2.5},{"type":"Sequence","source":"x"},{"type":"sequence","source":"s4","repeat":2.0},)"
      R"({"type":"sequence","source":"s5","repeat":9223372036854775808},"text",7])";
  EXPECT_EQ(save(R"({"id":"n2","blocks":)" + blocks + "}"), "ok");
  // Skipped elements take no order number, so the orders run from 1 to 7. Integers are kept even
  // when 0 or -2; a missing repeat, 2.5, 2.0 and the overflowing value all become 1. A missing
  // source is stored as empty text, and s1 used twice gives two items.
  EXPECT_EQ(items("n2"), "(s1,1,3)(s2,2,1)(s1,3,0)(s3,4,-2)(,5,1)(s4,6,1)(s5,7,1)");

  struct Case {
    std::string blocks;
    std::string items;
  };
  const Case cases[] = {
      {R"({"type":"sequence"})", ""},  // an object, not an array: no items
      {"null", ""},
      {R"("[{\"type\":\"sequence\",\"source\":\"t\"}]")", "(t,1,1)"},  // a string is stored as it is
  };
  // The cases save over the same circuit, so the first one also shows that blocks which are not an
  // array clear the seven items stored before.
  for (const auto& c : cases) {
    EXPECT_EQ(save(R"({"id":"n2","blocks":)" + c.blocks + "}"), "ok") << c.blocks;
    EXPECT_EQ(items("n2"), c.items) << c.blocks;
  }
}

TEST_F(Circuits, RefusedSavesChangeNothing) {
  // Taken once for all the cases: a write by any one of them would show in the comparison after
  // the loop.
  const std::string before = dump();
  struct Case {
    std::string circuit;
    Account account;
    std::string answer;
  };
  // The id must be text inside an object, so 7, a missing id and an array get the same answer.
  // Blocks sent as text must parse before anything is stored. The last four are owner rules: a
  // reference circuit is closed to its readers, and a1 is closed to B and to a signed-out user.
  const Case cases[] = {
      {R"({"id":7})", "A", "error Circuit sans ID"},
      {R"({"name":"x"})", "A", "error Circuit sans ID"},
      {R"([1])", "A", "error Circuit sans ID"},
      {R"({"id":"a1","blocks":""})", "A",
       "error ❌ Blocs de circuit illisibles: JSON parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {R"({"id":"a1","blocks":"[1,"})", "A", "error ❌ Blocs de circuit illisibles: "},
      {R"({"id":"ref"})", "A", "error ❌ Un élément du référentiel ne peut pas être modifié"},
      {R"({"id":"b1"})", "A", "error ❌ Cet élément appartient à un autre compte"},
      {R"({"id":"a1"})", "B", "error ❌ Cet élément appartient à un autre compte"},
      {R"({"id":"a1"})", std::nullopt, "error ❌ Cet élément appartient à un autre compte"},
  };
  for (const auto& c : cases) {
    const auto answer = save(c.circuit, c.account);
    // Only the start is compared, because the case with the cut-off array leaves out the parser's
    // own words after the colon.
    EXPECT_TRUE(answer.starts_with(c.answer)) << c.circuit << " → " << answer;
  }
  EXPECT_EQ(dump(), before);
}

// A stored is_default of 1 would make the circuit a reference one, which its own author could then
// neither save nor delete. The save succeeds all the same; the warning is the only sign that the
// flag was dropped. The capture has to exist before the save.
TEST_F(Circuits, IsDefaultSentAsTrueIsStoredAsAnOrdinaryCircuitWithAWarning) {
  log::Capture capture;
  EXPECT_EQ(save(R"({"id":"n3","is_default":true})"), "ok");
  EXPECT_TRUE(capture.contains("⚠️ Circuit reçu avec is_default=true (circuit_id=n3), forcé à 0"));
  EXPECT_EQ(column("SELECT is_default FROM circuits WHERE circuit_id = 'n3'"), std::vector<std::string>{"0"});
}

TEST_F(Circuits, EachAccountReadsWritesOrIsRefusedByTheOwnerRules) {
  struct Case {
    std::string id;
    Account account;
    bool readable;
    std::string delete_answer;
  };
  // Reading and deleting answer differently for another account's circuit: the read says it was
  // not found, the deletion says whose it is not. An unknown id, the empty one included, is not
  // found for both.
  const Case cases[] = {
      {"ref", "A", true, "error ❌ Un élément du référentiel ne peut pas être modifié"},
      {"ref", std::nullopt, true, "error ❌ Un élément du référentiel ne peut pas être modifié"},
      {"b1", "A", false, "error ❌ Cet élément appartient à un autre compte"},
      {"a1", "B", false, "error ❌ Cet élément appartient à un autre compte"},
      {"a1", std::nullopt, false, "error ❌ Cet élément appartient à un autre compte"},
      {"nope", "A", false, "error ❌ Circuit 'nope' non trouvé"},
      {"", "A", false, "error ❌ Circuit '' non trouvé"},
  };
  const std::string before = dump();
  for (const auto& c : cases) {
    const auto read = get(c.id, c.account);
    // A hidden circuit gets the same text as one that does not exist, down to the cause after the
    // colon.
    if (c.readable) EXPECT_TRUE(read.starts_with("{\"id\":\"" + c.id + "\"")) << read;
    else EXPECT_EQ(read, "error ❌ Circuit '" + c.id + "' non trouvé: Query returned no rows") << c.id;
    auto db = open();
    // The deletion is tried on every row, including those that could be read, and none of them may
    // succeed.
    EXPECT_EQ(text_of(delete_circuit(db, c.account, c.id)), c.delete_answer) << c.id;
  }
  EXPECT_EQ(dump(), before);

  // The unclaimed circuit: hidden while signed out, but saved and deleted there all the same.
  EXPECT_TRUE(get("free", "B").starts_with("{\"id\":\"free\"")) << get("free", "B");
  // B can read the unclaimed circuit, but with no account there is no owner to match, so only
  // reference circuits are readable.
  EXPECT_EQ(get("free", std::nullopt), "error ❌ Circuit 'free' non trouvé: Query returned no rows");
  EXPECT_EQ(save(R"({"id":"free","name":"Encore libre"})", std::nullopt), "ok");
  // Saving while signed out does not claim the circuit; column() writes an SQL NULL as the text
  // NULL.
  EXPECT_EQ(column("SELECT user_id FROM circuits WHERE circuit_id = 'free'"), std::vector<std::string>{"NULL"});
  auto db = open();
  EXPECT_EQ(text_of(delete_circuit(db, std::nullopt, "free")), "ok");
  // The deletion also takes the schedule of the unclaimed circuit and that schedule's slots.
  EXPECT_TRUE(column("SELECT id FROM circuit_schedules WHERE circuit_id = 'free'").empty());
  EXPECT_TRUE(column("SELECT id FROM circuit_schedule_slots WHERE schedule_id = 'sch_free'").empty());

  // An empty id is an id like any other.
  EXPECT_EQ(save(R"({"id":""})"), "ok");
  // The empty text passes the id check that refuses a missing or numeric id, and since the name
  // falls back to the id it is empty as well.
  EXPECT_TRUE(get("").starts_with(R"({"id":"","name":"")")) << get("");
}

// Each table is looked at by itself, so a row left behind in one of them shows up even though the
// circuit is gone.
TEST_F(Circuits, DeleteRemovesSchedulesSlotsAndItemsOfEveryKind) {
  auto db = open();
  EXPECT_EQ(text_of(delete_circuit(db, "A", "a1")), "ok");
  EXPECT_TRUE(column("SELECT circuit_id FROM circuits WHERE circuit_id = 'a1'").empty());
  EXPECT_TRUE(column("SELECT id FROM circuit_items WHERE circuit_id = 'a1'").empty());
  EXPECT_EQ(column("SELECT id FROM circuit_schedules WHERE circuit_id = 'a1'"), std::vector<std::string>{});
  // The slots are sought by the ids of their schedules, since the rows that tied those schedules
  // to a1 no longer exist.
  EXPECT_EQ(column("SELECT id FROM circuit_schedule_slots WHERE schedule_id IN ('sch_a', 'sch_off')"),
            std::vector<std::string>{});
}

// An older file may lack the schedule tables. Their absence must skip those steps, not fail the
// whole deletion, and the items must still go.
TEST_F(Circuits, DeleteWithoutScheduleTablesStillDeletes) {
  test::TempDir other;
  path = other / "topology.db";
  // The circuits and their items only.
  fx::route_tables(path, {fx::kRouteRows[0], fx::kRouteRows[1]}, /*with_schedules=*/false);
  auto db = open();
  EXPECT_EQ(text_of(delete_circuit(db, "A", "a1")), "ok");
  EXPECT_TRUE(column("SELECT circuit_id FROM circuit_items WHERE circuit_id = 'a1'").empty());
}

// A slot, schedule or item deletion that fails is the answer, and the file stays as it was.
TEST_F(Circuits, AFailingDeletionIsAnsweredAndRolledBack) {
  struct Case {
    std::string table;
    std::string answer;
  };
  // The message before the colon names the step that failed, and the text after it comes from the
  // trigger.
  const Case cases[] = {
      {"circuit_schedule_slots", "error ❌ Erreur suppression créneaux: circuit_schedule_slots DELETE refused"},
      {"circuit_schedules", "error ❌ Erreur suppression planification: circuit_schedules DELETE refused"},
      {"circuit_items", "error ❌ Erreur suppression items: circuit_items DELETE refused"},
      {"circuits", "error ❌ Erreur suppression circuit: circuits DELETE refused"},
  };
  for (const auto& c : cases) {
    { auto db = open(); db.exec(fx::abort_trigger(c.table, "DELETE")); }
    // Taken with the trigger already in place, so a difference afterwards can only come from the
    // deletion.
    const std::string before = dump();
    auto db = open();
    EXPECT_EQ(text_of(delete_circuit(db, "A", "a1")), c.answer);
    // Rows already deleted before the failing step must be back. The next case relies on it too,
    // since it deletes the same a1.
    EXPECT_EQ(dump(), before) << c.table;
    // Without this the trigger would still refuse in the next round and hide the step which that
    // round is about.
    db.exec("DROP TRIGGER refuse_" + c.table + "_DELETE");
  }
}

// Two moments of failure are told apart: the authorizer refuses the statement when it is prepared,
// while the step fault interrupts it once it is running. The answers differ accordingly, items
// circuit against items.
TEST_F(Circuits, ReadFailuresAreAnsweredNotShortened) {
  {
    auto db = open();
    fx::Authorizer refuse(db, "circuit_items");
    EXPECT_EQ(text_of(get_circuit(db, "A", "a1")),
              "error ❌ Erreur lecture items circuit: access to circuit_items.sequence_id is prohibited");
  }
  {
    auto db = open();
    fx::StepFault interrupt(db, "FROM circuit_items WHERE circuit_id = ?1");
    EXPECT_EQ(text_of(get_circuit(db, "A", "a1")), "error ❌ Erreur lecture items: interrupted");
  }
  {
    auto db = open();
    fx::Authorizer refuse(db, "circuits");
    // A refused read of circuits uses the same opening words as a missing circuit; the cause after
    // the colon tells them apart.
    EXPECT_TRUE(text_of(get_circuit(db, "A", "a1")).starts_with("error ❌ Circuit 'a1' non trouvé: "));
  }
  // An item of the wrong types fails the read naming it: a save made from a shorter answer
  // would lose it.
  { auto db = open(); db.exec("INSERT INTO circuit_items (circuit_id, sequence_id, item_order, repeat_count) VALUES ('a1', 's_x', 3, NULL)"); }
  // a1 already has two items, so the NULL repeat_count is met in the third row. The two good rows
  // are not answered on their own.
  EXPECT_TRUE(get("a1").starts_with("error ❌ Erreur lecture items: ligne 3 illisible: ")) << get("a1");
}

// The circuit_id column is shared by several kinds of entity, so a deletion by id alone would
// reach too far; entity_type has to be part of the condition.
TEST_F(Circuits, DeleteTakesTheCircuitsOwnSchedulesOnly) {
  {
    auto db = open();
    // A sequence and a dungeon that happen to share the circuit's id keep their schedules.
    db.exec("INSERT INTO circuit_schedules (id, circuit_id, entity_type, user_id) VALUES ('same_seq', 'a1', "
            "'sequence', 'A'), ('same_dungeon', 'a1', 'dungeon', 'A')");
    db.exec("INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time, day) VALUES ('sl_same', "
            "'same_seq', '08:00', '09:00', 1)");
    EXPECT_EQ(text_of(delete_circuit(db, "A", "a1")), "ok");
  }
  EXPECT_EQ(column("SELECT id FROM circuit_schedules WHERE circuit_id = 'a1' ORDER BY id"),
            (std::vector<std::string>{"same_dungeon", "same_seq"}));
  // The slots follow the same rule: one that hangs on a kept schedule is kept.
  EXPECT_EQ(column("SELECT id FROM circuit_schedule_slots WHERE schedule_id = 'same_seq'"),
            std::vector<std::string>{"sl_same"});
}

// A value that does not read is shown as null under the row's mark; the row is never taken for
// a missing one, and time stamps left NULL by older versions read as null.
TEST_F(Circuits, UnreadableOrMissingValuesAreShownNotTakenForAMissingCircuit) {
  struct Case {
    std::string set;
    std::string part;
    bool marked;
  };
  // The blobs hold bytes that are not UTF-8, except the cast one: its bytes are readable, but a
  // blob is still not text. NULL time stamps are the one case without the mark, because null is
  // then the stored value and not a replacement.
  const Case cases[] = {
      {"created_at = NULL, updated_at = NULL", R"("created_at":null,"updated_at":null,)", false},
      {"description = X'FF'", R"("description":null,)", true},
      {"name = X'41FF'", R"({"id":"a1","name":null,)", true},
      {"name = CAST('Circuit A' AS BLOB)", R"({"id":"a1","name":null,)", true},
      {"bank_strategy = X'FF'", R"("bank_strategy":null,)", true},
  };
  for (const auto& c : cases) {
    { auto db = open(); db.exec("UPDATE circuits SET " + c.set + " WHERE circuit_id = 'a1'"); }
    const std::string answer = get("a1");
    EXPECT_NE(answer.find(c.part), std::string::npos) << c.set << ": " << answer;
    // The mark is the last member of the record, so the end of the text shows whether it is there.
    EXPECT_EQ(answer.ends_with(R"(,"unreadable":true})"), c.marked) << c.set << ": " << answer;
    // Every case needs the original rows. The -wal and -shm files go along with the database,
    // because they belong to the old file and must not be left beside a new one.
    for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + tail);
    SetUp();
  }
}


TEST_F(Circuits, OptionalColumnsAreAddedAndOtherFailuresAnswered) {
  test::TempDir other;
  path = other / "topology.db";
  // A circuits table without its six later columns, from loop_closed to cloud_pending.
  pm::test::build_database(path, {"CREATE TABLE circuits (circuit_id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, "
                                  "bank_strategy TEXT, bank_coords TEXT, is_default INTEGER DEFAULT 0, created_at TEXT, "
                                  "updated_at TEXT)",
                                  fx::kRouteCircuitItems});
  {
    auto db = open();
    EXPECT_EQ(text_of(ensure_circuit_columns(db)), "ok");
    // The second call must find the columns and leave them, since SQLite refuses to add a column
    // that exists.
    EXPECT_EQ(text_of(ensure_circuit_columns(db)), "ok");
  }
  // New columns are appended behind the old ones, in the order in which they are added.
  EXPECT_EQ(column("SELECT group_concat(name, ',') FROM pragma_table_info('circuits')"),
            std::vector<std::string>{"circuit_id,name,description,bank_strategy,bank_coords,is_default,created_at,"
                                     "updated_at,loop_closed,user_id,transport_exclusions,extra_blocks,blocks,"
                                     "cloud_pending"});
  // After the upgrade an ordinary save works on the old file.
  EXPECT_EQ(save(R"({"id":"x"})"), "ok");

  test::TempDir third;
  path = third / "topology.db";
  pm::test::build_database(path, {fx::kRouteCircuits});
  auto db = open();
  fx::Authorizer refuse(db, "circuits");
  // The refusal is met while looking for the first optional column. It must not be read as the
  // column being absent, which would lead to an attempt to add it.
  EXPECT_EQ(text_of(ensure_circuit_columns(db)),
            "error ❌ Erreur lecture colonnes circuits: access to circuits.loop_closed is prohibited");
}

}  // namespace
}  // namespace pm::route_store
