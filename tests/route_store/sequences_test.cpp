// One sequence on a real topology.db: its record, the preview and the run of its deletion, and
// the prune of sequences deleted elsewhere, with the owner rules and rollback on failure.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/json/parse.hpp"
#include "route_store/circuits.hpp"
#include "route_store/harvest_categories.hpp"
#include "route_store/schedules.hpp"
#include "route_store/sequences.hpp"
#include "route_store_test_support.hpp"

namespace pm::route_store {
namespace {

using test_support::text_of;
namespace fx = pm::test::fixtures;

TEST(HarvestCategories, ExactNamesOnly) {
  EXPECT_EQ(harvest_category_of_profession("Mineur"), "minerais");
  EXPECT_EQ(harvest_category_of_profession("Alchimiste"), "herbes");
  // The comparison is exact in case, accents and spaces, so "mineur" and "Paysan " find nothing.
  // No match is an empty optional, not a default category.
  for (const char* other : {"mineur", "Pêcheur", "Bûcheron", " Paysan", "Paysan ", ""})
    EXPECT_EQ(harvest_category_of_profession(other), std::nullopt) << other;
  for (const char* yes : {"bois", "herbes", "minerais", "cereales", "poissons"}) EXPECT_TRUE(is_harvest_category(yes));
  // A profession name is not a category, and neither is an accented or capitalised form of one.
  for (const char* no : {"céréales", "Bois", "bois ", "", "Mineur"}) EXPECT_FALSE(is_harvest_category(no)) << no;
}

class Sequences : public test_support::RouteDb {
 protected:
  void SetUp() override { fx::route_tables(path, fx::account_rows()); }

