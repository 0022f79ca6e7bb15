// The statistics readers on small hand-made sessions.db files: the frame's probes and builders,
// the rules of each list, and the faults they must report rather than hide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/json/write.hpp"
#include "data/sessions_db.hpp"
#include "sessions_gen/generate.hpp"
#include "stats/queries.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::stats {
namespace {

// Apart from id, the columns have no declared type, so SQLite stores a value in the class it was
// written with. Tests rely on that to plant a text or a REAL where an integer belongs.
constexpr const char* kSessions =
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, type, name, source_file, started_at, ended_at, duration_s, status, "
    "loop_count, combat_count, deposit_count, harvest_count, maps_visited, error_count, user_id)";

// The id and start are quoted here, but duration and owner are pasted as raw SQL: NULL can be
// passed as it is, and an owner must bring its own quotes, as in "'u2'". The values are
// positional, so they must match the fifteen columns of kSessions in order. The counts 1 to 5
// differ from each other, which makes a swapped column visible.
std::string run(const std::string& id, const std::string& start, const std::string& duration = "600",
                const std::string& owner = "'u1'") {
  return "INSERT INTO sessions VALUES ('" + id + "', 'farm', 'n', 'a.json', '" + start + "', NULL, " + duration +
         ", 'completed', 1, 2, 3, 4, 5, 0, " + owner + ")";
}

// A streamed answer as a value, to look inside it.
Result<json::Value> parsed(const Result<json::Text>& r) {
  // An error keeps its text, so tests on failures can go through this helper as well.
  if (!r) return fail(r.error());
  return json::Value::parse(r->json);
}

// No database exists until a test calls build(). A test that reads first therefore sees the
// missing-file case.
struct StatsReaders : testing::Test {
  test::TempDir dir;
  std::filesystem::path db_file = dir / "sessions.db";
  StatsCall call(std::optional<std::string> user = "u1") const { return {db_file, std::move(user), {}}; }
  // Runs against the same file each time, so a later call adds to what is there and does not start
  // afresh.
  void build(std::vector<std::string> statements) { test::build_database(db_file, statements); }
  // Turns success and failure into one comparable string. The "error: " prefix lets a table of
  // cases hold both kinds of outcome.
  std::string text(const Result<json::Value>& r) const { return r ? json::to_compact(*r) : "error: " + r.error(); }
};

// ---- Frame ----

TEST_F(StatsReaders, ProbesTellAbsenceFromFailure) {
  build({kSessions, "CREATE TABLE session_combats (session_id, started_at, kamas_gained, experience_gained, outcome, abandoned)"});
  auto db = sql::Database::open(db_file);
  // A missing column and a missing table are both a successful answer of false. Only a failure of
  // another kind may come back as an error.
  struct Case {
    const char* probe;
    bool present;
  } cases[] = {{"SELECT user_id FROM sessions LIMIT 0", true},
               {"SELECT nope FROM sessions LIMIT 0", false},
               {"SELECT 1 FROM no_table LIMIT 0", false}};
  for (const auto& c : cases) {
    auto r = probe_columns(db, c.probe);
    ASSERT_TRUE(r) << c.probe;
    EXPECT_EQ(*r, c.present) << c.probe;
  }
  // Combat tables: (true, false) without loot; (false, false) without combats whatever the loot.
  auto pair = combat_tables_available(db);
  // The loot table has not been created yet, so only the combats half is true.
  ASSERT_TRUE(pair);
  EXPECT_TRUE(pair->combats);
  EXPECT_FALSE(pair->loot);
  db.exec("CREATE TABLE session_combat_loot (combat_id, item_id, quantity, kamas)");
  EXPECT_TRUE(combat_tables_available(db)->loot);
  // The loot table still exists after this, yet loot must turn false: without combats there is
  // nothing to attach it to.
  db.exec("DROP TABLE session_combats");
  EXPECT_FALSE(combat_tables_available(db)->combats);
  EXPECT_FALSE(combat_tables_available(db)->loot);
  // Neither a combat table nor a hunt table is left, so both halves of the experience sum become
  // the constant 0 and the expression stays valid SQL.
  EXPECT_EQ(*session_experience_expr(db, false), "(0 + 0)");

  // Any other failure is reported, not taken for absence.
  sqlite3_set_authorizer(
      db.handle(), [](void*, int, const char*, const char*, const char*, const char*) { return SQLITE_DENY; }, nullptr);
  // The authorizer now refuses each new statement on this connection, so this check has to come
  // last. The same probe answered true above; taking the refusal for a missing column would
  // silently drop a feature that exists.
  auto denied = probe_columns(db, "SELECT user_id FROM sessions LIMIT 0");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "not authorized");
}

