// sessions.db: the two openers, the schema steps on every old layout, and closing runs.
#include "data/sessions_db.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/log/log.hpp"
#include "data/migrations.hpp"
#include "support/fixtures/old_layouts.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::data {
namespace {

namespace stdfs = std::filesystem;
namespace fx = test::fixtures;
using std::chrono::milliseconds;

// Sleeps nowhere: records each wait and runs a test's action in its place.
class RecordingClock final : public time::Clock {
 public:
  time::SteadyTime now() const override { return {}; }
  time::WallTime wall_now() const override { return {}; }
  void sleep_for(std::chrono::nanoseconds d) override {
    sleeps.push_back(std::chrono::duration_cast<milliseconds>(d));
    if (on_sleep) on_sleep();
  }
  std::vector<milliseconds> sleeps;
  std::function<void()> on_sleep;
};

// Short busy timeouts so that a held lock fails fast; the retry delay keeps its default.
SessionsDbEnv fast_env(time::Clock* clock = nullptr) {
  SessionsDbEnv env;
  env.timings.connection_busy_timeout = milliseconds(20);
  env.timings.sessions_busy_timeout = milliseconds(20);
  env.clock = clock;
  return env;
}

std::string dump(const stdfs::path& db) {
  auto c = sql::Database::open(db, {sql::OpenMode::ReadOnly});
  return test::schema_and_rows(c);
}

std::vector<std::string> rows(const stdfs::path& db, const std::string& sql) { return test::first_column(db, sql); }

std::string journal_mode(const stdfs::path& db) { return rows(db, "PRAGMA journal_mode").at(0); }

TEST(SessionsDbOpen, NeverCreatesTheFile) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  EXPECT_EQ(open_sessions_db_readonly(path).error(), "sessions.db not found");
  EXPECT_EQ(open_sessions_db_rw(path).error(), "sessions.db not found");
  EXPECT_EQ(*close_running_sessions(path, SelectAllExcept{}, BotEndCause::AppClosed, std::nullopt), 0);
  EXPECT_EQ(*tag_aborted_sessions(path, SelectAllExcept{}, BotEndCause::AppClosed), 0);
  EXPECT_EQ(clear_session_end_cause(path, "s", false).error(), "sessions.db not found");
  EXPECT_EQ(write_session_last_active_at(path, "s", "2024-01-01T00:00:00.000").error(), "sessions.db not found");
  EXPECT_FALSE(claim_unowned_sessions(path, "u1"));
  EXPECT_FALSE(stdfs::exists(path));
}

TEST(SessionsDbOpen, OnlyTheReadWriteOpenSwitchesToWal) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  fx::sessions_without_app_tables(path);
  ASSERT_TRUE(open_sessions_db_readonly(path));
  EXPECT_EQ(journal_mode(path), "delete");
  EXPECT_FALSE(sql::Database::open(path, {sql::OpenMode::ReadOnly}).table_exists("journal_entries"));
  ASSERT_TRUE(open_sessions_db_rw(path));
  EXPECT_EQ(journal_mode(path), "wal");
}

struct SessionsLayout {
  std::string name;
  std::function<void(const stdfs::path&)> build;
  std::function<void(const stdfs::path&)> check;
};

class SessionsOldLayouts : public testing::TestWithParam<SessionsLayout> {};

