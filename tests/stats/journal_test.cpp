// The event journal: duplicates, reading rules, the account's clear and the 90-day trim.
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "core/json/write.hpp"
#include "core/time/clock.hpp"
#include "data/pending_journal.hpp"
#include "data/user_context.hpp"
#include "stats/journal.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::stats {
namespace {

// The journal as the page gets it, parsed to look inside.
Result<json::Value> entries(const StatsCall& call, const JournalQuery& query) {
  // The reader answers ready-made JSON text, so it is parsed here only for the tests. An error
  // goes through unchanged, which lets a test compare its exact wording.
  auto r = journal_entries(call, query);
  if (!r) return fail(r.error());
  return json::Value::parse(r->json);
}

// Here sessions.db exists before the first insert, so entries go straight into it. FreshJournal
// below covers the time before that.
struct Journal : testing::Test {
  test::TempDir dir;
  std::filesystem::path db_file = dir / "sessions.db";
  time::ManualClock clock;
  Journal() { test::build_database(db_file, {"CREATE TABLE sessions (id TEXT PRIMARY KEY)"}); }
  // A null user means signed out. The call borrows the fixture's clock by pointer, so it must not
  // outlive the fixture; the trim test depends on this clock for its cut-off.
  StatsCall call(std::optional<std::string> user = "u1") {
    StatsCall c{db_file, std::move(user), {}};
    c.env.clock = &clock;
    return c;
  }
  JournalEntryInput entry(std::int64_t ts, std::optional<std::string> detail = std::nullopt) {
    return {ts, "bot", "info", "Démarré", std::move(detail), std::nullopt, std::nullopt, std::nullopt};
  }
  // Counts what one account can read, not the rows in the table.
  std::size_t count(std::optional<std::string> user = "u1") { return entries(call(std::move(user)), {})->size(); }
};

TEST_F(Journal, DuplicatesAreStoredOnceAndNullEqualsEmptyText) {
  ASSERT_TRUE(insert_journal_entry(call(), entry(1000)));
  ASSERT_TRUE(insert_journal_entry(call(), entry(1000)));
  // An empty detail equals an absent one for the duplicate rule, so this third insert succeeds and
  // still leaves one row. Only a different text, as in the next insert, makes a second one.
  ASSERT_TRUE(insert_journal_entry(call(), entry(1000, "")));
  EXPECT_EQ(count(), 1u);
  ASSERT_TRUE(insert_journal_entry(call(), entry(1000, "autre")));
  EXPECT_EQ(count(), 2u);
  // Signed out: nothing seen, nothing cleared.
  EXPECT_EQ(count(std::nullopt), 0u);
  EXPECT_EQ(*clear_journal_entries(call(std::nullopt)), 0);
}

TEST_F(Journal, ReadingFiltersLimitsAndLenientColumns) {
  // Gives timestamps 0, 100, 200, 300 and 400. Odd rounds (100 and 300) belong to session "a", and
  // the last round is written for u2.
  for (int i = 0; i < 5; ++i) {
    auto e = entry(100 * i);
    e.session_id = i % 2 ? std::optional<std::string>("a") : std::nullopt;
    ASSERT_TRUE(insert_journal_entry(call(i == 4 ? std::optional<std::string>("u2") : "u1"), e));
  }
  // The columns are made BLOBs behind the journal's back. In event_code and params, which may be
  // null, a BLOB reads as null and the row stays; in message it costs the whole row.
  test::build_database(db_file, {"UPDATE journal_entries SET event_code = x'31', params = x'00' WHERE timestamp = 100",
                                 "UPDATE journal_entries SET message = x'35' WHERE timestamp = 0"});
  auto q = [](std::optional<std::vector<std::string>> ids, std::optional<std::int64_t> since,
              std::optional<std::int32_t> limit) {
    JournalQuery out;
    out.session_ids = std::move(ids);
    out.since_ms = since;
    out.limit = limit;
    return out;
  };
  using Ids = std::vector<std::string>;
  // An absent id list and an empty one both mean no session filter. The since bound is inclusive:
  // 200 keeps the entry at 200. Limit 0 gives nothing, while -1 gives everything.
  struct Case {
    JournalQuery q;
    std::vector<std::int64_t> timestamps;
  };
  // The entry at 400 is u2's; the one at 0 has a BLOB message and is left out.
  const std::vector<Case> cases = {
      {q({}, {}, {}), {300, 200, 100}},
      {q(Ids{}, {}, {}), {300, 200, 100}},
      {q(Ids{"a"}, {}, {}), {300, 100}},
      {q({}, 200, {}), {300, 200}},
      {q({}, {}, 0), {}},
      {q({}, {}, -1), {300, 200, 100}},
      {q({}, {}, 2), {300, 200}},
  };
  for (const auto& c : cases) {
    auto rows = entries(call(), c.q);
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::int64_t> got;
    // The timestamps are compared in the order received, so this also checks that the newest entry
    // comes first.
    for (const auto& r : *rows) got.push_back(r["timestamp"].get<std::int64_t>());
    EXPECT_EQ(got, c.timestamps);
  }
  // Index 2 is the entry at 100, the oldest one still readable. It was the second insert, hence id
  // 2 and session "a" in the text below.
  auto all = *entries(call(), {});
  EXPECT_EQ(json::to_compact(all[2]),
            "{\"id\":2,\"timestamp\":100,\"category\":\"bot\",\"severity\":\"info\",\"message\":\"Démarré\","
            "\"detail\":null,\"sessionId\":\"a\",\"eventCode\":null,\"params\":null}");
}

// Two boundaries in one test: the age at which the trim starts to delete, and whose rows each
// deletion may touch.
TEST_F(Journal, CleanupKeepsTheCutOffAndClearIsPerAccount) {
  const std::int64_t now = clock.unix_ms();
  // Exactly kJournalKeepMs old is still kept; the next entry, one millisecond older, is the one
  // the trim removes.
  ASSERT_TRUE(insert_journal_entry(call(), entry(now - kJournalKeepMs)));
  ASSERT_TRUE(insert_journal_entry(call("u2"), entry(now - kJournalKeepMs - 1)));
  ASSERT_TRUE(insert_journal_entry(call("u2"), entry(now)));
  // The trim works signed out and across accounts: the row it deletes is u2's. The clear that
  // follows takes only u1's remaining row, so u2 keeps the entry written at now.
  EXPECT_EQ(*cleanup_old_journal_entries(call(std::nullopt)), 1);
  EXPECT_EQ(*clear_journal_entries(call()), 1);
  EXPECT_EQ(count("u2"), 1u);

  auto db = sql::Database::open(db_file);
  // The snapshot covers schema and rows, so a read or trim that altered a table or index would
  // show up as well as a lost entry.
  const std::string before = test::schema_and_rows(db);
  ASSERT_TRUE(entries(call(), {}));
  ASSERT_TRUE(cleanup_old_journal_entries(call()));  // a second read-write open changes nothing
  EXPECT_EQ(test::schema_and_rows(db), before);
}

TEST_F(Journal, AFailureWhileSteppingIsAnError) {
  ASSERT_TRUE(insert_journal_entry(call(), entry(1)));
  ASSERT_TRUE(insert_journal_entry(call(), entry(2)));
  StatsCall c = call();
  // A view takes the table's place. Preparing the query succeeds, and the row with id 2 fails only
  // when reached, because abs() of the smallest 64-bit integer overflows in SQLite.
  test::build_database(db_file, {"ALTER TABLE journal_entries RENAME TO journal_rows",
                                 "CREATE VIEW journal_entries AS SELECT id, CASE WHEN id = 2 THEN "
                                 "abs(-9223372036854775808) ELSE timestamp END AS timestamp, category, severity, "
                                 "message, detail, session_id, event_code, params, user_id FROM journal_rows"});
  // Row 1 is readable, so a reader that took the failure for the end of the rows would answer a
  // plausible shorter list.
  auto r = entries(c, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "❌ Erreur lecture journal: integer overflow");
}

// A fresh data root: the bot has not created sessions.db yet (nor its folder).
struct FreshJournal : testing::Test {
  test::TempDir dir;
  std::filesystem::path db_file = dir / "sessions" / "sessions.db";
  // Initialised from db_file, which is itself built from dir, so the three members must stay
  // declared in this order.
  std::filesystem::path pending = data::pending_journal_path(db_file);
  // No clock is set here, unlike in Journal, so the trim uses the real time.
  StatsCall call(std::optional<std::string> user = "u1") { return {db_file, std::move(user), {}}; }
  JournalEntryInput entry(std::int64_t ts, std::string message = "Démarré") {
    return {ts, "bot", "info", std::move(message), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  }
  // Lists u1's messages newest first, which is the order the expectations below are written in.
  std::vector<std::string> messages() {
    auto r = entries(call(), {});
    EXPECT_TRUE(r) << r.error();
    std::vector<std::string> out;
    for (const auto& e : *r) out.push_back(e["message"].get<std::string>());
    return out;
  }
  void bot_creates_sessions_db() {
    test::build_database(db_file, {"CREATE TABLE sessions (id TEXT PRIMARY KEY, status TEXT, started_at TEXT)"});
  }
};

TEST_F(FreshJournal, KeptFromTheFirstMinuteWithoutCreatingSessionsDb) {
  // Nothing written yet: reads, trims and clears answer empty and create nothing.
  EXPECT_EQ(messages(), std::vector<std::string>{});
  EXPECT_EQ(*cleanup_old_journal_entries(call()), 0);
  EXPECT_EQ(*clear_journal_entries(call()), 0);
  // The pending file appears with the first insert only; reading, trimming and clearing must not
  // leave an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(pending));

  ASSERT_TRUE(insert_journal_entry(call(), entry(1000, "un")));
  ASSERT_TRUE(insert_journal_entry(call(), entry(1000, "un")));  // the duplicate rule holds here too
  ASSERT_TRUE(insert_journal_entry(call(), entry(2000, "deux")));
  // Never shows in messages(), which reads as u1, and gives the clear below exactly one row of u2
  // to remove.
  ASSERT_TRUE(insert_journal_entry(call("u2"), entry(3000, "autre compte")));
  EXPECT_FALSE(std::filesystem::exists(db_file));
  // Every call opens the file anew, as after a restart.
  EXPECT_EQ(messages(), (std::vector<std::string>{"deux", "un"}));
  EXPECT_EQ(*clear_journal_entries(call("u2")), 1);
  EXPECT_EQ(*cleanup_old_journal_entries(call()), 2);  // the system clock: 1970 is long past
  EXPECT_EQ(messages(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(db_file));
}

TEST_F(FreshJournal, EntriesReachSessionsDbOnceTheBotMadeIt) {
  // Milliseconds that fall in the year 2096, so a 90-day trim on the real clock cannot take the
  // entry.
  const std::int64_t now = 4'000'000'000'000;
  ASSERT_TRUE(insert_journal_entry(call(), entry(now, "avant le bot")));
  bot_creates_sessions_db();
  // The first read after the bot created the file moves the entries in and removes the file.
  EXPECT_EQ(messages(), std::vector<std::string>{"avant le bot"});
  EXPECT_FALSE(std::filesystem::exists(pending));
  // Read straight from the table to show that the owner moved along with the message.
  EXPECT_EQ(test::first_column(db_file, "SELECT message || '/' || user_id FROM journal_entries"),
            std::vector<std::string>{"avant le bot/u1"});
  // With sessions.db in place an insert goes directly there, and no new pending file is made.
  ASSERT_TRUE(insert_journal_entry(call(), entry(now + 1, "après")));
  EXPECT_FALSE(std::filesystem::exists(pending));
  EXPECT_EQ(messages(), (std::vector<std::string>{"après", "avant le bot"}));
}

TEST_F(FreshJournal, AMoveRepeatedAfterACrashAddsNothing) {
  ASSERT_TRUE(insert_journal_entry(call(), entry(1000, "un")));
  ASSERT_TRUE(insert_journal_entry(call(), entry(2000, "deux")));
  const auto copy = dir / "copy.db";
  // Saved before the move, this copy lets the test bring the pending file back afterwards with the
  // same two entries.
  std::filesystem::copy_file(pending, copy);
  bot_creates_sessions_db();
  // A write moves them first (the read-write open), then adds its own entry.
  ASSERT_TRUE(insert_journal_entry(call(), entry(3000, "trois")));
  EXPECT_FALSE(std::filesystem::exists(pending));
  // The process died between the commit and the removal: the pending file is still there.
  std::filesystem::copy_file(copy, pending);
  // The returned file is moved in a second time. The duplicate rule drops "un" and "deux" because
  // they are already stored, so three entries remain and the file is removed again.
  EXPECT_EQ(messages(), (std::vector<std::string>{"trois", "deux", "un"}));
  EXPECT_FALSE(std::filesystem::exists(pending));
}

// Through the application: its start-up trims the journal on a fresh data root without failing,
// and an entry written in the first minute is still there after a restart.
TEST(JournalThroughTheApplication, AFreshDataRootKeepsTheJournalAcrossARestart) {
  test::TempDir dir;
  // Only the four required fields are sent. The timestamp lies far in the future, so the trim at
  // start-up cannot remove the entry.
  const json::Value entry = {{"timestamp", 4'000'000'000'000},
                             {"category", "bot"},
                             {"severity", "info"},
                             {"message", "Premier lancement"}};
  {
    // The inner scope destroys the first application before the second is built on the same
    // folder; that is the restart.
    auto app = app::build_headless_app({dir.path()});
    // Entries belong to an account, so a user is set before the insert, and again on the second
    // application before it lists.
    app->states().try_get<data::UserContext>()->set_current_user_id("u1");
    EXPECT_TRUE(test::invoke(app, "cleanup_old_journal_entries").ok);
    const auto inserted = test::invoke(app, "insert_journal_entry", entry);
    EXPECT_TRUE(inserted.ok) << inserted.error_text();
  }
  // The entry has to survive in the pending file, because the application did not create the bot's
  // database.
  EXPECT_FALSE(std::filesystem::exists(dir / "sessions" / "sessions.db"));
  auto app = app::build_headless_app({dir.path()});
  app->states().try_get<data::UserContext>()->set_current_user_id("u1");
  const auto listed = test::invoke(app, "get_journal_entries");
  ASSERT_TRUE(listed.ok) << listed.error_text();
  EXPECT_NE(listed.json.find("Premier lancement"), std::string::npos) << listed.json;
}

}  // namespace
}  // namespace pm::stats
