// The read rules, the time stamp text and the savepoint guard the route store builds on.
#include <gtest/gtest.h>

#include "core/sqlite/sqlite.hpp"
#include "route_store/conventions.hpp"
#include "support/sqlite_fixture.hpp"

namespace pm::route_store {
namespace {

using namespace std::chrono;

TEST(UtcNowText, WritesWholeSecondsOfUtcAndNothingBefore1970) {
  struct Case {
    time::WallTime at;
    const char* text;
  };
  // The last 999 milliseconds of the leap day are cut off, not rounded up to March 1st. Single
  // digits are padded with a zero. Times before the epoch, by one second or by 400 days, are held
  // at 1970-01-01T00:00:00.
  const Case cases[] = {
      {time::WallTime{sys_days{year{2024} / 2 / 29}.time_since_epoch() + 23h + 59min + 59s + 999ms},
       "2024-02-29T23:59:59"},
      {time::WallTime{sys_days{year{2026} / 3 / 7}.time_since_epoch() + 8h + 5min + 9s}, "2026-03-07T08:05:09"},
      {time::WallTime{}, "1970-01-01T00:00:00"},
      {time::WallTime{} - 1s, "1970-01-01T00:00:00"},
      {time::WallTime{} - hours(24 * 400), "1970-01-01T00:00:00"},
  };
  for (const auto& c : cases) {
    time::ManualClock clock(c.at);
    EXPECT_EQ(utc_now_text(clock), c.text);
  }
}

TEST(ReadRules, ClauseTextsBindTheAccountOnce) {
  // The same numbered parameter appears twice in the text but is bound once. Bound to NULL, it
  // switches the account part off and leaves the reference rows.
  EXPECT_EQ(visibility_clause("c.is_default", 1, "c.user_id"),
            "(c.is_default = 1 OR (?1 IS NOT NULL AND (c.user_id = ?1 OR c.user_id IS NULL)))");
  EXPECT_EQ(owner_clause(2, "user_id"), "(?2 IS NOT NULL AND (user_id = ?2 OR user_id IS NULL))");
}

// The rule over one table of reference, own, foreign and unclaimed rows, for each account.
TEST(ReadRules, EachAccountSeesReferenceOwnAndUnclaimedRows) {
  auto db = sql::Database::memory();
  // ref_owned is a reference row that has an owner. The row two has is_default 2, which is not
  // equal to 1, so it counts as an ordinary row of A.
  db.exec("CREATE TABLE t (id TEXT, is_default INTEGER, user_id TEXT); INSERT INTO t VALUES ('ref', 1, NULL), "
          "('ref_owned', 1, 'B'), ('a', 0, 'A'), ('b', 0, 'B'), ('free', 0, NULL), ('two', 2, 'A')");
  // The order inside group_concat makes the text predictable. Over no rows it gives NULL, turned
  // into empty text here.
  const auto visible = [&](const std::string& clause, const Account& account) {
    auto st = db.prepare("SELECT group_concat(id, ',' ORDER BY id) FROM t WHERE " + clause);
    st.bind(1, account);
    st.step();
    return st.get_optional_text(0).value_or("");
  };
  const auto rule = visibility_clause("is_default", 1, "user_id");
  EXPECT_EQ(visible(rule, "A"), "a,free,ref,ref_owned,two");
  EXPECT_EQ(visible(rule, "B"), "b,free,ref,ref_owned");
  EXPECT_EQ(visible(rule, std::nullopt), "ref,ref_owned");
  const auto owners = owner_clause(1, "user_id");
  // The owner clause does not look at is_default: ref is included because nobody owns it, while
  // ref_owned belongs to B.
  EXPECT_EQ(visible(owners, "A"), "a,free,ref,two");
  EXPECT_EQ(visible(owners, std::nullopt), "");
}

TEST(Savepoint, ReleaseKeepsTheWorkAndAnUnreleasedOneUndoesOnlyItsOwn) {
  auto db = sql::Database::memory();
  db.exec("CREATE TABLE t (v INTEGER)");
  {
    sql::Transaction tx(db);
    db.exec("INSERT INTO t VALUES (1)");
    {
      sql::Savepoint kept(db, "kept");
      db.exec("INSERT INTO t VALUES (2)");
      kept.release();
    }
    {
      sql::Savepoint undone(db, "undone");
      db.exec("INSERT INTO t VALUES (3)");
    }
    // Undoing the inner savepoint must leave the outer transaction open, or the commit would have
    // nothing to commit.
    EXPECT_TRUE(db.in_transaction());
    tx.commit();
  }
  {
    sql::Savepoint alone(db, "alone");  // outside a transaction it is one of its own
    db.exec("INSERT INTO t VALUES (4)");
    EXPECT_TRUE(db.in_transaction());
  }
  // Rolling back to a savepoint does not end the transaction it opened; the guard must release it
  // as well.
  EXPECT_FALSE(db.in_transaction());
  auto st = db.prepare("SELECT group_concat(v, ',' ORDER BY v) FROM t");
  st.step();
  // 1 and 2 were committed; 3 went with its savepoint, and 4 with the one standing alone.
  EXPECT_EQ(st.get_text(0), "1,2");
}

}  // namespace
}  // namespace pm::route_store
