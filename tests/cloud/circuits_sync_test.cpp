// The circuits' cloud copy through the real command table on fixture databases (accounts A and
// B, reference and unclaimed circuits, circuit, sequence and dungeon schedules).
#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "support/sync_commands.hpp"

namespace pm::cloud {
namespace {

namespace fx = pm::test::fixtures;
using test::Reply;

using CircuitsSync = test::SyncCommands;


// The extra text is spliced in between other members, so it must end with a comma unless it is
// empty. Items and schedules are always empty lists here.
std::string circuit(const std::string& id, const std::string& extra = "") {
  return R"({"circuitId":")" + id + R"(","name":"Cloud )" + id + R"(","isDefault":false,)" + extra + R"("items":[],"schedules":[]})";
}

TEST_F(CircuitsSync, LoadsCircuitsItemsSchedulesAndDungeonSchedules) {
  const Reply r = call("load_circuits_blob");
  ASSERT_TRUE(r.ok) << r.text;
  const auto blob = json::parse(r.text);
  // The databases hold circuits of account B, a reference and an unclaimed one as well; a load for
  // A returns only its own a1.
  ASSERT_EQ(blob["circuits"].size(), 1u);
  EXPECT_EQ(blob["circuits"][0]["circuitId"], "a1");
  EXPECT_EQ(json::to_compact(blob["circuits"][0]["items"]),
            R"([{"sequenceId":"s_a","itemOrder":1,"repeatCount":2},{"sequenceId":"s_free","itemOrder":2,"repeatCount":1}])");
  EXPECT_EQ(blob["circuits"][0]["schedules"].size(), 2u);  // sch_a, sch_off (sch_a_names_b names b1)
  EXPECT_EQ(blob["circuits"][0]["loopClosed"], true);
  EXPECT_EQ(json::to_compact(blob["dungeonSchedules"]),
            R"([{"circuitId":"42","id":"sch_dungeon","entityType":"dungeon","enabled":true,"days":null,"startTime":null,)"
            R"("endTime":null,"slots":[{"id":"sl_dungeon","startTime":"18:00","endTime":"19:00","day":4}]}])");
  // Without an account both calls succeed with an empty answer instead of failing. The dungeon
  // list is then absent altogether, and the stamp is 0.
  ctx->set_current_user_id(std::nullopt);
  EXPECT_EQ(call("load_circuits_blob"), (Reply{true, R"({"circuits":[]})"}));
  EXPECT_EQ(call("circuits_mtime_ms"), (Reply{true, "0"}));
}

TEST_F(CircuitsSync, StampsAreOrderedByTheirHoursWhateverTheirForm) {
  // Schedule stamps count towards the result too, so they are all moved far back to let only the
  // ones set below decide.
  exec("UPDATE circuit_schedules SET updated_at = '2000-01-01T00:00:00'");
  exec("UPDATE circuits SET updated_at = '2024-05-01T10:00:00' WHERE circuit_id = 'a1'");
  exec("UPDATE circuit_schedules SET updated_at = '2024-05-01 11:00:00' WHERE id = 'sch_a'");
  // The value is 2024-05-01 11:00 UTC in milliseconds. As text, the 10:00 stamp would win, because
  // "T" sorts after a space.
  EXPECT_EQ(call("circuits_mtime_ms"), (Reply{true, "1714561200000"})) << "11:00 with a space beats 10:00 with a T";
  // Letters sort after digits, so a comparison as text would pick this value as the newest.
  exec("UPDATE circuit_schedules SET updated_at = 'no time' WHERE id = 'sch_dungeon'");
  EXPECT_EQ(call("circuits_mtime_ms"), (Reply{true, "1714561200000"})) << "text that is no time does not count";
}

TEST_F(CircuitsSync, AReceivedCopyReplacesSyncedCircuitsOnly) {
  log::Capture logs;
  // a_pending has local changes not yet sent, while a_gone is already synced and missing from the
  // received copy. The first must survive and the second must go.
  exec("INSERT INTO circuits (circuit_id, name, is_default, user_id, cloud_pending, created_at, updated_at) VALUES "
       "('a_pending', 'P', 0, 'A', 1, '2024-05-01T10:00:00', '2024-05-01T10:00:00'), "
       "('a_gone', 'G', 0, 'A', 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00')");
  // Two schedules on the circuit that will be deleted: the one without an owner goes with it, the
  // one of account B has to stay.
  exec("INSERT INTO circuit_schedules (id, circuit_id, entity_type, user_id) VALUES ('sch_gone', 'a_gone', 'circuit', NULL), "
       "('sch_gone_b', 'a_gone', 'circuit', 'B')");
  // Four kinds of entry arrive: a synced circuit, one with pending changes, the reference circuit
  // and an unknown one. The blocks of a1 are themselves JSON inside a string, hence the doubled
  // escaping.
  const std::string blob =
      R"({"blob":{"circuits":[)" + circuit("a1", R"("blocks":"[{\"type\":\"sequence\",\"source\":\"s_x\",\"repeat\":3}]",)") +
      "," + circuit("a_pending") + "," + circuit("ref") + "," + circuit("new", R"("loopClosed":true,)") + "]}}";
  EXPECT_EQ(call("save_circuits_blob", blob), (Reply{true, "null"}));
  // a_pending keeps its name P and its mark, a1 takes the cloud name, a_gone has disappeared, and
  // ref has not become A's circuit.
  EXPECT_EQ(rows("SELECT circuit_id || ':' || name || ':' || cloud_pending || ':' || loop_closed FROM circuits WHERE user_id = 'A' ORDER BY circuit_id"),
            (std::vector<std::string>{"a1:Cloud a1:0:0", "a_pending:P:1:0", "new:Cloud new:0:1"}));
  // The items come from the blocks, source s_x with repeat 3, although the received "items" list
  // is empty.
  EXPECT_EQ(rows("SELECT sequence_id || '*' || repeat_count FROM circuit_items WHERE circuit_id = 'a1'"),
            (std::vector<std::string>{"s_x*3"}));
  // The copy of a1 came with an empty schedule list, yet its local schedules remain.
  EXPECT_EQ(rows("SELECT id FROM circuit_schedules WHERE circuit_id IN ('a1', 'a_gone') ORDER BY id"),
            (std::vector<std::string>{"sch_a", "sch_gone_b", "sch_off"}));
  // The received circuit had no creation time, so it is stamped on saving, in the form with T and
  // a final Z.
  EXPECT_EQ(rows("SELECT count(*) FROM circuits WHERE circuit_id = 'new' AND created_at GLOB '[0-9][0-9][0-9][0-9]-*T*Z'"),
            (std::vector<std::string>{"1"}));
  EXPECT_EQ(logs.messages(log::Level::Warn).size(), 2u);
  // One event for the whole save, however many circuits it touched.
  EXPECT_EQ(events, (std::vector<std::string>{"circuits:refreshed"}));
}

TEST_F(CircuitsSync, RefusalsAndFailuresChangeNothing) {
  // With the schedules moved back, the newest stamp is that of the circuits, 10:00 or
  // 1714557600000, which the expected times below rely on.
  exec("UPDATE circuit_schedules SET updated_at = '2000-01-01T00:00:00'");
  const std::string before = dump();
  struct Case {
    std::string payload, error;
  };
  // A circuit listed twice, an expected time one millisecond below the real one, and blocks that
  // do not parse. Each must be refused before anything is written.
  const Case cases[] = {
      {R"({"blob":{"circuits":[)" + circuit("d") + "," + circuit("d") + "]}}", "duplicate circuitId in blob: d"},
      {R"({"expectedMtimeMs":1714557599999,"blob":{"circuits":[]}})", "anti_race_mtime_changed"},
      {R"({"blob":{"circuits":[)" + circuit("x", R"("blocks":"not json",)") + "]}}",
       "❌ Blocs de circuit illisibles: "},
  };
  for (const auto& c : cases) {
    const Reply r = call("save_circuits_blob", c.payload);
    EXPECT_FALSE(r.ok);
    // Compares the beginning only, since the message about unreadable blocks goes on after the
    // colon.
    EXPECT_EQ(r.text.rfind(c.error, 0), 0u) << r.text;
    EXPECT_EQ(dump(), before) << c.payload;
  }
  EXPECT_TRUE(events.empty());
  // With the exact stamp the same empty copy is accepted. The expected time is optional: the save
  // that follows omits it and is not checked against any.
  EXPECT_EQ(call("save_circuits_blob", R"({"expectedMtimeMs":1714557600000,"blob":{"circuits":[]}})"), (Reply{true, "null"}));
  const std::string after = dump();
  EXPECT_EQ(call("save_circuits_blob", R"({"blob":{"circuits":[]}})"), (Reply{true, "null"}));
  EXPECT_EQ(dump(), after) << "a second identical save changes nothing";
}

TEST_F(CircuitsSync, MarkingTouchesOnlyTheAccountsCircuits) {
  exec("UPDATE circuits SET cloud_pending = 1");
  // Only a1 belongs to the account and loses its mark. Foreign, reference, unclaimed and unknown
  // ids are passed over without an error.
  EXPECT_EQ(call("mark_circuits_synced", R"({"circuitIds":["a1","b1","ref","free","nope"]})"), (Reply{true, "null"}));
  EXPECT_EQ(rows("SELECT circuit_id || ':' || cloud_pending FROM circuits ORDER BY circuit_id"),
            (std::vector<std::string>{"a1:0", "b1:1", "free:1", "ref:1"}));
  ctx->set_current_user_id(std::nullopt);
  // The missing account is refused even for an empty list, where there would be nothing to mark.
  EXPECT_EQ(call("mark_circuits_synced", R"({"circuitIds":[]})"), (Reply{false, "aucun utilisateur connecté — marquage refusé"}));
  EXPECT_EQ(call("save_circuits_blob", R"({"blob":{"circuits":[]}})"),
            (Reply{false, "aucun utilisateur connecté — synchronisation refusée"}));
}

TEST_F(CircuitsSync, AnOwnCircuitWithoutItsStampsFailsTheLoad) {
  for (const std::string column : {"created_at", "updated_at"}) {
    // Restores both columns on every pass, so the NULL from the previous one is gone and each
    // column is tested alone.
    exec("UPDATE circuits SET created_at = '2024-05-01T10:00:00', updated_at = '2024-05-01T10:00:00'");
    exec("UPDATE circuits SET " + column + " = NULL WHERE circuit_id = 'a1'");
    const Reply r = call("load_circuits_blob");
    EXPECT_FALSE(r.ok) << column;
    EXPECT_EQ(r.text.rfind("collect circuits: ", 0), 0u) << r.text;
  }
  exec("UPDATE circuits SET created_at = '2024-05-01T10:00:00', updated_at = '2024-05-01T10:00:00'");
  exec("UPDATE circuits SET created_at = NULL WHERE circuit_id = 'b1'");
  EXPECT_TRUE(call("load_circuits_blob").ok) << "another account's row is not read";
}

TEST_F(CircuitsSync, DungeonSchedulesAreOrderedByScheduleIdAcrossDungeons) {
  // A disabled schedule without an owner is listed with A's own, while the one of account B is
  // left out.
  exec("INSERT INTO circuit_schedules (id, circuit_id, enabled, entity_type, user_id) VALUES "
       "('sch_b7', '7', 1, 'dungeon', 'A'), ('sch_z7', '7', 0, 'dungeon', NULL), ('sch_c9', '9', 1, 'dungeon', 'B')");
  exec("INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time, day) VALUES "
       "('s3', 'sch_b7', '08:00', '09:00', 2), ('s1', 'sch_b7', '07:00', '08:00', 2), ('s2', 'sch_b7', '23:00', '23:30', 1)");
  const Reply r = call("load_circuits_blob");
  ASSERT_TRUE(r.ok) << r.text;
  const auto dungeons = json::parse(r.text)["dungeonSchedules"];
  std::vector<std::string> order;
  for (const auto& d : dungeons) order.push_back(d["id"].get<std::string>() + "@" + d["circuitId"].get<std::string>());
  // Sorted by schedule id and not grouped by dungeon: dungeon 42 stands between the two schedules
  // of dungeon 7.
  EXPECT_EQ(order, (std::vector<std::string>{"sch_b7@7", "sch_dungeon@42", "sch_z7@7"}));
  std::vector<std::string> slots;
  for (const auto& sl : dungeons[0]["slots"]) slots.push_back(sl["id"].get<std::string>());
  EXPECT_EQ(slots, (std::vector<std::string>{"s2", "s1", "s3"})) << "by day, then start time";
}

TEST_F(CircuitsSync, AWriterHoldingTheLockIsWaitedForAndItsChangeSeenByTheGuard) {
  exec("UPDATE circuit_schedules SET updated_at = '2000-01-01T00:00:00'");
  // This stamp is taken before the other writer changes a1, so it is out of date by the time the
  // save gets the lock.
  const Reply mtime = call("circuits_mtime_ms");
  ASSERT_TRUE(mtime.ok) << mtime.text;
  std::thread writer = competing_writer("UPDATE circuits SET updated_at = '2030-01-01T00:00:00' WHERE circuit_id = 'a1'");
  // The guard has to read the stamp after the wait for the lock. Read before it, the old value
  // would still match, and the empty copy would delete a1 along with the writer's change.
  const Reply saved = call("save_circuits_blob", R"({"expectedMtimeMs":)" + mtime.text + R"(,"blob":{"circuits":[]}})");
  writer.join();
  EXPECT_EQ(saved, (Reply{false, "anti_race_mtime_changed"}));
  EXPECT_EQ(rows("SELECT circuit_id || ':' || updated_at FROM circuits WHERE user_id = 'A'"),
            (std::vector<std::string>{"a1:2030-01-01T00:00:00"}));
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace pm::cloud
