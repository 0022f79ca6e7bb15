// The sales-house readers on a small hand-made sessions.db: the latest listing per house and the
// lots it takes, posting times from the account's runs, sales grouped by lot, visit counts.
#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "stats/queries.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::stats {
namespace {

// Each test gets its own temporary directory and a freshly built database, so a test may rename or
// drop tables without touching the others. `dir` has to stay declared before `db_file`, whose
// initializer uses it.
struct SalesHouse : testing::Test {
  test::TempDir dir;
  std::filesystem::path db_file = dir / "sessions.db";
  // Signed in as u1 by default; std::nullopt stands for a signed-out call. The empty third member
  // leaves the environment at its defaults, and a test that needs a hook sets it on the returned
  // copy.
  StatsCall call(std::optional<std::string> user = "u1") const { return {db_file, std::move(user), {}}; }
  // Can be called again in mid-test: the statements then run against the same file and change the
  // schema the next read will meet.
  void build(const std::vector<std::string>& statements) { test::build_database(db_file, statements); }
  // The "error: " prefix keeps a failed read from ever matching an expected list such as "[]", and
  // puts the message in the comparison.
  static std::string text(const Result<json::Value>& r) { return r ? json::to_compact(*r) : "error: " + r.error(); }

  void SetUp() override {
    // Rows of u1, of nobody (NULL) and of u2 are mixed in each table, since the readers give u1
    // the first two kinds and never the third. The auction_house columns have no declared type, so
    // SQLite stores the numbers 20260201 and 20260112 as integers where text dates are expected;
    // lots 102 and 44 are left out of the results for that.
    build({"CREATE TABLE sessions (id TEXT PRIMARY KEY, user_id TEXT)",
           "INSERT INTO sessions VALUES ('s1', 'u1'), ('s2', NULL), ('s3', 'u2')",
           "CREATE TABLE session_sales (session_id TEXT, at TEXT, kind TEXT, lot_id INTEGER)",
           "INSERT INTO session_sales VALUES ('s1', '2026-01-05', 'post', 100), ('s2', '2026-01-04', 'post', 100), "
           "('s3', '2026-01-01', 'post', 100), ('s1', '2026-01-07', 'post', 42)",
           "CREATE TABLE auction_house_listings (user_id, house_id, kind, max_lots, lots_count, observed_at)",
           "INSERT INTO auction_house_listings VALUES ('u1', 12, 'res', 10, 1, '2026-01-01'), "
           "(NULL, 12, 'res', 10, 2, '2026-01-03'), ('u1', 12, 'res', 10, 3, '2026-01-02'), "
           "('u1', 7, 'eq', 5, 2, '2026-01-01'), ('u1', 9, 'eq', 5, 0, '2026-01-01'), ('u2', 3, 'eq', 5, 0, '2026-01-09'), "
           "('u1', 8, NULL, 5, 0, '2026-01-09')",
           "CREATE TABLE auction_house_lots (user_id, house_id, lot_id, item_id, quantity, price, expires_at)",
           "INSERT INTO auction_house_lots VALUES ('u1', 12, 1, 11, 1, 50, '2026-02-01'), "
           "(NULL, 12, 2, 11, 1, 60, '2026-02-03'), (NULL, 12, 3, 11, 1, 70, '2026-02-02'), "
           "('u1', 7, 100, 20, 10, 500, '2026-02-02'), ('u1', 7, 101, 21, 1, 5, '2026-02-01'), "
           "('u1', 5, 4, 11, 1, 1, '2026-02-01'), ('u1', 7, 102, 21, 1, 5, 20260201)",
           "CREATE TABLE auction_house_listing_counts (user_id, house_id, kind, max_lots, lots_count, observed_at)",
           "INSERT INTO auction_house_listing_counts VALUES ('u1', 7, 'eq', 5, 2, '2026-01-02'), "
           "(NULL, 7, 'eq', 5, 1, '2026-01-01'), ('u2', 7, 'eq', 5, 9, '2026-01-01'), ('u1', 7, 'eq', 5, 3, '2026-01-03')",
           "CREATE TABLE auction_house_sold (user_id, lot_id, item_id, quantity, price, sold_at, sold_at_known, house_id)",
           "INSERT INTO auction_house_sold VALUES ('u1', 42, 5, 1, 100, '2026-01-10', 1, 7), "
           "('u1', 42, 5, 1, 100, '2026-01-09', 1, 7), ('u1', NULL, 6, 2, 30, '2026-01-08', 0, NULL), "
           "(NULL, NULL, 6, 2, 30, '2026-01-08', 1, 7), ('u1', 43, 5, 1, 100, '2026-01-11', NULL, 7), "
           "('u1', 44, 5, 1, 100, 20260112, 1, 7), ('u2', 45, 5, 1, 100, '2026-01-12', 1, 7)"});
  }
};

// Lot 100 was posted on 01-05 by u1's run, on 01-04 by the unowned one and on 01-01 by u2's. The
// earliest date u1 may see is 01-04, which becomes listedAt. House 9 shows that a listing without
// lots still appears, with an empty array.
TEST_F(SalesHouse, LatestListingPerHouseWithTheLotsOfItsOwner) {
  // House 12 keeps its newest state (no owner): only the unowned lots join it, by expiry. House 5
  // has no listing, house 3 is another account's, house 8's only row is unreadable.
  EXPECT_EQ(text(auction_house_listings(call())),
            R"([{"houseId":7,"kind":"eq","maxLots":5,"lotsCount":2,"observedAt":"2026-01-01","lots":[)"
            R"({"lotId":101,"itemId":21,"quantity":1,"price":5,"expiresAt":"2026-02-01","listedAt":null},)"
            R"({"lotId":100,"itemId":20,"quantity":10,"price":500,"expiresAt":"2026-02-02","listedAt":"2026-01-04"}]},)"
            R"({"houseId":9,"kind":"eq","maxLots":5,"lotsCount":0,"observedAt":"2026-01-01","lots":[]},)"
            R"({"houseId":12,"kind":"res","maxLots":10,"lotsCount":2,"observedAt":"2026-01-03","lots":[)"
            R"({"lotId":3,"itemId":11,"quantity":1,"price":70,"expiresAt":"2026-02-02","listedAt":null},)"
            R"({"lotId":2,"itemId":11,"quantity":1,"price":60,"expiresAt":"2026-02-03","listedAt":null}]}])");
  // Signed out means nothing at all, even though house 12 has an unowned listing and unowned lots.
  EXPECT_EQ(text(auction_house_listings(call(std::nullopt))), "[]");
  // Without session_sales no posting time; without the lot table no listing at all.
  build({"ALTER TABLE session_sales RENAME TO old_sales"});
  // In the first result this date occurs only as the posting time of lot 100, so its absence shows
  // that listedAt is gone.
  EXPECT_EQ(text(auction_house_listings(call())).find("2026-01-04"), std::string::npos);
  build({"ALTER TABLE auction_house_lots RENAME TO old_lots"});
  EXPECT_EQ(text(auction_house_listings(call())), "[]");
}

// Rows that share a lot id are one sale, dated by the earliest: lot 42 was recorded on 01-10 and
// 01-09 and comes out once with 01-09. Rows without a lot id can't be matched, so they stay
// separate under their rowid, even rows 3 and 4 with the same item, price and date. Lot 43 has a
// NULL known flag and is skipped.
TEST_F(SalesHouse, SalesGroupedByLotAfterSince) {
  const std::string lot42 =
      R"({"saleKey":"lot:42","lotId":42,"itemId":5,"quantity":1,"price":100,"soldAt":"2026-01-09","soldAtKnown":true,"houseId":7,"listedAt":"2026-01-07"})";
  const std::string row3 =
      R"({"saleKey":"row:3","lotId":null,"itemId":6,"quantity":2,"price":30,"soldAt":"2026-01-08","soldAtKnown":false,"houseId":null,"listedAt":null})";
  const std::string row4 =
      R"({"saleKey":"row:4","lotId":null,"itemId":6,"quantity":2,"price":30,"soldAt":"2026-01-08","soldAtKnown":true,"houseId":7,"listedAt":null})";
  EXPECT_EQ(text(lot_sales(call(), std::nullopt)), "[" + row3 + "," + row4 + "," + lot42 + "]");
  EXPECT_EQ(text(lot_sales(call(), std::string("2026-01-08"))), "[" + lot42 + "]");  // strictly after
  // The bound applies to the group's earliest date. Lot 42 also has a row from 01-10, but
  // filtering single rows before grouping would report the same sale a second time with a later
  // date.
  EXPECT_EQ(text(lot_sales(call(), std::string("2026-01-09"))), "[]");
  EXPECT_EQ(text(lot_sales(call(std::nullopt), std::nullopt)), "[]");
  // An older table without sold_at_known and house_id: known, no house.
  build({"CREATE TABLE sold2 AS SELECT user_id, lot_id, item_id, quantity, price, sold_at FROM auction_house_sold",
         "DROP TABLE auction_house_sold", "ALTER TABLE sold2 RENAME TO auction_house_sold"});
  // Lot 44 still stays out, because its integer sold_at was copied along with the rest.
  auto older = lot_sales(call(), std::string("2026-01-08"));
  // Stops here on failure, since the lines below dereference the result.
  ASSERT_TRUE(older) << older.error();
  ASSERT_EQ(older->size(), 2u);  // lot 42 and lot 43 (no known flag to make it unreadable)
  // Sales come in time order, so index 0 is lot 42 from 01-09, ahead of lot 43 from 01-11.
  EXPECT_EQ((*older)[0]["soldAtKnown"], true);
  EXPECT_EQ((*older)[0]["houseId"], nullptr);
}

// The rows were inserted as 01-02, 01-01, 01-03, so the order comes from the reader and not from
// the table. The unowned visit of 01-01 is included, while u2's count of 9 for the same house is
// not.
TEST_F(SalesHouse, VisitCountsInTimeOrder) {
  EXPECT_EQ(text(listing_counts(call())),
            R"([{"houseId":7,"kind":"eq","maxLots":5,"lotsCount":1,"observedAt":"2026-01-01"},)"
            R"({"houseId":7,"kind":"eq","maxLots":5,"lotsCount":2,"observedAt":"2026-01-02"},)"
            R"({"houseId":7,"kind":"eq","maxLots":5,"lotsCount":3,"observedAt":"2026-01-03"}])");
  EXPECT_EQ(text(listing_counts(call(std::nullopt))), "[]");
}

// In SQLite, abs() of the smallest 64-bit integer has no result and fails when the row is
// evaluated, not when the statement is prepared. Each view does this for one row only, so a reader
// that took a failed step for the end of the rows would return a plausible but incomplete list.
TEST_F(SalesHouse, FailuresAreErrorsNotShorterLists) {
  // A row that overflows while stepping, in each of the three commands' tables.
  build({"ALTER TABLE auction_house_listing_counts RENAME TO counts_rows",
         "CREATE VIEW auction_house_listing_counts AS SELECT user_id, house_id, kind, max_lots, CASE WHEN lots_count = 3 "
         "THEN abs(-9223372036854775808) ELSE lots_count END AS lots_count, observed_at FROM counts_rows",
         "ALTER TABLE auction_house_lots RENAME TO lots_rows",
         "CREATE VIEW auction_house_lots AS SELECT user_id, house_id, lot_id, item_id, quantity, CASE WHEN lot_id = 3 "
         "THEN abs(-9223372036854775808) ELSE price END AS price, expires_at FROM lots_rows",
});
  EXPECT_EQ(text(listing_counts(call())), "error: ❌ Erreur lecture comptes des visites: integer overflow");
  EXPECT_EQ(text(auction_house_listings(call())), "error: ❌ Erreur lecture lots en vente: integer overflow");
  // The sales statement reads rowids, which no view has: its step is interrupted instead.
  StatsCall interrupted = call();
  // The hook receives the reader's own connection, which is where the progress handler must be
  // installed. With a period of 1 SQLite calls it about once per virtual machine instruction, so
  // even a query over seven rows gets interrupted.
  interrupted.env.on_connection = [](sql::Database& db) {
    // Only once the sales statement runs (schema reads and probes go through).
    sqlite3_progress_handler(
        db.handle(), 1,
        [](void* handle) {
          // Walks the connection's prepared statements. Being prepared isn't enough to match:
          // sqlite3_stmt_busy requires that the statement has been stepped and hasn't finished.
          // The text prefix must stay in step with the beginning of the sales query.
          for (sqlite3_stmt* st = sqlite3_next_stmt(static_cast<sqlite3*>(handle), nullptr); st;
               st = sqlite3_next_stmt(static_cast<sqlite3*>(handle), st))
            if (const char* text = sqlite3_sql(st);
                sqlite3_stmt_busy(st) && text && std::string_view(text).starts_with("SELECT s.lot_id"))
              return 1;
          // Zero lets the running statement go on; a nonzero value makes it fail with
          // SQLITE_INTERRUPT.
          return 0;
        },
        db.handle());
  };
  EXPECT_EQ(text(lot_sales(interrupted, std::nullopt)), "error: ❌ Erreur lecture lots vendus: interrupted");
  // sessions without its owner column: runs are unowned in the posting-time join.
  build({"DROP VIEW auction_house_lots", "ALTER TABLE lots_rows RENAME TO auction_house_lots",
         "CREATE TABLE s2 AS SELECT id FROM sessions", "DROP TABLE sessions", "ALTER TABLE s2 RENAME TO sessions"});
  auto listings = auction_house_listings(call());
  ASSERT_TRUE(listings) << listings.error();
  // Index 0 is house 7 and index 1 is lot 100, as lot 101 expires a day earlier. With no owner
  // column u2's posting can't be told apart, so the earliest date moves from 01-04 to 01-01.
  EXPECT_EQ((*listings)[0]["lots"][1]["listedAt"], "2026-01-01");  // s3 counts now
}

}  // namespace
}  // namespace pm::stats