TEST_P(SessionsOldLayouts, ReachTheCurrentLayoutAndASecondOpenChangesNothing) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  GetParam().build(path);
  {
    auto db = open_sessions_db_rw(path);
    ASSERT_TRUE(db) << db.error();
    for (auto [table, col] : {std::pair{"journal_entries", "user_id"}, {"journal_entries", "event_code"},
                              {"journal_entries", "params"}, {"sessions", "end_cause"}, {"session_combat_loot", "combat_id"},
                              {"session_harvests", "count"}, {"session_combat_replays", "data"},
                              {"session_combat_monsters", "killed"}})
      EXPECT_TRUE(*probe_table_has_column(*db, table, col)) << table << "." << col;
  }
  GetParam().check(path);
  const auto first = dump(path);
  log::Capture logs;
  ASSERT_TRUE(open_sessions_db_rw(path));
  EXPECT_EQ(dump(path), first);
  EXPECT_TRUE(logs.records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SessionsOldLayouts,
    testing::Values(
        SessionsLayout{"without_app_tables", [](const stdfs::path& p) { fx::sessions_without_app_tables(p); },
                       [](const stdfs::path&) {}},
        SessionsLayout{"old_loot", fx::sessions_with_old_loot,
                       [](const stdfs::path& p) {
                         EXPECT_EQ(rows(p, "SELECT item_id FROM session_combat_loot_v10_session ORDER BY item_id"),
                                   (std::vector<std::string>{"10", "11"}));
                         EXPECT_TRUE(rows(p, "SELECT * FROM session_combat_loot").empty());
                       }},
        SessionsLayout{"journal_without_user_id", fx::sessions_journal_without_user_id,
                       [](const stdfs::path& p) {
                         // Split by account: the old journal is emptied.
                         EXPECT_EQ(rows(p, "SELECT count(*) FROM journal_entries"), (std::vector<std::string>{"0"}));
                       }},
        SessionsLayout{"duplicate_journal_rows", fx::sessions_with_duplicate_journal_rows,
                       [](const stdfs::path& p) {
                         EXPECT_EQ(rows(p, "SELECT id FROM journal_entries ORDER BY id"),
                                   (std::vector<std::string>{"1", "3"}));
                         EXPECT_TRUE(rows(p, "SELECT name FROM sqlite_master WHERE name = 'idx_journal_unique_event'")
                                         .empty());
                         auto db = sql::Database::open(p);
                         EXPECT_THROW(db.exec("INSERT INTO journal_entries (timestamp, category, severity, message, "
                                              "user_id) VALUES (5, 'bot', 'info', 'same', 'u1')"),
                                      sql::Error);
                       }}),
    [](const auto& info) { return info.param.name; });

TEST(SessionsDbOpen, OldLootIsSetAsideWithOneInfoLine) {
  test::TempDir dir;
  fx::sessions_with_old_loot(dir / "sessions.db");
  log::Capture logs;
  ASSERT_TRUE(open_sessions_db_rw(dir / "sessions.db"));
  EXPECT_EQ(logs.messages(log::Level::Info),
            (std::vector<std::string>{"🔄 sessions.db : ancien butin par session mis de côté (session_combat_loot → "
                                      "session_combat_loot_v10_session)"}));
}

TEST(SessionsDbOpen, ConfigCategoryBecomesLibraryOnlyWhenEventCodeIsAdded) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  // A journal that already has user_id (so it is not emptied) but no event_code.
  fx::sessions_without_app_tables(path);
  {
    auto db = sql::Database::open(path);
    db.exec(fx::kOldJournal[0]);
    db.exec("ALTER TABLE journal_entries ADD COLUMN user_id TEXT");
    db.exec(fx::kOldJournal[1]);
  }
  ASSERT_TRUE(open_sessions_db_rw(path));
  EXPECT_EQ(rows(path, "SELECT category FROM journal_entries ORDER BY id"),
            (std::vector<std::string>{"library", "bot"}));
  sql::Database::open(path).exec("INSERT INTO journal_entries (timestamp, category, severity, message) VALUES (9, "
                                 "'config', 'info', 'later')");
  ASSERT_TRUE(open_sessions_db_rw(path));
  EXPECT_EQ(rows(path, "SELECT category FROM journal_entries ORDER BY id"),
            (std::vector<std::string>{"library", "bot", "config"}));
}

// ---- Closing runs left open ----

const std::vector<std::string> kRuns{
    fx::session_row("r1", "running", "2024-05-01T10:00:00.000", "2024-05-01T10:30:00.000"),
    fx::session_row("r2", "running", "2024-05-02T10:00:00.000"),
    fx::session_row("done", "completed", "2024-05-01T09:00:00.000"),
    fx::session_row("old", "aborted", "2024-04-01T09:00:00.000"),
    "UPDATE sessions SET user_id = NULL",
};

void build_runs(const stdfs::path& path) {
  fx::sessions_without_app_tables(path, {"ALTER TABLE sessions ADD COLUMN user_id TEXT"});
  test::build_database(path, kRuns);
}