TEST_F(StatsReaders, AccountFilterAndSessionIds) {
  // A null account makes the whole condition false, so a signed-out caller matches nothing. A
  // signed-in one sees its own rows and those without an owner.
  EXPECT_EQ(account_filter("user_id", 2), "(?2 IS NOT NULL AND (user_id = ?2 OR user_id IS NULL))");
  // The last argument says there is no owner column. The filter then names no column at all and
  // only asks that somebody is signed in.
  EXPECT_EQ(account_filter("s.user_id", 1, false), "(?1 IS NOT NULL)");
  // Run a is u1's, b is u2's and c has no owner.
  build({kSessions, run("a", "1"), run("b", "2", "1", "'u2'"), run("c", "3", "1", "NULL")});
  auto db = sql::Database::open(db_file, {sql::OpenMode::ReadOnly});
  // "a" is asked twice and "zz" does not exist. The result holds a and c once each; b is dropped
  // without an error because it belongs to u2.
  auto kept = account_session_ids(db, "u1", {"a", "b", "c", "a", "zz"});
  ASSERT_TRUE(kept);
  // The order of the kept ids is not part of what is tested, so they are sorted before comparing.
  std::sort(kept->begin(), kept->end());
  EXPECT_EQ(*kept, (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(account_session_ids(db, std::nullopt, {"a", "c"})->empty());
  EXPECT_TRUE(account_session_ids(db, "u1", {})->empty());
}

TEST_F(StatsReaders, SessionsWithoutOwnerColumnAreUnowned) {
  build({"CREATE TABLE sessions (id, type, name, source_file, started_at, ended_at, duration_s, status, loop_count, "
         "combat_count, deposit_count, harvest_count, maps_visited, error_count)",
         "INSERT INTO sessions VALUES ('a', 'farm', 'n', NULL, '1', NULL, 600, 'completed', 1, 2, 3, 4, 5, 0)"});
  // Taken inside a lambda so that this connection is closed before the readers open theirs.
  const std::string before = [&] {
    auto db = sql::Database::open(db_file);
    return test::schema_and_rows(db);
  }();
  auto listed = parsed(session_history(call("u1"), {}));
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  // There is no event table here, so no pause can be subtracted and the played time is the full
  // duration.
  EXPECT_EQ((*listed)[0]["played_s"], 600.0);
  // A missing owner column does not open the runs to everybody: signed out still means an empty
  // list.
  EXPECT_EQ(text(parsed(session_history(call(std::nullopt), {}))), "[]");
  // The dungeon table does not exist in this file, and that gives an empty list, not an error.
  EXPECT_EQ(text(sessions_dungeons(call("u1"), {"a"})), "[]");
  auto db = sql::Database::open(db_file);
  // The readers had to cope with the older layout as it is. A column added on the way would change
  // this snapshot.
  EXPECT_EQ(test::schema_and_rows(db), before);
}

TEST_F(StatsReaders, OpenFailuresAreErrorsAndOnlyAMissingFileIsEmpty) {
  // Each reader has its own form of "nothing" for a missing file: an empty list, a summary of
  // zeros, or null for a single replay.
  EXPECT_EQ(text(parsed(session_history(call(), {}))), "[]");
  EXPECT_EQ(text(session_summary(call(), std::nullopt)), json::to_compact(empty_summary()));
  EXPECT_EQ(text(combat_replay(call(), 1)), "null");
  // A symbolic link that loops: its metadata cannot be read.
  std::filesystem::create_symlink(db_file, db_file);
  auto r = parsed(session_history(call(), {}));
  ASSERT_FALSE(r);
  // Only the prefix is compared, since the rest is the system's own text. The prefix shows that
  // the failure arose on connecting, before any query.
  EXPECT_TRUE(r.error().starts_with("❌ Erreur connexion sessions.db: ")) << r.error();
  std::filesystem::remove(db_file);
  // Random bytes: an error, not an empty list.
  {
    std::ofstream f(db_file, std::ios::binary);
    // A fixed pattern, so each run of the test sees the same bytes, and none that begin like a
    // SQLite file.
    for (int i = 0; i < 4096; ++i) f.put(static_cast<char>(i * 37 + 11));
  }
  auto bytes = parsed(session_history(call(), {}));
  ASSERT_FALSE(bytes);
  // SQLite reads the file header only when a statement needs it. Opening therefore succeeds, and
  // the fault is reported by the query, with a different prefix from the one above.
  EXPECT_EQ(bytes.error(), "❌ Erreur requête sessions: file is not a database");
}

// ---- History ----

TEST_F(StatsReaders, HistoryPlayedTimeAndExperience) {
  // Run a has two pauses, two combats and a hunt bonus; b has a pause longer than itself; c has no
  // duration; d has one combat of unknown experience. The combat event of 99 seconds must not
  // count as a pause.
  build({kSessions,
         "CREATE TABLE session_events (session_id, event_type, started_at, duration_s, map_coords, detail)",
         "CREATE TABLE session_combats (id INTEGER PRIMARY KEY, session_id, started_at, kamas_gained, experience_gained, "
         "outcome, abandoned)",
         "CREATE TABLE session_hunts (id INTEGER PRIMARY KEY, session_id, bonus_experience)",
         run("a", "1"), run("b", "2", "60"), run("c", "3", "NULL"), run("d", "4"),
         "INSERT INTO session_events VALUES ('a', 'pause', 'x', 60, NULL, NULL), ('a', 'pause', 'y', 30, NULL, NULL), "
         "('a', 'combat', 'z', 99, NULL, NULL), ('b', 'pause', 'x', 90.5, NULL, NULL)",
         "INSERT INTO session_combats (session_id, kamas_gained, experience_gained, abandoned) VALUES "
         "('a', 5, 100, 0), ('a', 6, 50, 0), ('d', 1, NULL, 0), ('d', 1, 70, 0)",
         "INSERT INTO session_hunts (session_id, bonus_experience) VALUES ('a', 30)"});
  auto rows = parsed(session_history(call(), {.unlimited = true}));
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 4u);
  // Rows come newest first, so row 3 is run a and row 0 is run d. Run a played 600 - 60 - 30 = 510
  // seconds and gained 100 + 50 + 30 = 180. Run b would come to 60 - 90.5, which is held at 0. An
  // unknown duration stays null. One NULL combat makes d's experience null even though 70 is
  // known, whereas runs with no combats at all have 0.
  struct Case {
    std::size_t row;
    const char* played;
    const char* experience;
  } cases[] = {{3, "510.0", "180"}, {2, "0.0", "0"}, {1, "null", "0"}, {0, "600.0", "null"}};
  for (const auto& c : cases) {
    EXPECT_EQ((*rows)[c.row]["played_s"].dump(), c.played) << c.row;
    EXPECT_EQ((*rows)[c.row]["experience_gained"].dump(), c.experience) << c.row;
  }
  // The pauses lower played_s only; the stored duration is passed on as recorded.
  EXPECT_EQ((*rows)[3]["duration_s"].dump(), "600.0");
  EXPECT_EQ((*rows)[3]["combat_kamas_won"], 11);

  // Without bonus_experience: 150.
  test::build_database(db_file, {"ALTER TABLE session_hunts RENAME COLUMN bonus_experience TO other"});
  // Without the bonus column the hunts add nothing, and the combats alone give 100 + 50.
  EXPECT_EQ((*parsed(session_history(call(), {})))[3]["experience_gained"], 150);
}

TEST_F(StatsReaders, HistoryFiltersAndLimits) {
  std::vector<std::string> s = {kSessions};
  // Start times are compared as text. Counting from 1000 keeps them at four digits, so text order
  // and numeric order agree and r1119 is the newest.
  for (int i = 0; i < 120; ++i) s.push_back(run("r" + std::to_string(1000 + i), std::to_string(1000 + i)));
  s.push_back("UPDATE sessions SET source_file = '' WHERE id = 'r1005'");
  s.push_back("UPDATE sessions SET status = 'aborted', type = 'x' WHERE id IN ('r1006', 'r1007')");
  build(s);
  // No limit means 100 rows, and unlimited wins over a limit given with it. An empty source_file
  // is a real filter that matches only the run storing an empty text, unlike an absent one. In the
  // last case r1006 and r1007 pass the three filters, and the limit of 1 keeps the newer.
  struct Case {
    HistoryQuery q;
    std::size_t count;
    const char* first;
  } cases[] = {
      {{}, 100, "r1119"},
      {{.limit = 0}, 0, nullptr},
      {{.limit = 500}, 120, "r1119"},
      {{.limit = 2, .unlimited = true}, 120, "r1119"},
      {{.source_file = ""}, 1, "r1005"},
      {{.status = "aborted"}, 2, "r1007"},
      {{.source_file = "a.json", .session_type = "x", .status = "aborted", .limit = 1}, 1, "r1007"},
  };
  for (const auto& c : cases) {
    auto rows = parsed(session_history(call(), c.q));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->size(), c.count);
    // The case that expects no rows has no first id, and reading row 0 there would be out of
    // range.
    if (c.first) {
      EXPECT_EQ((*rows)[0]["id"], c.first);
    }
  }
}

