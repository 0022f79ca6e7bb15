// Harvests per resource type, totals per period and figures per route on small hand-made
// sessions.db files: the folding rules, the played-time rule, and the faults answered as errors.
#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "stats/queries.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::stats {
namespace {

// Each test writes its schema and rows through build, asks one query through call, and compares
// the answer as one string from text. The fixture gives every test its own directory, so no rows
// carry over between tests. Within a test, later build calls change the same file, so the order of
// steps matters: each expectation rests on all the statements run before it. The tests mostly
// start from a plain case, then alter rows or drop tables and columns to reach the fallbacks and
// the errors.
constexpr const char* kSessions =
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, source_file, started_at, duration_s, status, loop_count, "
    "combat_count, deposit_count, harvest_count, kamas_value, user_id)";
// Only the integer columns have a declared type, and SQLite's integer affinity still keeps 2.5 as
// a real, which the harvest totals test relies on.
constexpr const char* kHarvests =
    "CREATE TABLE session_harvests (session_id TEXT, resource_type TEXT, count INTEGER, quantity INTEGER, kamas INTEGER)";

// A run: id, source file, start, duration, status, owner; counters 1, 2, 3, 4, kamas value 10.
std::string run(const std::string& id, const std::string& file, const std::string& start, const std::string& duration,
                const std::string& status = "completed", const std::string& owner = "'u1'") {
  // file, duration and owner are pasted in as raw SQL, so callers can pass NULL but must quote
  // text themselves ('r.json' with its quotes). id, start and status are quoted here and must not
  // contain a single quote.
  return "INSERT INTO sessions VALUES ('" + id + "', " + file + ", '" + start + "', " + duration + ", '" + status +
         "', 1, 2, 3, 4, 10, " + owner + ")";
}

// db_file is initialised from dir, so dir must stay declared first. The file does not exist until
// build runs, which the test on missing tables uses.
struct Figures : testing::Test {
  test::TempDir dir;
  std::filesystem::path db_file = dir / "sessions.db";
  // The default is a signed-in u1; std::nullopt stands for signed out.
  StatsCall call(std::optional<std::string> user = "u1") const { return {db_file, std::move(user), {}}; }
  void build(const std::vector<std::string>& statements) { test::build_database(db_file, statements); }
  // Success and failure become one string, so a single EXPECT_EQ checks both and a failed query
  // shows its message instead of dereferencing an empty result.
  static std::string text(const Result<json::Value>& r) { return r ? json::to_compact(*r) : "error: " + r.error(); }
};

// ---- Harvests ----

TEST_F(Figures, HarvestsOfOneRunAddTypesThatLowerCaseAlike) {
  build({kSessions, kHarvests, run("a", "'r.json'", "2026-03-01 10:00:00", "600"),
         run("b", "'r.json'", "2026-03-01 11:00:00", "600", "completed", "'u2'"),
         "INSERT INTO session_harvests VALUES ('a', 'Ble', 9, 5, 1), ('a', 'Frene', 2, 0, 1), ('a', 'Blé', 1, 3, 0), "
         "('a', 'blé', 1, 4, 0), ('a', NULL, 1, 7, 0), ('b', 'Ble', 1, 50, 0)"});
  // Blé and blé add up to 3 + 4 = 7, while the unaccented Ble stays apart with 5. Frene has
  // quantity 0 and the NULL type has no name, so both are left out. Ble's count of 9 is ignored
  // because quantities are recorded.
  EXPECT_EQ(text(session_harvests(call(), "a")), R"({"ble":5,"blé":7})");
  EXPECT_EQ(text(session_harvests(call(), "b")), "{}");  // another account's run
  EXPECT_EQ(text(session_harvests(call(), "zz")), "{}");
  EXPECT_EQ(text(session_harvests(call(std::nullopt), "a")), "{}");
  // A run without any quantity recorded counts its clicks.
  build({"UPDATE session_harvests SET quantity = NULL WHERE session_id = 'a'"});
  // Now the counts decide: Ble 9, Frene 2, and 1 + 1 for the two spellings of blé. Frene appears
  // here although its zero quantity hid it before.
  EXPECT_EQ(text(session_harvests(call(), "a")), R"({"ble":9,"frene":2,"blé":2})");
}

TEST_F(Figures, HarvestTotalsAndValuesOverTheAccountsRuns) {
  // Run b has no owner and is still running, yet it counts for u1. The row for 'zz' has no
  // matching run and c belongs to u2, so neither may reach a total.
  build({kSessions, kHarvests, run("a", "'r.json'", "1", "600"), run("b", "'s.json'", "2", "600", "running", "NULL"),
         run("c", "'r.json'", "3", "600", "completed", "'u2'"),
         "INSERT INTO session_harvests VALUES ('a', 'Ble', 1, 5, 100), ('b', 'BLE', 1, 6, 20), ('a', 'Orge', 1, 20, NULL),"
         " ('a', 'Frene', 1, 0, 0), ('b', 'Lin', 1, -3, -5), ('c', 'Ble', 1, 1000, 1000), ('zz', 'Ble', 1, 7, 7)"});
  // Statement order: the largest total first.
  EXPECT_EQ(text(harvest_totals_by_resource(call(), std::nullopt)), R"({"orge":20,"ble":11})");
  EXPECT_EQ(text(harvest_totals_by_resource(call(), std::string("s.json"))), R"({"ble":6})");
  // An empty file name is a filter that matches no run here; only std::nullopt means no filter.
  EXPECT_EQ(text(harvest_totals_by_resource(call(), std::string(""))), "{}");
  // 100 + 20 for Ble; Orge's sum is NULL, Frene's 0 and Lin's -5, so none of them is listed.
  EXPECT_EQ(text(harvest_values_by_resource(call(), std::nullopt)), R"({"ble":120})");
  EXPECT_EQ(text(harvest_totals_by_resource(call(std::nullopt), std::nullopt)), "{}");
  // A real in a summed column leaves that type out.
  build({"INSERT INTO session_harvests VALUES ('a', 'Sel', 1, 2.5, 0)"});
  EXPECT_EQ(text(harvest_totals_by_resource(call(), std::nullopt)), R"({"orge":20,"ble":11})");
  // An overflowing sum fails while stepping: the error, not a shorter object.
  build({"INSERT INTO session_harvests VALUES ('a', 'Orge', 1, 9223372036854775807, 0)"});
  // Orge already holds 20, so adding the largest 64-bit integer makes SQLite's sum() fail.
  EXPECT_EQ(text(harvest_totals_by_resource(call(), std::nullopt)), "error: ❌ Erreur lecture harvest totals: integer overflow");
}

TEST_F(Figures, HarvestCommandsOnOlderOrMissingTables) {
  EXPECT_EQ(text(harvest_totals_by_resource(call(), std::nullopt)), "{}");  // no sessions.db at all
  build({kSessions, run("a", "'r.json'", "1", "600")});
  EXPECT_EQ(text(session_harvests(call(), "a")), "{}");
  EXPECT_EQ(text(harvest_values_by_resource(call(), std::nullopt)), "{}");
  build({"CREATE TABLE session_harvests (session_id TEXT, resource_type TEXT, count INTEGER)",
         "INSERT INTO session_harvests VALUES ('a', 'Ble', 4)"});
  // With no quantity column the clicks in count stand in for it.
  EXPECT_EQ(text(harvest_totals_by_resource(call(), std::nullopt)), R"({"ble":4})");
  EXPECT_EQ(text(harvest_values_by_resource(call(), std::nullopt)), "{}");  // no kamas column
  // Without the owner column every run is unowned.
  build({"CREATE TABLE s2 AS SELECT id, source_file, started_at FROM sessions", "DROP TABLE sessions",
         "ALTER TABLE s2 RENAME TO sessions"});
  // The rebuilt table has no user_id, and the run still answers to the signed-in u1, as a NULL
  // owner does. Signed out, it stays hidden.
  EXPECT_EQ(text(session_harvests(call(), "a")), R"({"ble":4})");
  EXPECT_EQ(text(session_harvests(call(std::nullopt), "a")), "{}");
}

// ---- Periods ----

TEST_F(Figures, PeriodsByDayWeekAndMonth) {
  // The rows cover who is counted: aborted c is, running d and u2's e are not, and f drops out
  // because its start gives no period. Run b counts as a session, but its NULL duration stays out
  // of the average: 100 / 1, not 100 / 2.
  build({kSessions, run("a", "'r.json'", "2026-01-03 10:00:00", "100"), run("b", "'r.json'", "2026-01-03 22:00:00", "NULL"),
         run("c", "'s.json'", "2026-01-05 08:00:00", "300", "aborted"),
         run("d", "'r.json'", "2026-02-10 08:00:00", "50", "running"),
         run("e", "'r.json'", "2026-03-14 09:00:00", "60", "completed", "'u2'"),
         run("f", "'r.json'", "not a date", "60")});
  // Grouping names are case-sensitive: "Week" falls back to days. Weeks start on Monday and the
  // days before the year's first Monday are week 00, so Saturday 2026-01-03 is W00 and Monday
  // 2026-01-05 is W01, unlike ISO numbering.
  struct Case {
    // The query takes source_file before group_by, the reverse of this order. All three share a
    // type, so a mix-up in the loop's call would still compile.
    std::optional<std::string> group_by, source_file, since;
    const char* expected;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt,
       R"([{"period":"2026-01-05","session_count":1,"total_loops":1,"total_combats":2,"total_deposits":3,"total_harvests":4,"total_duration_s":300.0,"avg_duration_s":300.0},)"
       R"({"period":"2026-01-03","session_count":2,"total_loops":2,"total_combats":4,"total_deposits":6,"total_harvests":8,"total_duration_s":100.0,"avg_duration_s":100.0}])"},
      {"Week", std::nullopt, std::string("2026-01-04"),
       R"([{"period":"2026-01-05","session_count":1,"total_loops":1,"total_combats":2,"total_deposits":3,"total_harvests":4,"total_duration_s":300.0,"avg_duration_s":300.0}])"},
      {"week", std::nullopt, std::nullopt,
       R"([{"period":"2026-W01","session_count":1,"total_loops":1,"total_combats":2,"total_deposits":3,"total_harvests":4,"total_duration_s":300.0,"avg_duration_s":300.0},)"
       R"({"period":"2026-W00","session_count":2,"total_loops":2,"total_combats":4,"total_deposits":6,"total_harvests":8,"total_duration_s":100.0,"avg_duration_s":100.0}])"},
      {"month", std::string("r.json"), std::nullopt,
       R"([{"period":"2026-01","session_count":2,"total_loops":2,"total_combats":4,"total_deposits":6,"total_harvests":8,"total_duration_s":100.0,"avg_duration_s":100.0}])"},
      // `since` is inclusive and compared as text.
      {"month", std::nullopt, std::string("2026-01-05 08:00:00"),
       R"([{"period":"2026-01","session_count":1,"total_loops":1,"total_combats":2,"total_deposits":3,"total_harvests":4,"total_duration_s":300.0,"avg_duration_s":300.0}])"},
      {"year", std::string(""), std::nullopt, "[]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(aggregated_stats(call(), {c.source_file, c.group_by, c.since})), c.expected)
        << c.group_by.value_or("-") << " " << c.since.value_or("-");
  EXPECT_EQ(text(aggregated_stats(call(std::nullopt), {})), "[]");
}

TEST_F(Figures, PeriodsWithNullSumsAreLeftOutAndAnOverflowIsAnError) {
  build({kSessions, run("a", "'r.json'", "2026-01-03 10:00:00", "NULL"), run("b", "'r.json'", "2026-01-04 10:00:00", "7"),
         "UPDATE sessions SET loop_count = NULL WHERE id = 'a'"});
  // 2026-01-03 holds only run a, whose loop_count is NULL, so its sum is NULL and the whole period
  // goes, not just that field.
  EXPECT_EQ(text(aggregated_stats(call(), {})),
            R"([{"period":"2026-01-04","session_count":1,"total_loops":1,"total_combats":2,"total_deposits":3,"total_harvests":4,"total_duration_s":7.0,"avg_duration_s":7.0}])");
  build({run("c", "'r.json'", "2026-01-04 11:00:00", "1"), run("d", "'r.json'", "2026-01-02 11:00:00", "1"),
         "UPDATE sessions SET combat_count = 9223372036854775807 WHERE id IN ('b', 'c')"});
  // b and c share 2026-01-04, so their two maximal combat counts overflow. The valid period of run
  // d is not returned either.
  EXPECT_EQ(text(aggregated_stats(call(), {})), "error: ❌ Erreur lecture stats agrégées: integer overflow");
  build({"ALTER TABLE sessions DROP COLUMN deposit_count"});
  // A missing column fails under the "requête" message, an overflow while reading rows under
  // "lecture". rfind from position 0 tests only the prefix, leaving the rest of the message free.
  EXPECT_EQ(text(aggregated_stats(call(), {})).rfind("error: ❌ Erreur requête agrégée: no such column: deposit_count", 0), 0u);
}

// ---- Route figures ----

TEST_F(Figures, RouteFiguresAndThePlayedTimeRule) {
  // Played time is duration minus pauses, never below zero: a gives 100 - 130, so 0, and the other
  // finished run 50 - 20 = 30. Run a's other figures still count, so zero differs from none. Its
  // three hunts list it once, and a lost hunt is enough to list a run. The id with \x1f must come
  // back whole; its literal is split because b would otherwise be read as a hex digit. Run d has
  // no source file and forms no route.
  build({kSessions, kHarvests,
         "CREATE TABLE session_events (session_id TEXT, event_type TEXT, started_at TEXT, duration_s REAL)",
         "CREATE TABLE session_hunts (id INTEGER PRIMARY KEY, session_id TEXT, won INTEGER)",
         "CREATE TABLE session_combats (id INTEGER PRIMARY KEY, session_id TEXT, started_at, kamas_gained, "
         "experience_gained, outcome, abandoned)",
         "CREATE TABLE session_combat_loot (combat_id, item_id, quantity, kamas)",
         run("a", "'r.json'", "1", "100"), run("b", "'r.json'", "2", "NULL", "running"),
         run("a\x1f" "b", "'r.json'", "3", "50"), run("c", "'s.json'", "4", "NULL", "running"),
         run("d", "NULL", "5", "10"), run("e", "'r.json'", "6", "40", "completed", "'u2'"),
         "INSERT INTO session_events VALUES ('a', 'pause', 'x', 130), ('a\x1f" "b', 'pause', 'x', 20), ('a', 'combat', 'y', 5)",
         "INSERT INTO session_hunts (session_id, won) VALUES ('a', 1), ('a', 0), ('a', 1), ('b', 1), ('a\x1f" "b', 0)",
         "INSERT INTO session_combats (id, session_id, kamas_gained, experience_gained) VALUES (1, 'a', 30, 7), (2, 'b', 99, 99)",
         "INSERT INTO session_combat_loot VALUES (1, 5, 1, 12), (2, 5, 1, 99)",
         "INSERT INTO session_harvests VALUES ('a', 'Ble', 1, 8, 0), ('b', 'Ble', 1, 99, 0)"});
  // b has no played time: counted as a run, in no total and not among the hunts.
  EXPECT_EQ(text(entity_figures(call())),
            R"([{"source_file":"r.json","sessions":3,"kamas_value":20,"combat_kamas_won":30,"loot_value":12,"played_s":30.0,)"
            R"("loop_count":2,"harvest_quantity":8,"experience":7,"hunt_session_ids":["a","a\u001fb"]},)"
            R"({"source_file":"s.json","sessions":1,"kamas_value":0,"combat_kamas_won":0,"loot_value":0,"played_s":0.0,)"
            R"("loop_count":0,"harvest_quantity":0,"experience":0,"hunt_session_ids":[]}])");
  EXPECT_EQ(text(entity_figures(call(std::nullopt))), "[]");
  // Without the optional tables: plain duration, no hunts, no combat kamas or loot.
  build({"DROP TABLE session_events", "DROP TABLE session_hunts", "DROP TABLE session_combat_loot",
         "DROP TABLE session_combats", "DROP TABLE session_harvests"});
  // With no pauses to subtract, played time is 100 + 50. kamas_value and loop_count come from
  // sessions itself and stay unchanged.
  EXPECT_EQ(text(entity_figures(call())),
            R"([{"source_file":"r.json","sessions":3,"kamas_value":20,"combat_kamas_won":0,"loot_value":0,"played_s":150.0,)"
            R"("loop_count":2,"harvest_quantity":0,"experience":0,"hunt_session_ids":[]},)"
            R"({"source_file":"s.json","sessions":1,"kamas_value":0,"combat_kamas_won":0,"loot_value":0,"played_s":0.0,)"
            R"("loop_count":0,"harvest_quantity":0,"experience":0,"hunt_session_ids":[]}])");
  // A total that comes out as a real fails the whole command.
  build({"UPDATE sessions SET kamas_value = 1.5 WHERE id = 'a'"});
  // kamas_value has no declared type, so 1.5 is stored as a real and the sum 1.5 + 10 is one too.
  // Harvest totals drop only the affected type in that case; here no route is answered.
  EXPECT_EQ(text(entity_figures(call())).rfind("error: ❌ Erreur lecture chiffres des parcours: ", 0), 0u);
}

}  // namespace
}  // namespace pm::stats