struct SelectorCase {
  std::string name;
  SessionSelector selector;
  std::vector<std::string> setup;
  std::int64_t closed;
  std::vector<std::string> statuses;  // id:status ordered by id
};

class CloseSelectors : public testing::TestWithParam<SelectorCase> {};

TEST_P(CloseSelectors, CloseOnlyTheMatchingRunningRows) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  build_runs(path);
  test::build_database(path, GetParam().setup);
  auto n = close_running_sessions(path, GetParam().selector, BotEndCause::AppStoppedUnexpectedly, std::nullopt);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, GetParam().closed);
  EXPECT_EQ(rows(path, "SELECT id || ':' || status FROM sessions ORDER BY id"), GetParam().statuses);
  EXPECT_EQ(*close_running_sessions(path, GetParam().selector, BotEndCause::AppClosed, std::nullopt), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, CloseSelectors,
    testing::Values(
        SelectorCase{"id", SelectId{"r1"}, {}, 1, {"done:completed", "old:aborted", "r1:aborted", "r2:running"}},
        SelectorCase{"all", SelectAllExcept{}, {}, 2, {"done:completed", "old:aborted", "r1:aborted", "r2:aborted"}},
        SelectorCase{"all_but_one", SelectAllExcept{"r2"}, {}, 1,
                     {"done:completed", "old:aborted", "r1:aborted", "r2:running"}},
        SelectorCase{"since_any_owner", SelectSince{"2024-05-02T00:00:00.000", std::nullopt}, {}, 1,
                     {"done:completed", "old:aborted", "r1:running", "r2:aborted"}},
        SelectorCase{"since_other_account",
                     SelectSince{"2024-05-01T00:00:00.000", "A"},
                     {"UPDATE sessions SET user_id = 'B' WHERE id = 'r1'"},
                     1,
                     {"done:completed", "old:aborted", "r1:running", "r2:aborted"}}),
    [](const auto& info) { return info.param.name; });

struct EndCase {
  std::string name;
  std::optional<std::string> ended_at;
  std::string last_active;  // of r1
  std::string expected_end;
};

class CloseEndTime : public testing::TestWithParam<EndCase> {};

TEST_P(CloseEndTime, PicksTheEndAndNeverEndsBeforeTheStart) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  build_runs(path);
  test::build_database(path, {"UPDATE sessions SET last_active_at = " + GetParam().last_active + " WHERE id = 'r1'"});
  ASSERT_TRUE(close_running_sessions(path, SelectId{"r1"}, BotEndCause::BotCrashed, GetParam().ended_at));
  EXPECT_EQ(rows(path, "SELECT ended_at FROM sessions WHERE id = 'r1'").at(0), GetParam().expected_end);
  EXPECT_EQ(rows(path, "SELECT end_cause FROM sessions WHERE id = 'r1'").at(0), "bot_crashed");
  const double duration = std::stod(rows(path, "SELECT duration_s FROM sessions WHERE id = 'r1'").at(0));
  EXPECT_GE(duration, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CloseEndTime,
    testing::Values(EndCase{"given_after_last_active", "2024-05-01T11:00:00.000", "'2024-05-01T10:30:00.000'",
                            "2024-05-01T11:00:00.000"},
                    EndCase{"given_before_last_active", "2024-05-01T10:10:00.000", "'2024-05-01T10:30:00.000'",
                            "2024-05-01T10:30:00.000"},
                    EndCase{"none_uses_last_active", std::nullopt, "'2024-05-01T10:30:00.000'",
                            "2024-05-01T10:30:00.000"},
                    EndCase{"before_the_start", "2024-04-30T00:00:00.000", "NULL", "2024-05-01T10:00:00.000"},
                    // Left open with no sign of life: its last known time, never the current time.
                    EndCase{"none_uses_the_recorded_duration", std::nullopt, "NULL, duration_s = 5400.5",
                            "2024-05-01T11:30:00.500"},
                    EndCase{"none_without_duration_is_the_start", std::nullopt, "'not a time', duration_s = 'x'",
                            "2024-05-01T10:00:00.000"}),
    [](const auto& info) { return info.param.name; });