TEST_F(StatsReaders, AnAuthorizerDenyingEventsFailsTheHistory) {
  build({kSessions, "CREATE TABLE session_events (session_id, event_type, started_at, duration_s)", run("a", "1")});
  StatsCall c = call();
  // The hook is handed the reader's own connection, which is the only way a test can install an
  // authorizer on it.
  c.env.on_connection = [](sql::Database& db) {
    sqlite3_set_authorizer(
        db.handle(),
        [](void*, int action, const char* table, const char*, const char*, const char*) {
          // Table is null for some actions, so it is tested before being compared. Reading
          // session_events is the one thing refused; the rest of the history query stays allowed.
          return action == SQLITE_READ && table && std::string_view(table) == "session_events" ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
  };
  auto r = parsed(session_history(c, {}));
  // If the refusal were treated as a missing event table, the run would be listed with its full
  // duration as played time. The whole request must fail instead.
  ASSERT_FALSE(r) << text(r);
  EXPECT_TRUE(r.error().starts_with("❌ Erreur requête sessions: ")) << r.error();
}

// ---- Summary ----

TEST_F(StatsReaders, SummaryHarvestsByThePerRunQuantityRule) {
  // Run a lasts one hour and b has no duration. Only a has a positive quantity, on its Ortie row;
  // its Blé row has a count of 7 but a NULL quantity.
  build({kSessions,
         "CREATE TABLE session_harvests (session_id, resource_type, count, quantity)",
         run("a", "1", "3600"), run("b", "2", "0"),
         "INSERT INTO session_harvests VALUES ('a', 'Blé', 7, NULL), ('a', 'Ortie', 3, 113), ('b', 'Blé', 7, 0)"});
  auto s = session_summary(call(), std::nullopt);
  ASSERT_TRUE(s) << s.error();
  // Run a recorded quantities (NULL counts 0), run b did not (its count counts).
  EXPECT_EQ((*s)["total_harvests"], 120);
  // The durations are 3600 + 0 seconds, so 120 harvests over one hour.
  EXPECT_EQ((*s)["avg_harvests_per_hour"].dump(), "120.0");
  EXPECT_EQ((*s)["total_duration_s"].dump(), "3600.0");
  EXPECT_EQ(text(session_summary(call(std::nullopt), std::nullopt)), json::to_compact(empty_summary()));

  // A failing harvest statement is reported, not counted as 0.
  test::build_database(db_file, {"INSERT INTO session_harvests VALUES ('a', 'x', 1, 'many')"});
  // The text quantity in run a makes the harvest total unreadable. The summary then fails as a
  // whole, because a 0 in its place would look like a real figure.
  auto failed = session_summary(call(), std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("❌ Erreur total des récoltes: ")) << failed.error();
}

// ---- Blocks ----

TEST_F(StatsReaders, BlockHarvestMaps) {
  // Block 1 has clicks but no quantity, block 2 has one resource in three spellings, and block 3
  // has no status.
  build({kSessions,
         "CREATE TABLE session_harvests (session_id, resource_type, count, quantity)",
         "CREATE TABLE session_blocks (id INTEGER PRIMARY KEY, session_id, block_index, block_name, started_at, "
         "ended_at, status, ignored_count, exhausted_count)",
         "CREATE TABLE session_block_harvests (block_id, resource_type, quantity, count)", run("a", "1"),
         "INSERT INTO session_blocks VALUES (1, 'a', 0, 'B', 's', NULL, 'done', 0, 0), (2, 'a', 1, 'C', 's', NULL, "
         "'done', 0, 0), (3, 'a', 2, 'D', 's', NULL, NULL, 0, 0)",
         "INSERT INTO session_block_harvests VALUES (1, 'Frêne', 0, 3), (2, 'Blé', 4, 2), (2, 'blé', 5, 3), "
         "(2, 'BLÉ', 6, 1)"});
  // Names are lowered for ASCII letters only. "Blé" and "blé" merge, with quantities 4 + 5 = 9 and
  // clicks 2 + 3 = 5, while "BLÉ" becomes "blÉ" and keeps its own entry. A quantity of 0 is left
  // out of harvests although its 3 clicks are still listed. Block 3, whose status is NULL, does
  // not appear, and startedCoords is null because the table has no such column.
  EXPECT_EQ(text(sessions_blocks(call(), {"a"})),
            "[{\"sessionId\":\"a\",\"blockIndex\":0,\"blockName\":\"B\",\"startedAt\":\"s\",\"endedAt\":null,"
            "\"status\":\"done\",\"ignoredCount\":0,\"exhaustedCount\":0,\"harvests\":{},\"harvestClicks\":{"
            "\"frêne\":3},\"startedCoords\":null},{\"sessionId\":\"a\",\"blockIndex\":1,\"blockName\":\"C\","
            "\"startedAt\":\"s\",\"endedAt\":null,\"status\":\"done\",\"ignoredCount\":0,\"exhaustedCount\":0,"
            "\"harvests\":{\"blé\":9,\"blÉ\":6},\"harvestClicks\":{\"blé\":5,\"blÉ\":1},\"startedCoords\":null}]");
  test::build_database(db_file, {"DROP TABLE session_block_harvests"});
  // Blocks without their harvest table are an error. Empty maps would read as blocks in which
  // nothing was harvested.
  auto missing = sessions_blocks(call(), {"a"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "❌ Erreur requête block harvests: no such table: session_block_harvests");
}

TEST_F(StatsReaders, CaseDuplicateSumsPastTheRangeAreAnErrorNotAWrappedNumber) {
  build({kSessions, "CREATE TABLE session_harvests (session_id, resource_type, count, quantity)",
         "CREATE TABLE session_blocks (id INTEGER PRIMARY KEY, session_id, block_index, block_name, started_at, "
         "ended_at, status, ignored_count, exhausted_count)",
         "CREATE TABLE session_block_harvests (block_id, resource_type, quantity, count)", run("a", "1"),
         "INSERT INTO session_blocks VALUES (1, 'a', 0, 'B', 's', NULL, 'done', 0, 0)"});
  // Each case holds two spellings that merge into one key. First case: the largest 64-bit integer
  // plus 5 overflows the quantities, and both readers fail. Second: only the counts overflow,
  // which fails the blocks, since they report clicks too, but not the run's harvests, which use
  // the quantities 1 + 0. Third: the largest minus 1, plus 1, lands exactly on the limit and is
  // accepted.
  struct Case {
    const char* rows;  // (type, quantity, count) of run a's one block and of run a
    const char* blocks;
    const char* harvests;
  } cases[] = {
      {"('Blé', 9223372036854775807, 1), ('blé', 5, 1)", "error: ❌ Erreur lecture block harvests: integer overflow",
       "error: ❌ Erreur lecture session harvests: integer overflow"},
      {"('Blé', 1, 9223372036854775807), ('blé', 0, 1)", "error: ❌ Erreur lecture block harvests: integer overflow",
       "{\"blé\":1}"},
      {"('Blé', 9223372036854775806, 1), ('blé', 1, 1)", "{\"blé\":9223372036854775807}",
       "{\"blé\":9223372036854775807}"},
  };
  for (const auto& c : cases) {
    // Both tables get the same triples. session_harvests stores count before quantity, so column3
    // and column2 are swapped in the second insert. The deletes keep one case from adding to the
    // next.
    test::build_database(db_file, {"DELETE FROM session_block_harvests", "DELETE FROM session_harvests",
                                   std::string("INSERT INTO session_block_harvests SELECT 1, column1, column2, column3 "
                                               "FROM (VALUES ") + c.rows + ")",
                                   std::string("INSERT INTO session_harvests SELECT 'a', column1, column3, column2 "
                                               "FROM (VALUES ") + c.rows + ")"});
    auto blocks = sessions_blocks(call(), {"a"});
    // Only the first block's quantities are compared on success; on failure the whole error is.
    EXPECT_EQ(blocks ? json::to_compact((*blocks)[0]["harvests"]) : "error: " + blocks.error(), c.blocks) << c.rows;
    EXPECT_EQ(text(session_harvests(call(), "a")), c.harvests) << c.rows;
  }
}

// ---- Activity ----

TEST_F(StatsReaders, ActivityOutcomesAndTheFailingView) {
  // Loops are read through a view that overflows on the underlying row 2. With the single loop row
  // inserted here it works, and the test adds the second row later.
  build({kSessions, "CREATE TABLE session_loops_rows (session_id, loop_number, started_at, ended_at, harvested, exhausted, ignored)",
         "CREATE VIEW session_loops AS SELECT session_id, loop_number, started_at, ended_at, CASE WHEN rowid = 2 THEN "
         "abs(-9223372036854775808) ELSE harvested END AS harvested, exhausted, ignored FROM session_loops_rows",
         "CREATE TABLE session_time_buckets (session_id, bucket_start_ms, harvested, exhausted, ignored)",
         "CREATE TABLE session_map_pressure (session_id, map_id, coord_x, coord_y, harvested, exhausted, map_key)",
         "CREATE TABLE session_events (session_id, event_type, started_at, duration_s, map_coords, detail)",
         "CREATE TABLE session_combats (id INTEGER PRIMARY KEY, session_id, started_at, kamas_gained, "
         "experience_gained, outcome, abandoned)",
         run("a", "1"), run("b", "2"),
         "INSERT INTO session_loops_rows VALUES ('a', 1, 's', NULL, 1, 1, 1)",
         "INSERT INTO session_events VALUES ('a', 'combat', 't1', 30, NULL, NULL), ('a', 'combat', 't2', 1.5, NULL, NULL)",
         "INSERT INTO session_combats (session_id, started_at, kamas_gained, outcome, abandoned) VALUES "
         "('a', 't1', 1, 'victory', 1), ('a', 't2', 1, 'victory', 0), ('a', 't3', 1, 'fled', 0)"});
  // With one loop row in place the view does no harm, so this first answer must succeed.
  auto a = parsed(sessions_activity(call(), {"a"}));
  ASSERT_TRUE(a) << a.error();
  // The event finds its combat through the shared start time t1. That combat is stored as a
  // victory but marked abandoned, and the mark wins.
  EXPECT_EQ((*a)["events"][0]["outcome"], "surrender");
  // Stored as the integer 30 and answered as a floating-point number, like the 1.5 of the other
  // event.
  EXPECT_EQ((*a)["events"][0]["durationS"].dump(), "30.0");
  EXPECT_EQ((*a)["events"][1]["outcome"], "victory");
  // The three combats split into one won and one surrendered. The fled one counts in the total and
  // in the kamas but in neither won nor lost. The experience was never filled in, and here that
  // gives 0, not null as in the history.
  EXPECT_EQ(json::to_compact((*a)["combatTotals"]),
            "[{\"sessionId\":\"a\",\"combats\":3,\"kamasGained\":3,\"experienceGained\":0,\"won\":1,\"lost\":0,"
            "\"surrendered\":1}]");
  // The view's second row fails while stepping: an error, not a shorter list.
  test::build_database(db_file, {"INSERT INTO session_loops_rows VALUES ('b', 1, 's', NULL, 1, 1, 1)"});
  auto failed = parsed(sessions_activity(call(), {"b", "a"}));
  ASSERT_FALSE(failed);
  // The error is met after the query has begun to return rows, hence the reading prefix and not
  // the request one.
  EXPECT_EQ(failed.error(), "❌ Erreur lecture session loops: integer overflow");
}

// ---- Replay ----

std::string deflated(const std::string& text, int window_bits = 15) { return gen::deflate_bytes(text, window_bits); }

// The inflater takes unsigned bytes; converting char by char keeps compressed values above 127
// intact.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ReplayJournal, InflateBoundAndStreamKinds) {
  // Two quotes around 1,048,574 letters make exactly 1,048,576 bytes, the largest size accepted
  // once inflated.
  const std::string exact = "\"" + std::string(1'048'574, 'a') + "\"";
  // The added space leaves the JSON valid, so the second case can only fail on the size, one byte
  // over. For zlib, window bits of -15 produce raw deflate and 31 a gzip wrapper; neither is
  // accepted, only the zlib form that 15 gives.
  struct Case {
    std::string data;
    bool ok;
  } cases[] = {
      {deflated(exact), true},
      {deflated(exact + " "), false},
      {deflated("[1]", -15), false},  // raw deflate
      {deflated("[1]", 31), false},   // gzip
      {"", false},
      {deflated("[1]").substr(0, 6), false},  // truncated
  };
  for (const auto& c : cases) EXPECT_EQ(inflate_replay_journal(bytes(c.data)).has_value(), c.ok) << c.data.size();
}

}  // namespace
}  // namespace pm::stats

