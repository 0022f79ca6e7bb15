// The schedule tables on new, current and older topology.db files: created once, older layouts
// converted once and whole or not at all, the current layout left byte for byte as it was.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/json/parse.hpp"
#include "route_store/schedule_tables.hpp"
#include "route_store/schedules.hpp"
#include "route_store_test_support.hpp"

namespace pm::route_store {
namespace {

using test_support::text_of;
namespace fx = pm::test::fixtures;

class ScheduleTables : public test_support::RouteDb {
 protected:
  // Each call opens its own connection, so a second call finds only what the first one committed
  // to the file.
  std::string ensure() {
    auto db = open();
    return text_of(ensure_schedule_tables(db, clock));
  }
  // "id|schedule|start|end|day" of every slot, by id.
  std::vector<std::string> slots() {
    return column("SELECT id || '|' || schedule_id || '|' || start_time || '|' || end_time || '|' || day FROM "
                  "circuit_schedule_slots ORDER BY id");
  }
  std::string t() const { return std::to_string(clock.unix_ms()); }
  // Slot ids made by the conversion hold the clock's milliseconds plus a running copy number n.
  // The third copy of a pass, for example, carries unix_ms() + 2, which is t(2).
  std::string t(int n) const { return std::to_string(clock.unix_ms() + n); }
};

TEST_F(ScheduleTables, ANewDatabaseGetsTheCurrentLayoutAndLaterCallsWriteNothing) {
  fx::route_tables(path, {}, /*with_schedules=*/false);
  EXPECT_EQ(ensure(), "ok");
  EXPECT_EQ(column("SELECT group_concat(name, ',') FROM pragma_table_info('circuit_schedules')"),
            std::vector<std::string>{"id,circuit_id,enabled,days,start_time,end_time,created_at,updated_at,entity_type,"
                                     "user_id"});
  EXPECT_EQ(column("SELECT group_concat(name, ',') FROM pragma_table_info('circuit_schedule_slots')"),
            std::vector<std::string>{"id,schedule_id,start_time,end_time,day"});
  // The dump covers schema and rows, so an equal dump after the second call shows that it neither
  // rebuilt a table nor touched a row.
  const std::string after_first = dump();
  EXPECT_EQ(ensure(), "ok");
  EXPECT_EQ(dump(), after_first);
}

// The layout decides whether to convert, not the data. Both rows would tempt a check on content:
// s1 has days [1,3] but a single slot on day 0, and s2 has a window but no slot. Spreading s1 or
// giving s2 a slot would undo what the user set up.
TEST_F(ScheduleTables, OnTheCurrentLayoutNothingChangesEvenWithOnlyMondaySlots) {
  fx::route_tables(path, {"INSERT INTO circuit_schedules (id, circuit_id, enabled, days, start_time, end_time) VALUES "
                          "('s1', 'c1', 1, '[1,3]', '08:00', '10:00'), ('s2', 'c2', 1, NULL, '09:00', '11:00')",
                          "INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time, day) VALUES "
                          "('m1', 's1', '06:00', '07:00', 0)"});
  const std::string before = dump();
  // A reader holds the file too: a call that only probes needs no write lock.
  fx::WriteLock lock(path);
  EXPECT_EQ(ensure(), "ok");
  EXPECT_EQ(ensure(), "ok");
  EXPECT_EQ(dump(), before);
}

// Only a window with both ends becomes slots: w2 lacks its end and w3 lacks both, so neither adds
// a row. All three schedules still gain the newer columns.
TEST_F(ScheduleTables, LegacyWindowsBecomeOneSlotOnce) {
  fx::schedules_with_one_window(
      path, {"INSERT INTO circuit_schedules (id, circuit_id, enabled, start_time, end_time) VALUES "
             "('w1', 'c1', 1, '08:00', '10:00'), ('w2', 'c2', 1, '09:00', NULL), ('w3', 'c3', 1, NULL, NULL)"});
  EXPECT_EQ(ensure(), "ok");
  // The window's slot applies to every day of its (NULL) days: seven copies of it.
  std::vector<std::string> expected;
  // Here the copy number and the day run together, because w1 is the only source. For d = 3 the
  // row is slot_w1_, the clock's milliseconds plus 3, _3, then w1, the two times and day 3.
  for (int d = 0; d < 7; ++d) expected.push_back("slot_w1_" + t(d) + "_" + std::to_string(d) + "|w1|08:00|10:00|" + std::to_string(d));
  // slots() orders by id as text, so the expected rows are put in the same text order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(slots(), expected);
  // Rows from before these columns existed count as circuits and belong to no account.
  EXPECT_EQ(column("SELECT entity_type || '|' || coalesce(user_id, 'NULL') FROM circuit_schedules ORDER BY id"),
            (std::vector<std::string>{"circuit|NULL", "circuit|NULL", "circuit|NULL"}));

  // Cleared later, the schedule keeps its legacy columns but does not get its window back.
  { auto db = open(); db.exec("DELETE FROM circuit_schedule_slots"); }
  clock.advance(std::chrono::seconds(5));
  // The window 08:00 to 10:00 is still in w1, yet the day column is already there, so the call has
  // nothing to convert. Otherwise a user who cleared a schedule would see its slots return.
  EXPECT_EQ(ensure(), "ok");
  EXPECT_TRUE(slots().empty());
}

TEST_F(ScheduleTables, SlotsWithoutDaySpreadOverTheirScheduleDays) {
  // Each schedule stands for one form of days: a list (a), NULL (n), text that is not JSON (x), a
  // number that is not whole (f), an empty list (e) and one day shared by two slots (two). The
  // last one, w, has a window and no slot of its own.
  fx::slots_without_day(
      path, {"INSERT INTO circuit_schedules (id, circuit_id, enabled, days, start_time, end_time) VALUES "
             "('a', 'c1', 1, '[1,3,5]', NULL, NULL), ('n', 'c2', 1, NULL, NULL, NULL), ('x', 'c3', 1, 'oops', NULL, NULL), "
             "('f', 'c4', 1, '[1.5]', NULL, NULL), ('e', 'c5', 1, '[]', NULL, NULL), ('two', 'c6', 1, '[2]', NULL, NULL), "
             "('w', 'c7', 1, '[4]', '06:00', '07:00')",
             "INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time) VALUES "
             "('sa', 'a', '08:00', '09:00'), ('sn', 'n', '10:00', '11:00'), ('sx', 'x', '10:00', '11:00'), "
             "('sf', 'f', '10:00', '11:00'), ('se', 'e', '12:00', '13:00'), ('t1', 'two', '01:00', '02:00'), "
             "('t2', 'two', '03:00', '04:00')"});
  EXPECT_EQ(ensure(), "ok");
  const auto has = [&](const std::string& id) {
    const auto s = slots();
    // The added "|" ends the id, so an id that merely begins the same way does not match.
    return std::any_of(s.begin(), s.end(), [&](const std::string& row) { return row.starts_with(id + "|"); });
  };
  // Slots are taken in storage order; n counts the copies of the whole pass.
  // sa → days 1, 3, 5 (copies 0-2); sn, sx, sf → 0..6 each (3-9, 10-16, 17-23); se → none;
  // t1, t2 → day 2 (24, 25); the legacy window of w, converted first and stored last → day 4 (26).
  EXPECT_TRUE(has("slot_a_" + t(0) + "_1") && has("slot_a_" + t(1) + "_3") && has("slot_a_" + t(2) + "_5"));
  // Three schedules without usable days take seven copies each, so their numbers start at 3, 10
  // and 17. For d = 6 they end at 9, 16 and 23, each one short of the next start.
  for (int d = 0; d < 7; ++d) {
    EXPECT_TRUE(has("slot_n_" + t(3 + d) + "_" + std::to_string(d)));
    EXPECT_TRUE(has("slot_x_" + t(10 + d) + "_" + std::to_string(d)));
    EXPECT_TRUE(has("slot_f_" + t(17 + d) + "_" + std::to_string(d)));
  }
  // Both slots fall on day 2 of the same schedule, so the running number alone keeps their ids
  // apart.
  EXPECT_TRUE(has("slot_two_" + t(24) + "_2") && has("slot_two_" + t(25) + "_2"));
  EXPECT_TRUE(has("slot_w_" + t(26) + "_4"));
  // Three from a, seven each from n, x and f, two from two and one from w make 27, which agrees
  // with copy numbers 0 to 26.
  EXPECT_EQ(slots().size(), 3u + 21u + 2u + 1u);
  // An empty list is a readable answer meaning no day, so the slot goes away. It must not be
  // treated like NULL or unreadable text, which mean all seven days.
  EXPECT_TRUE(column("SELECT id FROM circuit_schedule_slots WHERE schedule_id = 'e'").empty());
  // The old rows are replaced by copies under new ids; none stays behind beside its copies.
  EXPECT_TRUE(column("SELECT id FROM circuit_schedule_slots WHERE id IN ('sa','sn','sx','sf','se','t1','t2')").empty());

  // Converted once: later calls spread nothing, even when only day-0 slots are left.
  { auto db = open(); db.exec("DELETE FROM circuit_schedule_slots WHERE day > 0"); }
  const std::string converted = dump();
  EXPECT_EQ(ensure(), "ok");
  EXPECT_EQ(dump(), converted);
}

TEST_F(ScheduleTables, AMondayOnlyScheduleStaysMondayOnly) {
  fx::route_tables(path);
  const json::Value monday = json::parse(
      R"({"id":"sched_1","circuit_id":"c1","enabled":true,"slots":[{"id":"slot_1","day":0,"start_time":"08:00","end_time":"10:00"}]})");
  // The second round saves over the stored result of the first, on a new connection. A day 0 taken
  // for a missing day would spread to other days there.
  for (int round = 0; round < 2; ++round) {
    auto db = open();
    ASSERT_EQ(text_of(save_circuit_schedule(db, "A", monday, clock)), "ok");
    auto got = get_circuit_schedule(db, "A", "c1", clock);
    ASSERT_TRUE(got) << got.error();
    // The answer has its own key order, with day last, although the input gave day before the
    // times.
    EXPECT_EQ(json::to_compact((*got)["slots"]), R"([{"id":"slot_1","start_time":"08:00","end_time":"10:00","day":0}])");
    auto listed = list_all_circuit_schedules(db, "A", clock);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), 1u);
  }
  // The same slot id is stored twice in a row without a clash, because a save replaces the
  // schedule's slots.
  EXPECT_EQ(slots(), std::vector<std::string>{"slot_1|sched_1|08:00|10:00|0"});
}