  std::string get(const std::string& id, const Account& account = "A") {
    auto db = open();
    return text_of(get_sequence(db, account, id));
  }
  std::string impact(const std::string& id, const Account& account = "A") {
    auto db = open();
    return text_of(get_sequence_deletion_impact(db, account, id));
  }
  // The answer lists the circuits removed along with the sequence, each after a space. With none
  // removed it would read just "deleted:".
  std::string remove(const std::string& id, const Account& account = "A") {
    auto db = open();
    auto r = delete_sequence(db, account, id, clock);
    if (!r) return "error " + r.error();
    std::string out = "deleted:";
    for (const auto& c : deleted_circuit_ids(*r)) out += " " + c;
    return out;
  }
  // On success this is the JSON list of circuits the prune changed, "[]" when there was nothing to
  // do.
  std::string prune(const std::vector<std::string>& ids, const Account& account = "A") {
    auto db = open();
    auto r = prune_deleted_sequences_from_circuits(db, account, ids, clock);
    return r ? json::to_compact(pruned_circuits_json(*r)) : "error " + r.error();
  }
  // Writes the blocks column alone and leaves circuit_items as it is, so a test can make the two
  // disagree.
  void set_blocks(const std::string& circuit, const std::string& blocks) {
    auto db = open();
    db.prepare("UPDATE circuits SET blocks = ?1 WHERE circuit_id = ?2").bind_all(blocks, circuit).run();
  }
};

TEST_F(Sequences, GetAnswersTheVisibleSequenceWithItsStepsInOrder) {
  // Steps come in step_order, not by map id: 101 stands before 100. Map 999 has no known position,
  // yet its step stays in the answer with null coordinates, because dropping it would shorten the
  // route.
  EXPECT_EQ(get("s_a"), R"({"type":"sequence","id":"s_a","name":"Séquence A","description":"Mine du nord","is_default":false,)"
                        R"("items":[{"map_id":101,"step_order":1,"direction":"top","coords":[5,-18]},)"
                        R"({"map_id":100,"step_order":2,"direction":"left","coords":[4,-18]},)"
                        R"({"map_id":999,"step_order":3,"direction":null,"coords":[null,null]}]})");
  // A reference sequence can be read without an account.
  EXPECT_EQ(get("s_ref", std::nullopt), R"({"type":"sequence","id":"s_ref","name":"Séquence référence","description":null,)"
                                        R"("is_default":true,"items":[{"map_id":100,"step_order":1,"direction":"right","coords":[4,-18]}]})");
  // A sequence hidden from the caller gives the same text as one that does not exist. Signed out,
  // this also covers the unclaimed s_free, which B can read further down.
  const std::string missing = "' non trouvée: Query returned no rows";
  EXPECT_EQ(get("s_b"), "error ❌ Séquence 's_b" + missing);
  EXPECT_EQ(get("s_free", std::nullopt), "error ❌ Séquence 's_free" + missing);
  EXPECT_EQ(get("s_a", std::nullopt), "error ❌ Séquence 's_a" + missing);
  EXPECT_TRUE(get("s_free", "B").starts_with(R"({"type":"sequence","id":"s_free")"));
}

TEST_F(Sequences, OfSeveralRowsWithOneIdTheLookupTakesOwnThenUnclaimedThenReference) {
  {
    auto db = open();
    // The row ids rise from the lowest rank to the highest, so a lookup that simply took the first
    // row would answer "Référence" to everyone and fail for A and C.
    db.exec("INSERT INTO sequences (id, sequence_id, name, is_default, user_id) VALUES (10, 'dup', 'Référence', 1, NULL), "
            "(11, 'dup', 'Libre', 0, NULL), (12, 'dup', 'De B', 0, 'B'), (13, 'dup', 'De A', 0, 'A')");
  }
  const auto name_of = [&](const Account& account) { return json::parse(get("dup", account))["name"]; };
  EXPECT_EQ(name_of("A"), "De A");
  // C has no row of its own and gets the unclaimed one, not B's.
  EXPECT_EQ(name_of("C"), "Libre");
  // Unclaimed rows are not readable when signed out, which leaves the reference row.
  EXPECT_EQ(name_of(std::nullopt), "Référence");
}

TEST_F(Sequences, ThePreviewSaysWhatTheDeletionDoes) {
  // The circuit free now names s_free twice beside a pause. Both uses go with the sequence, and
  // the pause does not count as a sequence, so none remain and the whole circuit is to be deleted.
  set_blocks("free", R"([{"type":"sequence","source":"s_free"},{"type":"sequence","source":"s_free"},{"type":"pause"}])");
  EXPECT_EQ(impact("s_free"), R"([{"circuitId":"a1","name":"Circuit A","remainingSequences":1,"willBeDeleted":false},)"
                              R"({"circuitId":"free","name":"Circuit libre","remainingSequences":0,"willBeDeleted":true}])");
  // The deletion has to match the preview above: only the circuit announced with willBeDeleted
  // true is removed.
  EXPECT_EQ(remove("s_free"), "deleted: free");
  // a1 keeps s_a, rewritten compactly, its items rebuilt and its time stamp moved; the pause of
  // a1 stays.
  EXPECT_EQ(column("SELECT blocks || '|' || updated_at FROM circuits WHERE circuit_id = 'a1'"),
            std::vector<std::string>{R"([{"type":"sequence","source":"s_a","repeat":2},{"type":"pause"}]|2024-05-02T09:30:00)"});
  // The items are derived from the blocks that are left: one row for s_a, its order starting again
  // at 1, its count of 2 taken from the block's repeat.
  EXPECT_EQ(column("SELECT sequence_id || ':' || item_order || ':' || repeat_count FROM circuit_items WHERE circuit_id = 'a1'"),
            std::vector<std::string>{"s_a:1:2"});
  EXPECT_TRUE(column("SELECT circuit_id FROM circuits WHERE circuit_id = 'free'").empty());
  // A deleted circuit takes its schedule and the schedule's slots with it; they would otherwise
  // point at nothing.
  EXPECT_TRUE(column("SELECT id FROM circuit_schedules WHERE circuit_id = 'free'").empty());
  EXPECT_TRUE(column("SELECT id FROM circuit_schedule_slots WHERE schedule_id = 'sch_free'").empty());
  EXPECT_TRUE(column("SELECT id FROM sequences WHERE sequence_id = 's_free'").empty());
  // Steps point at the numeric row id of their sequence, not at its text id, so this query uses
  // the number.
  EXPECT_TRUE(column("SELECT id FROM sequence_steps WHERE sequence_id = 4").empty());
}

TEST_F(Sequences, CircuitsWithoutReadableBlocksGoByTheirItems) {
  {
    auto db = open();
    // Three ways for blocks to fail as a guide: nb has none, only holds text that is not JSON, and
    // stale has readable blocks that name s_b while its item still names s_a.
    db.exec("INSERT INTO circuits (circuit_id, name, blocks, user_id) VALUES ('nb', 'Sans blocs', NULL, 'A'), "
            "('only', 'Seul', 'not json', 'A'), ('stale', 'Périmé', '[{\"type\":\"sequence\",\"source\":\"s_b\"}]', 'A')");
    db.exec("INSERT INTO circuit_items (circuit_id, sequence_id, item_order) VALUES ('nb', 's_a', 1), ('nb', 'other', 2), "
            "('only', 's_a', 1), ('stale', 's_a', 1)");
  }
  // For nb the items count: s_a and other, less s_a, leaves 1. For only they leave 0. The circuit
  // stale is found through its item but counted by its blocks, where s_b remains, so it is kept.
  EXPECT_EQ(impact("s_a"), R"([{"circuitId":"a1","name":"Circuit A","remainingSequences":1,"willBeDeleted":false},)"
                           R"({"circuitId":"nb","name":"Sans blocs","remainingSequences":1,"willBeDeleted":false},)"
                           R"({"circuitId":"only","name":"Seul","remainingSequences":0,"willBeDeleted":true},)"
                           R"({"circuitId":"stale","name":"Périmé","remainingSequences":1,"willBeDeleted":false}])");
  EXPECT_EQ(remove("s_a"), "deleted: only");
  // There are no blocks to rewrite, so the column stays NULL, but the changed items still move the
  // time stamp.
  EXPECT_EQ(column("SELECT coalesce(blocks, 'NULL') || '|' || updated_at FROM circuits WHERE circuit_id = 'nb'"),
            std::vector<std::string>{"NULL|2024-05-02T09:30:00"});
  // The item other survives in nb, and the items of stale are rebuilt from its blocks, which turns
  // s_a into s_b.
  EXPECT_EQ(column("SELECT sequence_id FROM circuit_items WHERE circuit_id IN ('nb', 'stale') ORDER BY circuit_id"),
            (std::vector<std::string>{"other", "s_b"}));
  // The sequence's own schedule and its slot went with it; B's and the reference rows stay.
  EXPECT_TRUE(column("SELECT id FROM circuit_schedules WHERE id = 'sch_seq_a'").empty());
  EXPECT_TRUE(column("SELECT id FROM circuit_schedule_slots WHERE id = 'sl_seq'").empty());
}

TEST_F(Sequences, OnlyTheAccountsOwnOrUnclaimedSequencesCanBeDeleted) {
  const std::string before = dump();
  struct Case {
    std::string id;
    Account account;
  };
  // In order: a reference sequence, one of another account, the same the other way round, an owned
  // one while signed out, and an id that does not exist. All get one text, so a caller cannot tell
  // them apart.
  const Case cases[] = {{"s_ref", "A"}, {"s_b", "A"}, {"s_a", "B"}, {"s_a", std::nullopt}, {"none", "A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(remove(c.id, c.account), "error ❌ Séquence non trouvée") << c.id;
    EXPECT_EQ(impact(c.id, c.account), "error ❌ Séquence non trouvée") << c.id;
  }
  EXPECT_EQ(dump(), before);
  // Signed out, the unclaimed sequence is this machine's: deleted, with the unclaimed circuit
  // left without sequences; A's circuit that uses it is not looked at.
  EXPECT_EQ(remove("s_free", std::nullopt), "deleted: free");
  // A's circuit keeps an item for a sequence that is gone. A deletion made while signed out must
  // not change an account's circuits; clearing such leftovers is the work of the prune, run for
  // that account.
  EXPECT_EQ(column("SELECT count(*) FROM circuit_items WHERE circuit_id = 'a1' AND sequence_id = 's_free'"),
            std::vector<std::string>{"1"});
}

TEST_F(Sequences, AFailureInsideTheDeletionLeavesEverythingAsItWas) {
  struct Case {
    std::string trigger;
    std::string answer;
  };
  // Each trigger stops the deletion of s_free at a different table. That sequence reaches them
  // all: its circuit free has a schedule with a slot and is removed, while a1 is only updated.
  const Case cases[] = {
      {fx::abort_trigger("circuit_schedule_slots", "DELETE"),
       "error ❌ Erreur suppression créneaux: circuit_schedule_slots DELETE refused"},
      {fx::abort_trigger("circuit_schedules", "DELETE"),
       "error ❌ Erreur suppression planification: circuit_schedules DELETE refused"},
      {fx::abort_trigger("sequence_steps", "DELETE"), "error ❌ Erreur suppression steps: sequence_steps DELETE refused"},
      {fx::abort_trigger("sequences", "DELETE"), "error ❌ Erreur suppression séquence: sequences DELETE refused"},
      {fx::abort_trigger("circuits", "UPDATE"), "error ❌ Erreur mise à jour circuit: circuits UPDATE refused"},
  };
  for (const auto& c : cases) {
    { auto db = open(); db.exec(c.trigger); }
    // Taken with the trigger already in place, because the dump includes the schema and would
    // differ otherwise.
    const std::string before = dump();
    EXPECT_EQ(remove("s_free"), c.answer);
    EXPECT_EQ(dump(), before);
    // The names are read in full before the first drop. Removing the trigger here keeps it from
    // answering for the next case.
    for (const auto& name : column("SELECT name FROM sqlite_master WHERE type = 'trigger'")) {
      auto db = open();
      db.exec("DROP TRIGGER " + name);
    }
  }
}

TEST_F(Sequences, AFailingScheduleDeletionFailsThePruneAndChangesNothing) {
  {
    auto db = open();
    // The prune only acts on ids that have no sequence row any more, so the row is removed
    // directly and the circuits keep naming it.
    db.exec("DELETE FROM sequences WHERE sequence_id = 's_free'");  // deleted on another device
  }
  const struct {
    std::string table, answer;
  } cases[] = {
      {"circuit_schedule_slots", "error ❌ Erreur suppression créneaux: circuit_schedule_slots DELETE refused"},
      {"circuit_schedules", "error ❌ Erreur suppression planification: circuit_schedules DELETE refused"},
      {"circuit_items", "error ❌ Erreur suppression items: circuit_items DELETE refused"},
  };
  for (const auto& c : cases) {
    { auto db = open(); db.exec(fx::abort_trigger(c.table, "DELETE")); }
    const std::string before = dump();
    // A failed prune answers the error alone, with no partial list of circuits.
    EXPECT_EQ(prune({"s_free"}), c.answer);
    EXPECT_EQ(dump(), before);
    auto db = open();
    // The name follows the pattern the trigger helper uses: refuse_, the table, then the
    // operation.
    db.exec("DROP TRIGGER refuse_" + c.table + "_DELETE");
  }
}

TEST_F(Sequences, WithoutScheduleTablesTheDeletionStillRuns) {
  test::TempDir other;
  // The helpers open whatever path names, so from here on they work on this second file and not on
  // the one SetUp filled.
  path = other / "topology.db";
  std::vector<std::string> rows = fx::kMapRows;
  // Picks the rows by position, so a change in the order of kRouteRows would load other tables
  // here.
  for (std::size_t i = 0; i < 4; ++i) rows.push_back(fx::kRouteRows[i]);  // circuits, items, sequences, steps
  fx::route_tables(path, rows, /*with_schedules=*/false);
  EXPECT_EQ(remove("s_free"), "deleted: free");
  { auto db = open(); db.exec("DELETE FROM sequences WHERE sequence_id = 's_a'"); }
  // The circuit a1 lost s_free in the deletion above, so s_a was its last sequence and the prune
  // removes the circuit.
  EXPECT_EQ(prune({"s_a"}), R"([{"circuitId":"a1","name":"Circuit A","deleted":true}])");
}

TEST_F(Sequences, PruneRemovesSequencesThatNoLongerExistFromTheAccountsCircuits) {
  {
    auto db = open();
    // Both of "two"'s sequences are gone; a1 uses one of them and keeps s_a.
    db.exec("INSERT INTO circuits (circuit_id, name, blocks, user_id) VALUES ('two', 'Deux', "
            "'[{\"type\":\"sequence\",\"source\":\"g1\"},{\"type\":\"sequence\",\"source\":\"g2\"}]', 'A')");
    // This schedule belongs to the sequence g1 itself, not to a circuit, and has to go with it.
    db.exec("INSERT INTO circuit_schedules (id, circuit_id, entity_type, user_id) VALUES ('sg', 'g1', 'sequence', 'A')");
  }
  set_blocks("a1", R"([{"type":"sequence","source":"s_a"},{"type":"sequence","source":"g1"}])");
  // The list holds an empty id, g1 twice and s_a, which still exists. None of these may cause an
  // error or a second entry: each changed circuit is named once, with a1 keeping s_a and two
  // losing both its sequences.
  EXPECT_EQ(prune({"g1", "", "s_a", "g1", "g2"}),
            R"([{"circuitId":"a1","name":"Circuit A","deleted":false},{"circuitId":"two","name":"Deux","deleted":true}])");
  EXPECT_TRUE(column("SELECT circuit_id FROM circuits WHERE circuit_id = 'two'").empty());
  EXPECT_EQ(column("SELECT blocks FROM circuits WHERE circuit_id = 'a1'"),
            std::vector<std::string>{R"([{"type":"sequence","source":"s_a"}])"});
  EXPECT_TRUE(column("SELECT id FROM circuit_schedules WHERE id = 'sg'").empty());
  // One member left cannot make a loop.
  EXPECT_EQ(column("SELECT loop_closed FROM circuits WHERE circuit_id = 'a1'"), std::vector<std::string>{"0"});
  const std::string after = dump();
  EXPECT_EQ(prune({}), "[]");
  // The circuit a1 uses s_a, and its row is still there, so being named in the list is not enough
  // to remove it. With nothing to remove, even updated_at stays as it was, as the next dump shows.
  EXPECT_EQ(prune({"s_a", "s_b", "s_ref"}), "[]");
  EXPECT_EQ(dump(), after);
}

// A writer commits a record and its rows together, again and again, while another connection
// reads it: every answer is one committed version, never the row of one and the items of the
// next (nor a sequence without steps in between).
TEST_F(Sequences, ReadersSeeOneCommittedVersionWhileAWriterRewrites) {
  constexpr int kRounds = 150;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    auto db = open();
    for (int i = 0; i < kRounds; ++i) {
      // Name and number of items change together, so the name alone tells a reader how many items
      // belong to the version it sees: "two" has 2 and "one" has 1.
      const bool two = i % 2 == 0;
      // The request carries blocks as JSON text inside a JSON string, so it is encoded once more
      // below to escape its quotes.
      const std::string blocks = two ? R"([{"type":"sequence","source":"s_a"},{"type":"sequence","source":"s_free"}])"
                                     : R"([{"type":"sequence","source":"s_a"}])";
      (void)save_circuit(db, "A", json::parse(R"({"id":"a1","name":")" + std::string(two ? "two" : "one") +
                                              R"(","blocks":)" + json::to_compact(json::Value(blocks)) + "}"),
                         clock);
      // The way a blob save rewrites a sequence: the row again under a new row id, then its steps.
      db.exec("BEGIN IMMEDIATE; DELETE FROM sequence_steps WHERE sequence_id = (SELECT id FROM sequences WHERE "
              "sequence_id = 's_a'); DELETE FROM sequences WHERE sequence_id = 's_a'; INSERT INTO sequences "
              "(sequence_id, name, is_default, user_id) VALUES ('s_a', 'Séquence A', 0, 'A'); INSERT INTO "
              "sequence_steps (sequence_id, map_id, step_order) VALUES (last_insert_rowid(), 100, 1), "
              "(last_insert_rowid(), 101, 2); COMMIT;");
    }
    done = true;
  });
  // The reader has its own connection; sharing the writer's would show it uncommitted changes.
  auto db = open();
  int torn = 0, reads = 0;
  // Reads go on until the writer is done, and at least 20 times in case it finishes early.
  while (!done || reads < 20) {
    ++reads;
    auto circuit = get_circuit(db, "A", "a1");
    ASSERT_TRUE(circuit) << circuit.error();
    // Before the first save the circuit still has its seeded name. That gives 0 and skips the item
    // check for this read.
    const auto expected = (*circuit)["name"] == "two" ? 2u : (*circuit)["name"] == "one" ? 1u : 0u;
    if (expected && (*circuit)["items"].size() != expected) ++torn;
    auto sequence = get_sequence(db, "A", "s_a");
    ASSERT_TRUE(sequence) << sequence.error();
    // The rewrite gives s_a a new row id. A reader that took the row from one version and the
    // steps from the next would search with the old id and find none, so an empty list counts as
    // torn. Reading both inside one transaction prevents it.
    if ((*sequence)["items"].empty()) ++torn;
  }
  // The writer uses the fixture's path and clock, so it has to end before they do.
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

