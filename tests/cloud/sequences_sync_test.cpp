// The sequences' cloud copy through the real command table on fixture databases (accounts A
// and B, reference and unclaimed rows, schedules of every kind).
#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "support/sync_commands.hpp"

namespace pm::cloud {
namespace {

namespace fx = pm::test::fixtures;
using test::Reply;

// Sends the sequence commands by name with a JSON payload and compares the reply, the rows left in
// the database and the events sent. SetUp clears the marks and levels the stamps, so a mark or a
// later stamp seen in a test comes from that test. Saves come in two kinds: a plain one, which
// marks what it changes as pending, and one with fromCloud, which stores entries as synced and
// leaves pending rows alone. Both compare expectedMtimeMs with the local modification time before
// they write. The tests work as account A, whose one sequence is s_a with the schedule sch_seq_a.
class SequencesSync : public test::SyncCommands {
 protected:
  void SetUp() override {
    SyncCommands::SetUp();
    // For s_a both stamps become 2024-05-01T10:00:00, which is the 1714557600000 that the guard
    // tests use as the local time.
    exec("UPDATE sequences SET updated_at = created_at, cloud_pending = 0");
  }
};

// Serves both as the expected text of a load and as the input of a save that must count as
// unchanged. The key order and the written nulls therefore have to match what the load prints. The
// map ids are out of order on purpose of the check: the steps follow stepOrder, not mapId.
const std::string kStepsOfA =
    R"([{"mapId":101,"stepOrder":1,"direction":"top","actions":null},)"
    R"({"mapId":100,"stepOrder":2,"direction":"left","actions":null},)"
    R"({"mapId":999,"stepOrder":3,"direction":null,"actions":null}])";

// The reply is compared as one text, so key order, null fields and the absence of other accounts'
// rows are all part of the check.
TEST_F(SequencesSync, LoadsTheAccountsOwnSequencesWithStepsAndSchedules) {
  EXPECT_EQ(call("load_sequences_blob"),
            (Reply{true, R"({"sequences":[{"sequenceId":"s_a","name":"Séquence A","description":"Mine du nord",)"
                         R"("isDefault":false,"steps":)" + kStepsOfA +
                             R"(,"schedules":[{"id":"sch_seq_a","entityType":"sequence","enabled":true,"days":null,)"
                             R"("startTime":null,"endTime":null,"slots":[{"id":"sl_seq","startTime":"20:00",)"
                             R"("endTime":"21:00","day":6}]}]}]})"}));
  // Reading without an account is no error: the list is empty and the time is 0, unlike the
  // writes, which are refused.
  ctx->set_current_user_id(std::nullopt);
  EXPECT_EQ(call("load_sequences_blob"), (Reply{true, R"({"sequences":[]})"}));
  EXPECT_EQ(call("sequences_mtime_ms"), (Reply{true, "0"}));
}

// The result is the latest readable stamp of the sequences and, unless they are left out, of their
// schedules, in milliseconds.
TEST_F(SequencesSync, ModificationTimeConvertsEachStampAndSkipsTextThatIsNoTime) {
  struct Case {
    std::string sequence_stamp, schedule_stamp;
    // The expected replies with the schedules counted and with includeSchedules set to false.
    std::string with, without;
  };
  // 2024-05-01T10:00:00Z = 1714557600.
  const Case cases[] = {
      {"2024-05-01T10:00:00", "2024-05-01 09:00:00", "1714557600000", "1714557600000"},
      {"2024-05-01 09:00:00", "2024-05-01T10:00:00", "1714557600000", "1714554000000"},
      {"not a time", "2024-05-01T10:00:00", "1714557600000", "0"},
      {"2024-05-01 11:00:00", "garbage", "1714561200000", "1714561200000"},
  };
  // In the second case the schedule's 10:00 beats the sequence's 09:00, so the first call gives
  // 1714557600000 and the second gives 3600 seconds less, 1714554000000. In the third the
  // sequence's text is no time and adds nothing, which leaves 0 once the schedule is ignored too.
  // Stamps with a T and with a blank are both read.
  for (const auto& c : cases) {
    exec("UPDATE sequences SET updated_at = '" + c.sequence_stamp + "' WHERE sequence_id = 's_a'");
    exec("UPDATE circuit_schedules SET updated_at = '" + c.schedule_stamp + "' WHERE id = 'sch_seq_a'");
    EXPECT_EQ(call("sequences_mtime_ms"), (Reply{true, c.with})) << c.sequence_stamp;
    EXPECT_EQ(call("sequences_mtime_ms", R"({"includeSchedules":false})"), (Reply{true, c.without}))
        << c.sequence_stamp;
  }
}

TEST_F(SequencesSync, WithoutAnAccountWritesAreRefused) {
  ctx->set_current_user_id(std::nullopt);
  EXPECT_EQ(call("save_sequences_blob", R"({"blob":{"sequences":[]}})"),
            (Reply{false, "aucun utilisateur connecté — synchronisation refusée"}));
  EXPECT_EQ(call("mark_sequences_synced", R"({"sequenceIds":["s_a"]})"),
            (Reply{false, "aucun utilisateur connecté — marquage refusé"}));
  // A refused write must not announce a refresh, since nothing was changed.
  EXPECT_TRUE(events.empty());
}

TEST_F(SequencesSync, ReplacingKeepsTheMarkOfUnchangedEntriesAndMarksEditedOnes) {
  const std::string same = R"({"sequenceId":"s_a","name":"Séquence A","description":"Mine du nord","isDefault":false,"steps":)" + kStepsOfA + "}";
  // The entry equals the stored row in every field and step, so the mark must stay 0 although the
  // row is written again.
  EXPECT_EQ(call("save_sequences_blob", R"({"blob":{"sequences":[)" + same + "]}}"), (Reply{true, "null"}));
  EXPECT_EQ(rows("SELECT cloud_pending FROM sequences WHERE sequence_id = 's_a'"), (std::vector<std::string>{"0"}));
  // Rewritten unchanged: both time stamps are the row's own.
  EXPECT_EQ(rows("SELECT created_at || ' ' || updated_at FROM sequences WHERE sequence_id = 's_a'"),
            (std::vector<std::string>{"2024-05-01T10:00:00 2024-05-01T10:00:00"}));
  // Name and description are those of s_a; the different steps alone must be enough to count as an
  // edit. Direction and actions may be left out of a step.
  const std::string edited = R"({"sequenceId":"s_a","name":"Séquence A","description":"Mine du nord","isDefault":false,)"
                             R"("steps":[{"mapId":101,"stepOrder":1},{"mapId":5,"stepOrder":7}]})";
  const std::string fresh = R"({"sequenceId":"s_new","name":"N","isDefault":true,"steps":[]})";
  EXPECT_EQ(call("save_sequences_blob", R"({"blob":{"sequences":[)" + edited + "," + fresh + "]}}"), (Reply{true, "null"}));
  // Each text reads id, mark, default flag. Both rows are marked for upload, and s_new is stored
  // with 0 as its default flag although its entry says true.
  EXPECT_EQ(rows("SELECT sequence_id || ':' || cloud_pending || ':' || is_default FROM sequences WHERE user_id = 'A' ORDER BY sequence_id"),
            (std::vector<std::string>{"s_a:1:0", "s_new:1:0"}));
  // The edited row keeps its first stamp and gets a change stamp, so the guard sees the change.
  EXPECT_EQ(rows("SELECT sequence_id || ':' || created_at FROM sequences WHERE user_id = 'A' AND sequence_id = 's_a'"),
            (std::vector<std::string>{"s_a:2024-05-01T10:00:00"}));
  // unixepoch turns the stamps into numbers, so the comparison does not depend on how the text of
  // a stamp is written. Both the edited and the new row must lie after the fixture's time.
  EXPECT_EQ(rows("SELECT count(*) FROM sequences WHERE user_id = 'A' AND created_at IS NOT NULL AND unixepoch(updated_at) "
                 "> unixepoch('2024-05-01T10:00:00')"),
            (std::vector<std::string>{"2"}));
  // The steps hang on the row's numeric id, not on sequence_id. The three old steps are gone and
  // stepOrder 7 is kept as sent, not renumbered.
  EXPECT_EQ(rows("SELECT group_concat(map_id || '/' || step_order) FROM sequence_steps WHERE sequence_id = "
                 "(SELECT id FROM sequences WHERE sequence_id = 's_a')"),
            (std::vector<std::string>{"101/1,5/7"}));
  EXPECT_EQ(rows("SELECT count(*) FROM circuit_schedules WHERE id = 'sch_seq_a'"), (std::vector<std::string>{"1"}))
      << "schedules of replaced ids stay";
  // Each successful save sends one event, the one that changed no content included.
  EXPECT_EQ(events, (std::vector<std::string>{"sequences:refreshed", "sequences:refreshed"}));
}

TEST_F(SequencesSync, FromCloudReplacesOnlySyncedRowsAndDropsWhatTheCloudDeleted) {
  log::Capture logs;
  // A row with a local change that is still to be uploaded; the cloud's copy must not overwrite
  // it.
  exec("INSERT INTO sequences (sequence_id, name, is_default, user_id, cloud_pending) VALUES ('s_pending', 'P', 0, 'A', 1)");
  // The three entries cover a clash with a pending row, an id that belongs to a reference row, and
  // a sequence that is new here. The synced s_a is absent, which stands for a deletion in the
  // cloud.
  const std::string blob = R"({"fromCloud":true,"blob":{"sequences":[)"
                           R"({"sequenceId":"s_pending","name":"cloud","isDefault":false,"steps":[]},)"
                           R"({"sequenceId":"s_ref","name":"x","isDefault":false,"steps":[]},)"
                           R"({"sequenceId":"s_c","name":"C","isDefault":false,"steps":[{"mapId":1,"stepOrder":4}]}]}})";
  EXPECT_EQ(call("save_sequences_blob", blob), (Reply{true, "null"}));
  // The pending row keeps its local name and mark. s_c gets mark 0 because the cloud already has
  // it, and s_a is gone.
  EXPECT_EQ(rows("SELECT sequence_id || ':' || name || ':' || cloud_pending FROM sequences WHERE user_id = 'A' ORDER BY sequence_id"),
            (std::vector<std::string>{"s_c:C:0", "s_pending:P:1"}));
  // Removing s_a takes its schedule and that schedule's slots along, while a plain save keeps the
  // schedules.
  EXPECT_EQ(rows("SELECT count(*) FROM circuit_schedules WHERE id = 'sch_seq_a'"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(rows("SELECT count(*) FROM circuit_schedule_slots WHERE id = 'sl_seq'"), (std::vector<std::string>{"0"}));
  // The rows of account B, of the reference data and of nobody survive, the one named in the blob
  // included.
  EXPECT_EQ(rows("SELECT count(*) FROM sequences WHERE sequence_id IN ('s_ref', 's_b', 's_free')"),
            (std::vector<std::string>{"3"}));
  // Two entries were not taken over, s_pending and s_ref, and two warnings are expected.
  EXPECT_EQ(logs.messages(log::Level::Warn).size(), 2u);
}

TEST_F(SequencesSync, RefusalsChangeNothing) {
  struct Case {
    std::string payload;
    std::string error;
  };
  // The guard case expects one millisecond less than the local time. The insert case fails inside
  // the database, so whatever the save did before it has to be rolled back.
  const Case cases[] = {
      {R"({"blob":{"sequences":[{"sequenceId":"d","name":"1","isDefault":false,"steps":[]},)"
       R"({"sequenceId":"d","name":"2","isDefault":false,"steps":[]}]}})",
       "duplicate sequenceId in blob: d"},
      {R"({"expectedMtimeMs":1714557599999,"blob":{"sequences":[]}})",
       "stale_write: local mtime 1714557600000 > expected 1714557599999"},
      {R"({"blob":{"sequences":[{"sequenceId":"x","name":"1","isDefault":false,"steps":[]}]}})",
       "insert sequence: sequences INSERT refused"},
      {R"({"blob":[]})",
       "invalid args `blob` for command `save_sequences_blob`: invalid length 0, expected struct SequencesBlob with 1 element"},
  };
  // Added before the dump, so both dumps are taken with it in place. The first case must still
  // report the duplicate and not the refused insert, which shows that duplicates are found before
  // a sequence is inserted.
  exec(fx::abort_trigger("sequences", "INSERT"));
  const std::string with_trigger = dump();
  for (const auto& c : cases) {
    EXPECT_EQ(call("save_sequences_blob", c.payload), (Reply{false, c.error}));
    EXPECT_EQ(dump(), with_trigger) << c.payload;
  }
}

// The guard refuses only a local time greater than the expected one; equal times pass.
TEST_F(SequencesSync, TheGuardPassesAtEqualTimeAndASecondIdenticalSaveChangesNothing) {
  const std::string blob = R"({"expectedMtimeMs":1714557600000,"blob":{"sequences":[]}})";
  EXPECT_EQ(call("save_sequences_blob", blob), (Reply{true, "null"}));
  const std::string after = dump();
  EXPECT_EQ(call("save_sequences_blob", blob), (Reply{true, "null"}));
  EXPECT_EQ(dump(), after);
  // With fromCloud the guard counts the schedules too.
  exec("INSERT INTO sequences (sequence_id, name, is_default, user_id, cloud_pending, updated_at) VALUES ('s_p', 'P', 0, 'A', 1, '2024-05-01T10:00:00')");
  // One second newer than the sequence it belongs to, which makes the local time 1714557601000
  // when schedules count.
  exec("INSERT INTO circuit_schedules (id, circuit_id, entity_type, user_id, updated_at) VALUES ('sp', 's_p', 'sequence', NULL, '2024-05-01T10:00:01')");
  EXPECT_EQ(call("save_sequences_blob", R"({"fromCloud":true,"expectedMtimeMs":1714557600000,"blob":{"sequences":[]}})"),
            (Reply{false, "stale_write: local mtime 1714557601000 > expected 1714557600000"}));
  EXPECT_EQ(call("save_sequences_blob", R"({"expectedMtimeMs":1714557600000,"blob":{"sequences":[]}})"),
            (Reply{true, "null"}))
      << "s_p itself is 10:00:00; the replacing save does not count schedules";
}

TEST_F(SequencesSync, MarksChangeOnlyTheAccountsRowsAndTellThePageOnlyOnAChange) {
  // The list holds a repeated id, another account's, a reference row's and an unknown one. The
  // command still succeeds, and only s_a is marked.
  EXPECT_EQ(call("mark_sequences_pending", R"({"sequenceIds":["s_a","s_a","s_b","s_ref","nope"]})"), (Reply{true, "null"}));
  EXPECT_EQ(rows("SELECT sequence_id || ':' || cloud_pending FROM sequences ORDER BY id"),
            (std::vector<std::string>{"s_ref:0", "s_a:1", "s_b:0", "s_free:0"}));
  EXPECT_EQ(events, (std::vector<std::string>{"sequences:refreshed"}));
  // s_a is already pending and the next list is empty, so neither call changes a row and the event
  // count stays at 1.
  EXPECT_EQ(call("mark_sequences_pending", R"({"sequenceIds":["s_a"]})"), (Reply{true, "null"}));
  EXPECT_EQ(call("mark_sequences_synced", R"({"sequenceIds":[]})"), (Reply{true, "null"}));
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(call("mark_sequences_synced", R"({"sequenceIds":["s_a"]})"), (Reply{true, "null"}));
  EXPECT_EQ(rows("SELECT cloud_pending FROM sequences WHERE sequence_id = 's_a'"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(SequencesSync, AValueOfTheWrongKindFailsTheLoadWithItsStep) {
  struct Case {
    std::string change, undo, error;
  };
  // The first change puts NULL where text is required, the second puts a blob where text or NULL
  // is expected.
  const Case cases[] = {
      {"UPDATE sequences SET name = NULL WHERE sequence_id = 's_a'",
       "UPDATE sequences SET name = 'Séquence A' WHERE sequence_id = 's_a'", "collect sequences: "},
      {"UPDATE circuit_schedules SET days = x'35' WHERE id = 'sch_seq_a'",
       "UPDATE circuit_schedules SET days = NULL WHERE id = 'sch_seq_a'", "collect schedules: "},
  };
  for (const auto& c : cases) {
    exec(c.change);
    const Reply r = call("load_sequences_blob");
    EXPECT_FALSE(r.ok) << c.change;
    // Only the start of the text is compared, which names the step that failed.
    EXPECT_EQ(r.text.rfind(c.error, 0), 0u) << r.text;
    // Undone at once, so that the next case fails for its own reason alone.
    exec(c.undo);
  }
  EXPECT_TRUE(call("load_sequences_blob").ok);
}

TEST_F(SequencesSync, AWriterHoldingTheLockIsWaitedForAndItsChangeSeenByTheGuard) {
  // Read before the other writer starts, so the expected time is out of date by the time the save
  // gets its turn.
  const Reply mtime = call("sequences_mtime_ms");
  ASSERT_TRUE(mtime.ok) << mtime.text;
  std::thread writer = competing_writer("UPDATE sequences SET updated_at = '2030-01-01T00:00:00' WHERE sequence_id = 's_a'");
  // The guard has to read the local time after the wait for the lock. Read before it, the old
  // stamp would pass and the writer's change would be overwritten.
  const Reply saved = call("save_sequences_blob", R"({"expectedMtimeMs":)" + mtime.text + R"(,"blob":{"sequences":[]}})");
  // Joined before the checks, because destroying a joinable thread ends the process.
  writer.join();
  EXPECT_EQ(saved, (Reply{false, "stale_write: local mtime 1893456000000 > expected " + mtime.text}));
  EXPECT_EQ(rows("SELECT sequence_id || ':' || updated_at FROM sequences WHERE user_id = 'A'"),
            (std::vector<std::string>{"s_a:2030-01-01T00:00:00"}));
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace pm::cloud