TEST_F(ScheduleTables, AFailedConversionLeavesTheOldLayoutWholeAndTheNextCallConverts) {
  // The trigger refuses the removal of the old slot, a step inside the conversion. The window of w
  // gives the pass other work that has to be undone too.
  fx::slots_without_day(path, {"INSERT INTO circuit_schedules (id, circuit_id, enabled, days, start_time, end_time) "
                               "VALUES ('a', 'c1', 1, '[1,3]', NULL, NULL), ('w', 'c2', 1, '[2]', '08:00', '09:00')",
                               "INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time) VALUES "
                               "('sa', 'a', '08:00', '09:00')",
                               fx::abort_trigger("circuit_schedule_slots", "DELETE")});
  // Taken after the trigger exists, since the dump includes the schema.
  const std::string before = dump();
  EXPECT_EQ(ensure(), "error ❌ Erreur suppression ancien slot: circuit_schedule_slots DELETE refused");
  // Equal schema as well as rows: a day column left behind would make the next call believe the
  // conversion was done, and slot sa would keep its missing day for good.
  EXPECT_EQ(dump(), before);

  { auto db = open(); db.exec("DROP TRIGGER refuse_circuit_schedule_slots_DELETE"); }
  EXPECT_EQ(ensure(), "ok");
  // The retry does the whole job: sa spreads over days 1 and 3, and the window of w lands on its
  // day 2.
  EXPECT_EQ(column("SELECT schedule_id || ':' || day FROM circuit_schedule_slots ORDER BY schedule_id, day"),
            (std::vector<std::string>{"a:1", "a:3", "w:2"}));
}