TEST_F(Sequences, ReadFailuresAreAnsweredNotShortened) {
  auto db = open();
  {
    // This fault strikes while rows are being read, after the query was accepted, and so gives the
    // "lecture" text. Passing over it would show a sequence with steps missing.
    fx::StepFault interrupt(db, "FROM sequence_steps ss");
    EXPECT_EQ(text_of(get_sequence(db, "A", "s_a")), "error ❌ Erreur lecture steps: interrupted");
  }
  {
    // SQLite asks the authorizer while it compiles a statement, so this failure comes before the
    // first row and has a text of its own, "requête".
    fx::Authorizer refuse(db, "sequence_steps");
    EXPECT_TRUE(text_of(get_sequence(db, "A", "s_a")).starts_with("error ❌ Erreur requête steps: access to sequence_steps."));
  }
  {
    fx::Authorizer refuse(db, "circuit_items");
    // The check ends at the dot, because which column is refused first depends on how the query is
    // written.
    EXPECT_TRUE(text_of(get_sequence_deletion_impact(db, "A", "s_a"))
                    .starts_with("error ❌ Erreur lecture items: access to circuit_items."));
  }
}

}  // namespace
}  // namespace pm::route_store

namespace pm::route_store {
namespace {

// Every writer waits for the write lock only as long as its busy timeout, then answers the
// transaction text and changes nothing.
TEST_F(Sequences, EveryWriterGivesUpOnALockHeldPastItsBusyTimeout) {
  // Taken before the lock, as the state all five writers must leave untouched.
  const std::string before = dump();
  fx::WriteLock lock(path);
  // The calls wait one after another, each up to 30 ms, so the short timeout keeps the whole test
  // brief.
  auto db = open(std::chrono::milliseconds(30));
  const std::string locked = "error ❌ Erreur ouverture transaction: database is locked";
  // Each request would be allowed for A, so the lock is the sole reason for refusal, and one
  // shared text fits them all.
  EXPECT_EQ(text_of(save_circuit(db, "A", json::parse(R"({"id":"n"})"), clock)), locked);
  EXPECT_EQ(text_of(delete_circuit(db, "A", "a1")), locked);
  EXPECT_EQ(text_of(delete_circuit_schedule(db, "A", "sch_a", clock)), locked);
  auto deleted = delete_sequence(db, "A", "s_free", clock);
  EXPECT_EQ(deleted ? "ok" : "error " + deleted.error(), locked);
  // No circuit names "gone", yet the prune still fails: it takes the write lock before it looks
  // for work.
  auto pruned = prune_deleted_sequences_from_circuits(db, "A", {"gone"}, clock);
  EXPECT_EQ(pruned ? "ok" : "error " + pruned.error(), locked);
  // Read while the lock is still held, which does not keep readers out.
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace pm::route_store