namespace pm::stats {
namespace {

// The read-write open adds a session_id index to the bot's summed tables where they exist;
// a table it cannot index (a view) is logged and left alone.
// The statements a reader runs, captured through the connection hook, and SQLite's plan of each.
struct Captured {
  // Filled in order of execution and never cleared, so one object gathers the statements of
  // several calls.
  std::vector<std::string> statements;
  // The hook keeps a pointer to this object, so it must stay in place and alive for as long as the
  // call is used.
  void install(StatsCall& c) {
    c.env.on_connection = [this](sql::Database& db) {
      sqlite3_trace_v2(
          db.handle(), SQLITE_TRACE_STMT,
          [](unsigned, void* self, void* stmt, void*) {
            // sqlite3_sql gives the text with its parameters still unbound. It belongs to the
            // statement, so it is copied before the statement goes away.
            static_cast<Captured*>(self)->statements.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
            return 0;
          },
          this);
    };
  }
  // The plan of the one captured statement that holds `marker`.
  std::string plan_of(const std::filesystem::path& file, std::string_view marker) const {
    std::string found;
    // Probes name the same tables as the real queries, so they are passed over: those that begin
    // with SELECT 1 and those with LIMIT 0. Among the rest the last match wins.
    for (const auto& sql : statements)
      if (sql.find(marker) != std::string::npos && !sql.starts_with("SELECT 1 ") && sql.find("LIMIT 0") == std::string::npos)
        found = sql;
    // A readable sentence, not an empty plan, so that a failing expectation prints which marker
    // was not found.
    if (found.empty()) return "no statement holds " + std::string(marker);
    auto db = sql::Database::open(file, {sql::OpenMode::ReadOnly});
    auto st = db.prepare("EXPLAIN QUERY PLAN " + found);
    // The fourth column of EXPLAIN QUERY PLAN holds the description; the ones before it are only
    // node numbers.
    std::string plan;
    while (st.step()) plan += st.get_text(3) + "\n";
    return plan;
  }
};

TEST_F(StatsReaders, TheHistoryActivityAndRouteFiguresUseTheirIndexes) {
  gen::write_database(gen::make_model("latest", 7), db_file);
  // This read-write open creates the pm_ indexes. It must come before the readers run and the
  // plans are taken, since the plan is looked up in this same file.
  ASSERT_TRUE(data::open_sessions_db_rw(db_file));
  Captured captured;
  auto c = call();
  captured.install(c);
  ASSERT_TRUE(parsed(session_history(c, {})));
  // Newest first through the index: the limit stops the scan, no sort of every run.
  const auto history = captured.plan_of(db_file, "ORDER BY started_at DESC");
  EXPECT_NE(history.find("SCAN sessions USING INDEX pm_sessions_started_at_id"), std::string::npos) << history;
  // SQLite names a temporary B-tree when it has to sort the rows itself, which would mean reading
  // every run before the limit applies.
  EXPECT_EQ(history.find("TEMP B-TREE"), std::string::npos) << history;

  // IS NOT also keeps runs whose owner is NULL, which a plain inequality would drop. Those are
  // visible to u1 too.
  const auto mine = test::first_column(db_file, "SELECT id FROM sessions WHERE user_id IS NOT 'u2' LIMIT 5");
  // With no run to ask for, the activity query would prove nothing.
  ASSERT_FALSE(mine.empty());
  ASSERT_TRUE(parsed(sessions_activity(c, mine)));
  // The marker must match the reader's SQL text to the letter, so rewording that query breaks this
  // lookup even when the index is still used.
  for (std::string table : {"session_loops", "session_time_buckets", "session_map_pressure", "session_gain_samples"}) {
    const auto plan = captured.plan_of(db_file, "FROM " + table + " WHERE session_id IN");
    EXPECT_NE(plan.find("USING INDEX pm_" + table + "_session_id"), std::string::npos) << table << "\n" << plan;
  }

  ASSERT_TRUE(entity_figures(c));
  // The per-run query stays a query of its own: each sub-select runs once per run.
  const auto figures = captured.plan_of(db_file, "GROUP BY source_file");
  // Either word shows that the inner query was not merged into the outer one. Which of the two
  // appears is the planner's choice, so both are accepted.
  EXPECT_TRUE(figures.find("CO-ROUTINE") != std::string::npos || figures.find("MATERIALIZE") != std::string::npos)
      << figures;
}

TEST_F(StatsReaders, ListOfRunsCommandsTakeAtMostOnePageOfRuns) {
  gen::write_database(gen::make_model("latest", 7), db_file);
  using Ids = std::vector<std::string>;
  // The commands answer in two forms, JSON text and values. Wrapping them as one function type
  // lets the same bounds be tried on all six.
  const std::function<Result<json::Value>(const Ids&)> commands[] = {
      [&](const Ids& ids) { return sessions_blocks(call(), ids); },
      [&](const Ids& ids) { return parsed(sessions_activity(call(), ids)); },
      [&](const Ids& ids) { return parsed(sessions_combats(call(), ids)); },
      [&](const Ids& ids) { return sessions_dungeons(call(), ids); },
      [&](const Ids& ids) { return sessions_hunts(call(), ids); },
      [&](const Ids& ids) { return dungeon_figures(call(), ids); },
  };
  Ids page = test::first_column(db_file, "SELECT id FROM sessions WHERE user_id IS NOT 'u2'");
  ASSERT_FALSE(page.empty());
  // Filled up to 1000 by repeating the first id, so the bound is on the ids passed, duplicates
  // included, and not on distinct runs.
  page.resize(kMaxRunsPerCall, page.front());
  Ids past = page;
  past.push_back(page.front());
  for (std::size_t i = 0; i < std::size(commands); ++i) {
    auto within = commands[i](page);
    EXPECT_TRUE(within) << i << ": " << within.error();
    auto refused = commands[i](past);
    ASSERT_FALSE(refused) << i;
    // The message gives the number asked for and the largest allowed. One id too many refuses the
    // call; the list is not cut short.
    EXPECT_EQ(refused.error(), "❌ Trop de sessions demandées : 1001 (au plus 1000 par appel)") << i;
  }
}

// The history page by page: a cursor continues after the last run of the page before, runs of
// one start time in id order, through runs added and deleted meanwhile; no page past the largest.
TEST_F(StatsReaders, TheHistoryAnswersPageByPage) {
  // 1,001 runs: five share each start time; one unreadable run (loop_count NULL) among them.
  build({kSessions,
         "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 1000) "
         "INSERT INTO sessions SELECT printf('r%04d', k), 'farm', 'n', 'a.json', printf('2024-01-01T%02d:%02d:00', "
         "k / 5 / 60 % 24, k / 5 % 60), NULL, 600, 'completed', CASE WHEN k = 502 THEN NULL ELSE 1 END, 2, 3, 4, 5, 0, "
         "'u1' FROM n",
         run("other", "2024-01-01T05:00:00", "600", "'u2'")});
  // Adds the index on start time and id, the two columns a page is ordered by.
  ASSERT_TRUE(data::open_sessions_db_rw(db_file));
  // On failure this reports and returns an empty array, which also ends the paging loop below
  // instead of letting it spin.
  auto page = [&](std::uint32_t limit, const std::optional<HistoryCursor>& cursor) {
    HistoryQuery q;
    q.limit = limit;
    q.cursor = cursor;
    auto rows = parsed(session_history(call(), q));
    EXPECT_TRUE(rows) << rows.error();
    return rows ? *rows : json::Value::array();
  };
  // The position is the pair of start time and id. The time alone would not do: with five runs per
  // start time, a page can end in the middle of a group.
  auto cursor_of = [](const json::Value& row) {
    return HistoryCursor{row["started_at"].get<std::string>(), row["id"].get<std::string>()};
  };
  // The largest page scans 1,000 runs and leaves the unreadable one out: a short page is not
  // the end of the list, the empty page is.
  const json::Value whole = page(1000, std::nullopt);
  // The scan covers r1000 down to r0001 and drops r0502. u2's run is newer than all of these, so
  // it would come first if the account filter let it through.
  ASSERT_EQ(whole.size(), 999u);
  EXPECT_EQ(whole[0]["id"], "r1000");
  EXPECT_EQ(whole[1]["id"], "r0999");  // r0995 to r0999 start together: id descending
  // whole[998] is r0001, so exactly one run is left after it.
  const json::Value rest = page(1000, cursor_of(whole[998]));
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]["id"], "r0000");
  // Nothing follows the oldest run, and that is an empty list, not an error.
  EXPECT_EQ(page(1, cursor_of(rest[0])).size(), 0u);