TEST_F(ScheduleTables, InsideACallersTransactionItBecomesPartOfIt) {
  fx::slots_without_day(path, {"INSERT INTO circuit_schedules (id, circuit_id) VALUES ('a', 'c1')",
                               "INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time) VALUES "
                               "('sa', 'a', '08:00', '09:00')"});
  const std::string before = dump();
  {
    auto db = open();
    // Declared after db, so it ends first and rolls back while the connection is still open.
    sql::Transaction tx(db);
    EXPECT_EQ(text_of(ensure_schedule_tables(db, clock)), "ok");
    // The call must not commit or end a transaction it did not begin, or the caller could no
    // longer undo its own work.
    EXPECT_TRUE(db.in_transaction());
  }  // rolled back with the caller's transaction
  EXPECT_EQ(dump(), before);
}

TEST_F(ScheduleTables, TwoFirstCallsOnAnOldLayoutConvertOnce) {
  fx::slots_without_day(path, {"INSERT INTO circuit_schedules (id, circuit_id, days) VALUES ('a', 'c1', '[1,2]')",
                               "INSERT INTO circuit_schedule_slots (id, schedule_id, start_time, end_time) VALUES "
                               "('sa', 'a', '08:00', '09:00')"});
  // Only the first round meets the old layout; the other two check that racing calls on the
  // converted file also leave it alone.
  for (int round = 0; round < 3; ++round) {
    std::promise<void> go;
    // Both threads open their connection first and then wait on this shared future, so the calls
    // start as close together as possible.
    auto started = go.get_future().share();
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 2; ++i)
      calls.push_back(std::async(std::launch::async, [&, started] {
        auto db = open();
        started.wait();
        return text_of(ensure_schedule_tables(db, clock));
      }));
    go.set_value();
    for (auto& c : calls) EXPECT_EQ(c.get(), "ok");
  }
  // Two rows, one for each day in [1,2]. A second conversion by the slower call would add further
  // rows.
  EXPECT_EQ(column("SELECT day FROM circuit_schedule_slots ORDER BY day"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(ScheduleTables, ProbeFailuresAreAnswered) {
  fx::route_tables(path);
  auto db = open();
  // The layout is already current, so no column has to be added. The refusal hits the probe for
  // day, and the call has to answer that error instead of taking it for a missing column.
  fx::Authorizer refuse(db, "circuit_schedule_slots");
  EXPECT_EQ(text_of(ensure_schedule_tables(db, clock)),
            "error ❌ Erreur ajout colonne day: access to circuit_schedule_slots.day is prohibited");
}

}  // namespace
}  // namespace pm::route_store