TEST(CloseRunningSessions, DurationIsTheDifferenceInSeconds) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  build_runs(path);
  ASSERT_TRUE(close_running_sessions(path, SelectId{"r2"}, BotEndCause::AppClosed, "2024-05-02T10:01:30.500"));
  EXPECT_NEAR(std::stod(rows(path, "SELECT duration_s FROM sessions WHERE id = 'r2'").at(0)), 90.5, 1e-3);
}

TEST(CloseRunningSessions, ALockedDatabaseIsRetriedOnceAfterTheDelay) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  build_runs(path);
  ASSERT_TRUE(open_sessions_db_rw(path));  // WAL, application tables in place
  auto holder = std::make_unique<sql::Database>(sql::Database::open(path));
  holder->exec("BEGIN IMMEDIATE");

  RecordingClock clock;
  auto failed = close_running_sessions(path, SelectAllExcept{}, BotEndCause::AppClosed, std::nullopt, fast_env(&clock));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("database is locked"), std::string::npos) << failed.error();
  EXPECT_EQ(clock.sleeps, (std::vector<milliseconds>{milliseconds(500)}));

  // The lock goes away during the wait: the second attempt's count is the answer.
  clock.sleeps.clear();
  clock.on_sleep = [&] { holder.reset(); };
  auto closed = close_running_sessions(path, SelectAllExcept{}, BotEndCause::AppClosed, std::nullopt, fast_env(&clock));
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(*closed, 2);
  EXPECT_EQ(clock.sleeps.size(), 1u);
}

TEST(CloseRunningSessions, OtherErrorsAreNotRetried) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  test::build_database(path, {"CREATE TABLE sessions (id TEXT, status TEXT)"});  // no started_at
  RecordingClock clock;
  auto r = close_running_sessions(path, SelectAllExcept{}, BotEndCause::AppClosed, std::nullopt, fast_env(&clock));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("❌ Erreur clôture des sessions: ")) << r.error();
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST(TagAndClear, FollowTheirRules) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  build_runs(path);
  test::build_database(path, {fx::session_row("old2", "aborted", "2024-04-02T09:00:00.000")});
  EXPECT_EQ(*tag_aborted_sessions(path, SelectAllExcept{}, BotEndCause::BotError), 0);
  EXPECT_EQ(*tag_aborted_sessions(path, SelectId{"old"}, BotEndCause::BotError), 1);
  EXPECT_EQ(*tag_aborted_sessions(path, SelectSince{"2024-01-01T00:00:00.000", std::nullopt}, BotEndCause::AppClosed), 1);
  EXPECT_EQ(rows(path, "SELECT id || ':' || end_cause FROM sessions WHERE end_cause IS NOT NULL ORDER BY id"),
            (std::vector<std::string>{"old:bot_error", "old2:app_closed"}));
  EXPECT_EQ(*clear_session_end_cause(path, "old", true), 0);
  EXPECT_EQ(*clear_session_end_cause(path, "old", false), 1);
}

TEST(LastActiveAt, OnlyMovesForwardOnARunningSession) {
  test::TempDir dir;
  const auto path = dir / "sessions.db";
  build_runs(path);
  EXPECT_EQ(*write_session_last_active_at(path, "r1", "2024-05-01T10:20:00.000"), 0);  // earlier
  EXPECT_EQ(*write_session_last_active_at(path, "r1", "2024-05-01T10:40:00.000"), 1);
  EXPECT_EQ(*write_session_last_active_at(path, "done", "2024-05-09T10:40:00.000"), 0);  // not running
  EXPECT_EQ(rows(path, "SELECT last_active_at FROM sessions WHERE id = 'r1'").at(0), "2024-05-01T10:40:00.000");
}

TEST(SelectorFilter, SinceKeepsItsExactText) {
  auto f = session_selector_filter(SelectSince{"t", std::nullopt});
  EXPECT_EQ(f.fragment,
            "julianday(started_at) >= julianday(:after)\n             AND (user_id = :user OR user_id IS NULL OR :user "
            "IS NULL)");
}

}  // namespace
}  // namespace pm::data
