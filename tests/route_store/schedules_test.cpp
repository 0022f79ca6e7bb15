// The planning's schedule commands on a real topology.db: what is read and stored of a
// schedule, and how each account reads, writes or is refused.
#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "route_store/schedules.hpp"
#include "route_store_test_support.hpp"

namespace pm::route_store {
namespace {

using test_support::text_of;
namespace fx = pm::test::fixtures;

class Schedules : public test_support::RouteDb {
 protected:
  // The rows belong to A, to B or to no account, which lets one data set serve the read, write and
  // refusal tests.
  void SetUp() override { fx::route_tables(path, fx::account_rows()); }

  // An Account of std::nullopt means signed out; most tests act as A by default.
  std::string get(const std::string& circuit_id, const Account& account = "A") {
    auto db = open();
    return text_of(get_circuit_schedule(db, account, circuit_id, clock));
  }
  // The connection is closed again before the test looks at the result, so later reads see what
  // the save committed.
  std::string save(const std::string& schedule, const Account& account = "A") {
    auto db = open();
    return text_of(save_circuit_schedule(db, account, json::parse(schedule), clock));
  }
  std::string remove(const std::string& id, const Account& account = "A") {
    auto db = open();
    return text_of(delete_circuit_schedule(db, account, id, clock));
  }
  std::string list(const Account& account = "A") {
    auto db = open();
    return text_of(list_all_circuit_schedules(db, account, clock));
  }
};

TEST_F(Schedules, GetAnswersTheAccountsScheduleWithItsSlots) {
  EXPECT_EQ(get("a1"), R"({"id":"sch_a","circuit_id":"a1","enabled":true,"days":null,"slots":[)"
                       R"({"id":"sl_a1","start_time":"08:00","end_time":"10:00","day":0},)"
                       R"({"id":"sl_a2","start_time":"14:00","end_time":"16:00","day":3}],"entity_type":"circuit"})");
  // A schedule without an owner is visible to a signed-in account. Its days come back as a JSON
  // array, while NULL days stay null.
  EXPECT_EQ(get("free", "B"), R"({"id":"sch_free","circuit_id":"free","enabled":true,"days":[1,2],"slots":[)"
                              R"({"id":"sl_free","start_time":"07:00","end_time":"08:00","day":2}],"entity_type":"circuit"})");
  // A schedule of another account gives the same null as an id that does not exist, and no error,
  // so the answer does not reveal that it is there.
  EXPECT_EQ(get("a1", "B"), "null");
  EXPECT_EQ(get("a1", std::nullopt), "null");
  EXPECT_EQ(get("nothing"), "null");
}

TEST_F(Schedules, ListShowsEnabledVisibleSchedulesWithNamesOnlyOfVisibleEntities) {
  // The schedule sch_a_names_b belongs to A but points at B's circuit b1. Its circuit_name falls
  // back to the id, so the name "Circuit B" does not leak to A. The dungeon entry shows its id 42
  // in the same way.
  EXPECT_EQ(list(), R"([{"id":"sch_a","circuit_id":"a1","enabled":true,"days":null,"slots":[)"
                    R"({"id":"sl_a1","start_time":"08:00","end_time":"10:00","day":0},)"
                    R"({"id":"sl_a2","start_time":"14:00","end_time":"16:00","day":3}],"entity_type":"circuit","circuit_name":"Circuit A"},)"
                    R"({"id":"sch_free","circuit_id":"free","enabled":true,"days":[1,2],"slots":[)"
                    R"({"id":"sl_free","start_time":"07:00","end_time":"08:00","day":2}],"entity_type":"circuit","circuit_name":"Circuit libre"},)"
                    R"({"id":"sch_a_names_b","circuit_id":"b1","enabled":true,"days":null,"slots":[],"entity_type":"circuit","circuit_name":"b1"},)"
                    R"({"id":"sch_seq_a","circuit_id":"s_a","enabled":true,"days":null,"slots":[)"
                    R"({"id":"sl_seq","start_time":"20:00","end_time":"21:00","day":6}],"entity_type":"sequence","circuit_name":"Séquence A"},)"
                    R"({"id":"sch_dungeon","circuit_id":"42","enabled":true,"days":null,"slots":[)"
                    R"({"id":"sl_dungeon","start_time":"18:00","end_time":"19:00","day":4}],"entity_type":"dungeon","circuit_name":"42"}])");
  // B reads the real name of b1 because the circuit is its own. The unclaimed sch_free appears in
  // both lists.
  EXPECT_EQ(list("B"), R"([{"id":"sch_b","circuit_id":"b1","enabled":true,"days":null,"slots":[)"
                       R"({"id":"sl_b","start_time":"09:00","end_time":"11:00","day":1}],"entity_type":"circuit","circuit_name":"Circuit B"},)"
                       R"({"id":"sch_free","circuit_id":"free","enabled":true,"days":[1,2],"slots":[)"
                       R"({"id":"sl_free","start_time":"07:00","end_time":"08:00","day":2}],"entity_type":"circuit","circuit_name":"Circuit libre"}])");
  // Signed out, even the unclaimed schedule is left out, and the answer is an empty list, not an
  // error.
  EXPECT_EQ(list(std::nullopt), "[]");
}

TEST_F(Schedules, SaveStoresWhatTheRulesKeepAndReplacesTheSlots) {
  // Input of the wrong kind is dropped or replaced without failing the save. The number 1 is not a
  // boolean, so enabled becomes false, and the given days are stored as null. Slot k2 goes for its
  // empty end time, the next to last for its missing id, and the bare 3 because it is no object.
  EXPECT_EQ(save(R"({"id":"new","circuit_id":"c9","enabled":1,"days":[1],"slots":[)"
                 R"({"id":"k1","start_time":"08:00","end_time":"09:00","day":2.0},)"
                 R"({"id":"k2","start_time":"10:00","end_time":"","day":1},)"
                 R"({"id":"k3","start_time":"11:00","end_time":"12:00","day":-1},)"
                 R"({"id":"k4","start_time":"13:00","end_time":"14:00","day":9223372036854775808},)"
                 R"({"start_time":"13:00","end_time":"14:00"},3]})"),
            "ok");
  // A day has to be an integer that fits 64 bits: 2.0 is a fraction type and 9223372036854775808
  // is one above the largest value, so both become 0. The value -1 is an integer and is kept, as
  // no range of weekdays is checked.
  EXPECT_EQ(get("c9"), R"({"id":"new","circuit_id":"c9","enabled":false,"days":null,"slots":[)"
                       R"({"id":"k1","start_time":"08:00","end_time":"09:00","day":0},)"
                       R"({"id":"k3","start_time":"11:00","end_time":"12:00","day":-1},)"
                       R"({"id":"k4","start_time":"13:00","end_time":"14:00","day":0}],"entity_type":"circuit"})");
  // A new row has equal stamps, both from the given clock, and takes the saving account as its
  // owner.
  EXPECT_EQ(column("SELECT created_at || '|' || updated_at || '|' || user_id FROM circuit_schedules WHERE id = 'new'"),
            std::vector<std::string>{"2024-05-02T09:30:00|2024-05-02T09:30:00|A"});

  // Saved again: created_at stays, the slots are replaced as a whole.
  clock.advance(std::chrono::minutes(1));
  // The minute added to the clock tells the stamps apart: 09:30 must stay in created_at and 09:31
  // appear in updated_at. An empty slots list removes k1, k3 and k4.
  EXPECT_EQ(save(R"({"id":"new","circuit_id":"c9","enabled":true,"entity_type":"sequence","slots":[]})"), "ok");
  EXPECT_EQ(get("c9"), R"({"id":"new","circuit_id":"c9","enabled":true,"days":null,"slots":[],"entity_type":"sequence"})");
  EXPECT_EQ(column("SELECT created_at || '|' || updated_at FROM circuit_schedules WHERE id = 'new'"),
            std::vector<std::string>{"2024-05-02T09:30:00|2024-05-02T09:31:00"});

  // The unclaimed schedule passes to the saving account.
  EXPECT_EQ(save(R"({"id":"sch_free","circuit_id":"free"})", "B"), "ok");
  EXPECT_EQ(column("SELECT user_id FROM circuit_schedules WHERE id = 'sch_free'"), std::vector<std::string>{"B"});
}

TEST_F(Schedules, RefusalsAndFailuresChangeNothing) {
  const std::string before = dump();
  struct Case {
    std::string schedule;
    Account account;
    std::string answer;
  };
  // Each input breaks one rule, and the expected text shows which check answers. A plain JSON
  // string counts as a schedule without an id. In the last case the schedule itself is acceptable,
  // but its slot id sl_b is already taken by B's schedule, since slot ids are unique over the
  // whole table.
  const Case cases[] = {
      {R"({"id":"x","circuit_id":"c"})", std::nullopt, "error ❌ Utilisateur non authentifié"},
      {R"({"circuit_id":"c"})", "A", "error Schedule sans ID"},
      {R"("sch")", "A", "error Schedule sans ID"},
      {R"({"id":"x"})", "A", "error Schedule sans circuit_id"},
      {R"({"id":"sch_b","circuit_id":"b1"})", "A", "error ❌ Cet élément appartient à un autre compte"},
      {R"({"id":"x","circuit_id":"c","slots":[{"id":"sl_b","start_time":"1","end_time":"2"}]})", "A",
       "error ❌ Erreur insertion slot: UNIQUE constraint failed: circuit_schedule_slots.id"},
  };
  for (const auto& c : cases) EXPECT_EQ(save(c.schedule, c.account), c.answer) << c.schedule;
  // Deleting tells a foreign schedule from a missing one, unlike reading, where both give null.
  EXPECT_EQ(remove("sch_b"), "error ❌ Cet élément appartient à un autre compte");
  EXPECT_EQ(remove("nope"), "error ❌ Schedule 'nope' non trouvé");
  EXPECT_EQ(remove("sch_a", std::nullopt), "error ❌ Utilisateur non authentifié");
  // One comparison at the end covers the whole list, as the data must not have moved at any point.
  // For the slot clash it shows that schedule x is not left behind without its slot.
  EXPECT_EQ(dump(), before);
}

TEST_F(Schedules, DeleteRemovesTheScheduleAndItsSlots) {
  EXPECT_EQ(remove("sch_a"), "ok");
  // An unclaimed schedule may be deleted by an account that does not own it, here B.
  EXPECT_EQ(remove("sch_free", "B"), "ok");
  EXPECT_TRUE(column("SELECT id FROM circuit_schedules WHERE id IN ('sch_a', 'sch_free')").empty());
  // The slots are looked up by schedule_id, so an orphan left by the deletion would show up here.
  EXPECT_TRUE(column("SELECT id FROM circuit_schedule_slots WHERE schedule_id IN ('sch_a', 'sch_free')").empty());
}

TEST_F(Schedules, ReadFailuresAreAnsweredNotShortened) {
  auto db = open();
  {
    // The fault is tied to this piece of SQL, so a reworded slot query needs the same change here.
    // Get and list both read slots through it, which is why one fault reaches both.
    fx::StepFault interrupt(db, "FROM circuit_schedule_slots WHERE schedule_id = ?1");
    // An interrupted read must not look like the end of the rows. Otherwise the schedule would
    // come back with too few slots, and saving that answer would delete the others.
    EXPECT_EQ(text_of(get_circuit_schedule(db, "A", "a1", clock)), "error ❌ Erreur lecture slots: interrupted");
    EXPECT_EQ(text_of(list_all_circuit_schedules(db, "A", clock)), "error ❌ Erreur lecture slots: interrupted");
  }
  {
    // The first fault ended with its block, so this one alone breaks the outer query of the list.
    fx::StepFault interrupt(db, "FROM circuit_schedules cs WHERE");
    EXPECT_EQ(text_of(list_all_circuit_schedules(db, "A", clock)), "error ❌ Erreur lecture list schedules: interrupted");
  }
}

TEST_F(Schedules, ALockHeldPastTheBusyTimeoutFailsTheSaveAndChangesNothing) {
  const std::string before = dump();
  fx::WriteLock lock(path);
  // A short wait keeps the test quick; with the default of 5000 ms the save would block for five
  // seconds before it gave up.
  auto db = open(std::chrono::milliseconds(50));
  // The schedule is valid and A may save it, so the held lock is the only thing that can refuse
  // it. The error comes from opening the transaction, before a row is written.
  EXPECT_EQ(text_of(save_circuit_schedule(db, "A", json::parse(R"({"id":"x","circuit_id":"c"})"), clock)),
            "error ❌ Erreur ouverture transaction: database is locked");
  // The lock is still held here; it keeps writers out but lets the dump read.
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace pm::route_store