  // Pages of 7 through the same list; between two pages a newer run is added and a later one
  // deleted: no run repeats, none that stays is skipped.
  std::vector<std::string> seen;
  std::optional<HistoryCursor> cursor;
  for (int round = 0;; ++round) {
    const json::Value rows = page(7, cursor);
    // Only an empty page ends the walk. The page that contains r0502 comes back with 6 rows
    // instead of 7 and must not stop it.
    if (rows.empty()) break;
    for (const auto& r : rows) seen.push_back(r["id"].get<std::string>());
    cursor = cursor_of(rows.back());
    // By now four pages, r1000 to r0973, have been read. The new run of 2030 sorts before the
    // cursor and must stay unseen, and r0500 is deleted before the walk reaches it. An offset in
    // place of the cursor would shift here.
    if (round == 3) test::build_database(db_file, {"INSERT INTO sessions (id, type, name, started_at, status, loop_count, combat_count, "
                                     "deposit_count, harvest_count, maps_visited, error_count, user_id) VALUES ('new', "
                                     "'farm', 'n', '2030-01-01T00:00:00', 'completed', 1, 2, 3, 4, 5, 0, 'u1')",
                                     "DELETE FROM sessions WHERE id = 'r0500'"});
  }
  std::vector<std::string> expected;
  // Both lists were read before the changes, so r0500 is taken out by hand; the run called new is
  // rightly missing from them.
  for (const auto* list : {&whole, &rest})
    for (const auto& r : *list)
      if (r["id"] != "r0500") expected.push_back(r["id"].get<std::string>());
  EXPECT_EQ(seen, expected);

  // The default page is 100 newest; past the largest page, and the unlimited form that does not
  // fit in it, a clear error; the unlimited form that fits answers every run after the cursor.
  EXPECT_EQ(parsed(session_history(call(), {}))->size(), 100u);
  HistoryQuery big;
  big.limit = 1001;
  EXPECT_EQ(text(parsed(session_history(call(), big))), "error: ❌ Trop de sessions demandées : 1001 (au plus 1000 par appel)");
  HistoryQuery all;
  all.unlimited = true;
  // One run was added and one deleted, so u1 is back at 1,001 runs, one more than a call may
  // return.
  EXPECT_EQ(text(parsed(session_history(call(), all))), "error: ❌ Trop de sessions demandées : 1001 (au plus 1000 par appel)");
  // whole[9] is r0991, leaving r0990 to r0000, which are 991 runs. Without the deleted r0500 and
  // the unreadable r0502, 989 are answered.
  all.cursor = cursor_of(whole[9]);
  EXPECT_EQ(parsed(session_history(call(), all))->size(), 989u);
  all.limit = 5000;  // the unlimited form ignores the limit, as before
  EXPECT_EQ(parsed(session_history(call(), all))->size(), 989u);
}

// session_hunts is a view, so it cannot be indexed, and session_sales has no session_id. Neither
// may make the open fail.
TEST_F(StatsReaders, ReadWriteOpenIndexesTheSummedTables) {
  build({kSessions, "CREATE TABLE session_events (session_id, event_type, duration_s)",
         "CREATE TABLE session_hunts_rows (session_id)", "CREATE VIEW session_hunts AS SELECT * FROM session_hunts_rows",
         "CREATE TABLE session_sales (at)"});
  // The second round shows that opening again succeeds with the indexes already there.
  for (int round = 0; round < 2; ++round) ASSERT_TRUE(data::open_sessions_db_rw(db_file));
  EXPECT_EQ(test::first_column(db_file, "SELECT name FROM sqlite_master WHERE name LIKE 'pm_%' ORDER BY name"),
            (std::vector<std::string>{"pm_session_events_session_id", "pm_sessions_started_at_id"}));
}

}  // namespace
}  // namespace pm::stats

namespace pm::stats {
namespace {

// Dungeon 7 has two timed visits, dungeon 3 two without an end, and dungeon 9 belongs to u2's run.
TEST_F(StatsReaders, DungeonFigures) {
  build({kSessions, run("a", "1"), run("b", "2", "1", "'u2'"),
         "CREATE TABLE session_dungeons (id INTEGER PRIMARY KEY, session_id, dungeon_id, started_at, ended_at, outcome, "
         "kamas_gained, kamas_spent, experience, experience_known, fights, fights_won)",
         "INSERT INTO session_dungeons (session_id, dungeon_id, started_at, ended_at, outcome, kamas_gained, kamas_spent, "
         "experience, experience_known, fights, fights_won) VALUES "
         "('a', 7, '2024-01-01 00:00:00.000', '2024-01-01 00:01:40.400', 'completed', 1, 2, 10, 1, 3, 2), "
         "('a', 7, '2024-01-01 01:00:00.000', '2024-01-01 01:01:40.400', 'given_up', 1, 2, 10, 1, 3, 2), "
         "('a', 3, '2024-01-01 02:00:00', NULL, 'objective', 5, 0, 4, 0, 1, 1), "
         "('a', 3, '2024-01-01 03:00:00', NULL, NULL, 5, 0, 4, 1, 1, 1), "
         "('b', 9, '2024-01-01 04:00:00', NULL, NULL, 5, 0, 4, 1, 1, 1)"});
  // Dungeon 7 lasts 100.4 seconds twice: the sum of 200.8 is rounded to 201, where rounding each
  // visit first would give 200. The outcome "objective" counts as completed; "given_up" and NULL
  // do not. Visits without an end add 0 seconds. For dungeon 3 one visit has experience_known at
  // 0, so the total is null and not the misleading 8.
  EXPECT_EQ(text(dungeon_figures(call(), std::nullopt)),
            "[{\"dungeon_id\":3,\"started\":2,\"completed\":1,\"seconds\":0,\"kamas_gained\":10,\"kamas_spent\":0,"
            "\"experience\":null,\"fights\":2,\"fights_won\":2},{\"dungeon_id\":7,\"started\":2,\"completed\":1,"
            "\"seconds\":201,\"kamas_gained\":2,\"kamas_spent\":4,\"experience\":20,\"fights\":6,\"fights_won\":4}]");
  // An empty list asks for no runs and gets nothing, whereas the absent list above means all the
  // runs of the account.
  EXPECT_EQ(text(dungeon_figures(call(), std::vector<std::string>{})), "[]");
  EXPECT_EQ(text(dungeon_figures(call(std::nullopt), std::nullopt)), "[]");
  // Run b is u2's and is left out silently, so dungeon 9 does not appear among the results.
  EXPECT_EQ(dungeon_figures(call(), std::vector<std::string>{"b", "a"})->size(), 2u);
  // A group whose kamas_spent are all NULL fails the whole command.
  test::build_database(db_file, {"UPDATE session_dungeons SET kamas_spent = NULL WHERE dungeon_id = 3"});
  // The sum over only NULL values is NULL, which is not readable as a number. Dungeon 7 is still
  // fine, but a list without dungeon 3 would hide the problem.
  auto failed = dungeon_figures(call(), std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("❌ Erreur lecture chiffres des donjons: ")) << failed.error();
}

// The machine's zone for one test: local times in sessions.db are read in it.
struct ZoneForTest {
  std::optional<std::string> saved;
  explicit ZoneForTest(const char* zone) {
    // An absent TZ is remembered as null, so the destructor can tell unset from empty. The text is
    // copied because the next setenv may invalidate the pointer.
    if (const char* tz = std::getenv("TZ")) saved = tz;
    setenv("TZ", zone, 1);
    // The C library keeps its own copy of the zone rules, and tzset makes it read TZ again. The
    // zone is shared by the whole process, so it has to be put back for later tests.
    tzset();
  }
  ~ZoneForTest() {
    if (saved) setenv("TZ", saved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

TEST_F(StatsReaders, DungeonSecondsAcrossTheAutumnClockChange) {
  ZoneForTest paris("Europe/Paris");  // 2024-10-27: 03:00 CEST becomes 02:00 CET
  // This table has no experience_known column, so the figures must also work without it.
  build({kSessions, run("a", "1"),
         "CREATE TABLE session_dungeons (id INTEGER PRIMARY KEY, session_id, dungeon_id, started_at, ended_at, outcome, "
         "kamas_gained, kamas_spent, experience, fights, fights_won)"});
  // In UTC the first case runs from 23:50 to 02:10, which is 140 minutes or 8400 seconds;
  // subtracting the clock times would give only 80 minutes. The second runs from 00:50 to 01:10.
  // In spring, 01:50 to 03:10 looks like 80 minutes, but one hour never existed, so 1200 seconds
  // remain.
  struct Case {
    const char* started;
    const char* ended;
    std::int64_t seconds;  // -1: the times are ambiguous, any length that is not negative
  } cases[] = {
      {"2024-10-27T01:50:00", "2024-10-27T03:10:00", 8400},              // 2 h 20 min really passed
      {"2024-10-27T02:50:00+02:00", "2024-10-27T02:10:00+01:00", 1200},  // stored zones are used
      {"2024-10-27T02:50:00", "2024-10-27T02:10:00", -1},                // the repeated hour: never negative
      {"2024-03-31T01:50:00", "2024-03-31T03:10:00", 1200},              // spring: the lost hour
  };
  for (const auto& c : cases) {
    test::build_database(db_file, {"DELETE FROM session_dungeons",
                                   std::string("INSERT INTO session_dungeons (session_id, dungeon_id, started_at, "
                                               "ended_at, kamas_gained, kamas_spent, experience, fights, fights_won) "
                                               "VALUES ('a', 1, '") + c.started + "', '" + c.ended + "', 0, 0, 0, 0, 0)"});
    auto figures = dungeon_figures(call(), std::nullopt);
    ASSERT_TRUE(figures) << figures.error();
    const auto seconds = (*figures)[0]["seconds"].get<std::int64_t>();
    // Both times fall in the hour that occurs twice, so the text alone does not settle the length.
    // Read with the same offset, the end would lie 40 minutes before the start.
    if (c.seconds < 0) EXPECT_GE(seconds, 0) << c.started;
    else EXPECT_EQ(seconds, c.seconds) << c.started << " → " << c.ended;
  }
}

// In run a the combats already reach the largest 64-bit integer, and the hunt bonus of 1 goes past
// it.
TEST_F(StatsReaders, ARunWhoseExperienceOverflowsIsListedWithTheMark) {
  build({kSessions,
         "CREATE TABLE session_combats (id INTEGER PRIMARY KEY, session_id, started_at, kamas_gained, experience_gained, "
         "outcome, abandoned)",
         "CREATE TABLE session_hunts (id INTEGER PRIMARY KEY, session_id, bonus_experience)", run("a", "1"),
         run("b", "2"),
         "INSERT INTO session_combats (session_id, kamas_gained, experience_gained, abandoned) VALUES "
         "('a', 0, 9223372036854775807, 0), ('b', 0, 5, 0)",
         "INSERT INTO session_hunts (session_id, bonus_experience) VALUES ('a', 1), ('b', 2.5)"});
  auto rows = parsed(session_history(call(), {}));
  ASSERT_TRUE(rows) << rows.error();
  // b's experience is a REAL within the range (a value of the wrong class): left out as before.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["id"], "a");
  // Null alone would look like an unknown amount; the separate flag tells the page that the sum
  // was too large.
  EXPECT_EQ((*rows)[0]["experience_gained"], nullptr);
  EXPECT_EQ((*rows)[0]["experience_overflow"], true);
}

}  // namespace
}  // namespace pm::stats

namespace pm::stats {
namespace {

// Most of these rows are malformed on purpose, each in one way, to show that a bad price row is
// skipped without failing the list.
TEST_F(StatsReaders, MarketPricesAndBalances) {
  build({"CREATE TABLE auction_house_prices (item_id, observed_at, average_price, min_price_by_lot)",
         "CREATE TABLE kamas_balances (user_id, place, kamas, observed_at)",
         "INSERT INTO auction_house_prices VALUES (5, 't1', 10, '{\"100\":1,\"1\":2,\"10\":3,\"2\":4}'), "
         "(5, 't3', 11, ' {} '), (3, 't2', 12, '{\"1\":5}'), (3, 't4', 13, '{\"1\":12.5}'), "
         "(4, 't5', 1, '{\"1\":1e3}'), (4, 't6', 1, '{\"1\":1,}'), (4, 't7', 1, '{\"1\":1,\"1\":2}'), "
         "(4, 't8', 1, '{\"1\":null}'), (4, 't9', 1, '[1]'), (4, 7, 1, '{}')",
         "INSERT INTO kamas_balances VALUES ('u1', 'bank', 5, 't9'), (NULL, 'bag', 6, 't1'), ('u2', 'bank', 7, 't2')"});
  // Prices belong to no account, so a signed-out call gets them too, ordered by item and then by
  // time. Left out are the fraction, 1e3, the trailing comma, the null price, the array and the
  // row whose time is a number. Spaces around an empty object are accepted, and of two equal keys
  // the last one counts, hence 2 at t7. Lots are ordered as text: 1, 10, 100, 2.
  EXPECT_EQ(text(market_prices(call(std::nullopt), std::nullopt)),
            "[{\"itemId\":3,\"observedAt\":\"t2\",\"averagePrice\":12,\"minPriceByLot\":{\"1\":5}},"
            "{\"itemId\":4,\"observedAt\":\"t7\",\"averagePrice\":1,\"minPriceByLot\":{\"1\":2}},"
            "{\"itemId\":5,\"observedAt\":\"t1\",\"averagePrice\":10,\"minPriceByLot\":{\"1\":2,\"10\":3,\"100\":1,\"2\":4}},"
            "{\"itemId\":5,\"observedAt\":\"t3\",\"averagePrice\":11,\"minPriceByLot\":{}}]");
  EXPECT_EQ(market_prices(call(), std::string("t3"))->size(), 2u);  // t3 itself and t7
  // Item 5 is asked twice and answered once. For item 3 the older readable row at t2 is not used
  // in place of the latest, since an outdated price would pass for the current one.
  auto latest = *latest_market_prices(call(), {5, 3, 5});
  ASSERT_EQ(latest.size(), 1u);  // item 3's latest row (t4) holds 12.5: left out
  EXPECT_EQ(latest[0]["observedAt"], "t3");
  test::build_database(db_file, {"UPDATE auction_house_prices SET min_price_by_lot = '{\"1\":6}' WHERE observed_at = 't4'"});
  // Once t4 is readable, item 3 is back, and it comes first although item 5 was asked first.
  latest = *latest_market_prices(call(), {5, 3, 5});
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(json::to_compact(latest[0]), "{\"itemId\":3,\"observedAt\":\"t4\",\"averagePrice\":13,\"minPriceByLot\":{\"1\":6}}");
  EXPECT_EQ(text(latest_market_prices(call(), {})), "[]");
  // Unlike prices, balances are filtered by account: u1 sees its own and the one without an owner,
  // but not u2's. Signed out gives none.
  EXPECT_EQ(text(kamas_balances(call())),
            "[{\"place\":\"bank\",\"kamas\":5,\"observedAt\":\"t9\"},{\"place\":\"bag\",\"kamas\":6,\"observedAt\":\"t1\"}]");
  EXPECT_EQ(text(kamas_balances(call(std::nullopt))), "[]");
}

}  // namespace
}  // namespace pm::stats

namespace pm::stats {
namespace {

TEST_F(StatsReaders, HuntsWithClues) {
  // Each hunt of run a has a different flaw in its JSON columns: a walked text that does not
  // parse, a fractional direction with an unreadable reward, and clues that are NULL.
  build({kSessions, run("a", "1"), run("b", "2", "1", "'u2'"),
         "CREATE TABLE session_hunts (id INTEGER PRIMARY KEY, session_id, started_at, ended_at, won, step, step_count, "
         "retries, chest_item_id, chest_opened, clues, steps, walked, bonus_experience, reward)",
         "INSERT INTO session_hunts (session_id, started_at, ended_at, won, step, step_count, retries, chest_item_id, "
         "chest_opened, clues, steps, walked, bonus_experience, reward) VALUES "
         "('a', 's', NULL, 2, 1, 5, 0, NULL, 0, '[{\"x\":3}, [1, 2, 3, 4, 5, 6, true]]', '[1]', 'broken', 7, '{\"k\":1}'), "
         "('a', 't', 'e', 0, 1, 5, 0, 9, 1, '[{\"direction\":1.5}]', '[]', '[]', 0, 'nope'), "
         "('a', 'u', NULL, 0, 1, 5, 0, NULL, 0, NULL, '[]', '[]', 0, NULL), "
         "('b', 'v', NULL, 0, 1, 5, 0, NULL, 0, '[]', '[]', '[]', 0, NULL)"});
  auto hunts = sessions_hunts(call(), {"a", "b", "a"});
  ASSERT_TRUE(hunts) << hunts.error();
  ASSERT_EQ(hunts->size(), 2u);  // the NULL clues row and u2's run are left out
  // A clue can be an object or a positional array. The object with only x gets null for its other
  // fields, except direction and step, which become 0; the array is read as nameId, poiId,
  // direction, x, y, step, unknown. A won of 2 counts as true, and the walked text that is not
  // JSON becomes an empty list.
  EXPECT_EQ(json::to_compact((*hunts)[0]),
            "{\"sessionId\":\"a\",\"startedAt\":\"s\",\"endedAt\":null,\"won\":true,\"step\":1,\"stepCount\":5,"
            "\"retries\":0,\"chestItemId\":null,\"chestOpened\":false,\"clues\":[{\"nameId\":null,\"poiId\":null,"
            "\"direction\":0,\"x\":3,\"y\":null,\"step\":0},{\"nameId\":1,\"poiId\":2,\"direction\":3,\"x\":4,\"y\":5,"
            "\"step\":6,\"unknown\":true}],\"steps\":[1],\"walked\":[],\"bonusExperience\":7,\"reward\":{\"k\":1}}");
  // The fractional direction does not fit a clue, and the result is an empty clue list. The hunt
  // itself stays listed, unlike the one whose clues are NULL.
  EXPECT_EQ(json::to_compact((*hunts)[1]["clues"]), "[]");
  EXPECT_TRUE((*hunts)[1]["reward"].is_null());
  // Older layout: no steps, walked, bonus or reward columns.
  build({"CREATE TABLE old_hunts AS SELECT id, session_id, started_at, ended_at, won, step, step_count, retries, "
         "chest_item_id, chest_opened, clues FROM session_hunts",
         "DROP TABLE session_hunts", "ALTER TABLE old_hunts RENAME TO session_hunts"});
  auto old = sessions_hunts(call(), {"a"});
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(json::to_compact((*old)[0]["steps"]), "[]");
  EXPECT_EQ((*old)[0]["bonusExperience"], 0);
  EXPECT_TRUE((*old)[0]["reward"].is_null());
}

// The application's warm connections: what a call answers after the file changed is what a new
// connection would answer.
TEST_F(StatsReaders, WarmConnectionsAnswerWhatANewConnectionWould) {
  build({kSessions, run("a", "2024-05-01T10:00:00")});
  StatsCall warm = call();
  // Only this call has a pool. call() makes one without, so it opens a new connection and serves
  // as the reference.
  warm.readers = sql::ReaderPool::make();
  // Compares the full text of both answers and returns the pooled row count. The count lets
  // callers rule out two answers that agree because both are empty.
  auto same = [&] {
    const auto fresh = parsed(session_history(call(), {}));
    const auto pooled = parsed(session_history(warm, {}));
    EXPECT_EQ(text(pooled), text(fresh));
    return pooled ? pooled->size() : 0u;
  };
  EXPECT_EQ(same(), 1u);
  // The connection was handed back after the read, so the checks below really run on a reused one.
  EXPECT_EQ(warm.readers->idle_count(), 1u);
  build({run("b", "2024-05-02T10:00:00")});  // a commit of another connection
  EXPECT_EQ(same(), 2u);
  // This changes the table's layout, not just its rows, so a statement or column list remembered
  // from before would be out of date. The value 7 checked below proves that the new column is
  // seen.
  build({"ALTER TABLE sessions ADD COLUMN kamas_spent INTEGER", "UPDATE sessions SET kamas_spent = 7"});
  EXPECT_EQ(same(), 2u);
  EXPECT_EQ(parsed(session_history(warm, {}))->at(0)["kamas_spent"], 7);
  std::filesystem::remove(db_file);
  // On systems that let an open file be deleted, a held connection could still read the old runs.
  // The answer must follow the path and be empty.
  EXPECT_EQ(text(parsed(session_history(warm, {}))), "[]");
  build({kSessions, run("c", "2024-05-03T10:00:00")});
  // A new file stands at the same path. One run means the pool reads this one, not the deleted
  // file, which held two.
  EXPECT_EQ(same(), 1u);
  std::filesystem::remove(db_file);
  test::TempDir other;
  test::build_database(other / "sessions.db", {kSessions, run("d", "2024-05-04T10:00:00"), run("e", "2024-05-05T10:00:00")});
  // The replacement is built elsewhere and copied in complete, so no SQLite connection of this
  // test wrote to it at this path.
  std::filesystem::copy_file(other / "sessions.db", db_file);
  EXPECT_EQ(same(), 2u);
}

}  // namespace
}  // namespace pm::stats
