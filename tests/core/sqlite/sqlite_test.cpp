/*
 * Tests the SQLite wrapper against the real library: open modes, typed column reads, transaction
 * guards and schema probes. Tests about open modes or competing writers use a file in a temporary
 * directory, the others an in-memory database. Values travel through prepare, bind, step and a
 * typed getter, and a statement has to be reset before it is bound or run from the start again.
 * Failures arrive as Error, or as ColumnError when a stored value does not fit the getter.
 */
#include "core/sqlite/sqlite.hpp"

#include <gtest/gtest.h>

#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::sql {
namespace {

TEST(Sqlite, LinksTheBundledLibraryWithOurOptions) {
  EXPECT_EQ(library_version(), "3.53.2");
  auto db = Database::memory();
  auto fk = db.prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(fk.step());
  // SQLite leaves foreign keys off unless told otherwise, so 1 shows that the setting is applied.
  EXPECT_EQ(fk.get_int64(0), 1);
  // Aggregate ORDER BY inside group_concat needs SQLite 3.44 or later.
  db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('b'), ('a'), ('c');");
  auto st = db.prepare("SELECT group_concat(v, ',' ORDER BY v) FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_text(0), "a,b,c");
  // 1 means the library was compiled in serialized mode, where threads may share a connection.
  EXPECT_EQ(sqlite3_threadsafe(), 1);
}

TEST(Sqlite, OpenModesDoNotCreateUnlessAsked) {
  test::TempDir dir;
  EXPECT_THROW(Database::open(dir / "absent.db", {OpenMode::ReadWrite}), Error);
  EXPECT_THROW(Database::open(dir / "absent.db", {OpenMode::ReadOnly}), Error);
  // The failed opens must not leave an empty file behind either.
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.db"));
  { test::build_database(dir / "x.db", {"CREATE TABLE a(x)"}); }
  auto ro = Database::open(dir / "x.db", {OpenMode::ReadOnly});
  EXPECT_THROW(ro.exec("INSERT INTO a VALUES (1)"), Error);
  // The name works only when parsed as a URI; taken literally it would name a file that does not
  // exist.
  auto uri = Database::open("file:" + (dir / "x.db").string() + "?mode=ro", {OpenMode::ReadOnly, std::chrono::milliseconds(0), true});
  EXPECT_TRUE(uri.table_exists("a"));
}

TEST(Sqlite, StrictColumnReadersTellStorageClassesApart) {
  auto db = Database::memory();
  // The column has no declared type, so SQLite converts nothing and each value keeps the storage
  // class it was bound with.
  db.exec("CREATE TABLE t(v)");
  auto ins = db.prepare("INSERT INTO t VALUES (?1)");
  // SQLite refuses new bindings on a statement that has been stepped and not reset, hence the
  // reset after each run.
  ins.bind(1, nullptr).run(); ins.reset();
  ins.bind(1, std::int64_t{42}).run(); ins.reset();
  ins.bind(1, 1.5).run(); ins.reset();
  ins.bind(1, "text").run(); ins.reset();
  ins.bind(1, Blob{0x00, 0xff}).run(); ins.reset();
  // SQLite stores these bytes as text without checking them, so invalid UTF-8 is noticed only when
  // it is read.
  ins.bind(1, std::string_view("\xff\xfe")).run(); ins.reset();

  // Ordering by rowid returns the rows as inserted, so row can index expected and select the case
  // below.
  auto st = db.prepare("SELECT v FROM t ORDER BY rowid");
  const ColumnType expected[] = {ColumnType::Null, ColumnType::Integer, ColumnType::Real,
                                 ColumnType::Text, ColumnType::Blob, ColumnType::Text};
  int row = 0;
  while (st.step()) {
    EXPECT_EQ(st.column_type(0), expected[row]) << row;
    switch (row) {
      case 0:
        // For NULL the strict getter throws, while the optional getters return nullopt.
        EXPECT_THROW(st.get_int64(0), ColumnError);
        EXPECT_EQ(st.get_optional_int64(0), std::nullopt);
        EXPECT_EQ(st.get_optional_text(0), std::nullopt);
        break;
      case 1:
        EXPECT_EQ(st.get_int64(0), 42);
        // An integer may be read as a double, but a real is not cut down to an integer, as the
        // next case shows.
        EXPECT_DOUBLE_EQ(st.get_double(0), 42.0);
        EXPECT_THROW(st.get_text(0), ColumnError);
        break;
      case 2:
        EXPECT_THROW(st.get_int64(0), ColumnError);
        EXPECT_DOUBLE_EQ(st.get_double(0), 1.5);
        break;
      case 3:
        EXPECT_EQ(st.get_text(0), "text");
        EXPECT_THROW(st.get_int64(0), ColumnError);
        break;
      case 4:
        EXPECT_EQ(st.get_blob(0), (Blob{0x00, 0xff}));
        EXPECT_THROW(st.get_text(0), ColumnError);
        break;
      case 5:
        try {
          (void)st.get_text(0);
          ADD_FAILURE() << "invalid UTF-8 accepted";
        } catch (const ColumnError& e) {
          EXPECT_STREQ(e.what(), "Invalid UTF-8 text at index: 0, name: v");
        }
        break;
    }
    ++row;
  }
  // Guards the loop itself: with fewer rows, the checks for the missing ones would be skipped
  // silently.
  EXPECT_EQ(row, 6);
  st.reset();
  // Two steps after the reset lead to the second row, the integer 42.
  ASSERT_TRUE(st.step());
  ASSERT_TRUE(st.step());
  try {
    (void)st.get_text(0);
  } catch (const ColumnError& e) {
    EXPECT_STREQ(e.what(), "Invalid column type Integer at index: 0, name: v");
  }
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  auto db = Database::memory();
  db.exec("CREATE TABLE t(v INTEGER NOT NULL)");
  {
    // The guard goes out of scope without commit(), so the 1 is rolled back.
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (1)");
  }
  try {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (2)");
    db.exec("INSERT INTO t VALUES (NULL)");  // fails: the guard undoes the first insert too
    tx.commit();
  } catch (const Error&) {
  }
  // Unwinding destroyed the guard before the handler ran, so the rollback is already done.
  EXPECT_FALSE(db.in_transaction());
  {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (3)");
    tx.commit();
  }
  auto st = db.prepare("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_text(0), "3");
}

TEST(Sqlite, ImmediateTransactionMeetsAWriterAsBusy) {
  test::TempDir dir;
  { test::build_database(dir / "w.db", {"PRAGMA journal_mode=WAL", "CREATE TABLE t(v)"}); }
  // With a zero busy timeout the second writer fails at once instead of waiting for the lock.
  auto a = Database::open(dir / "w.db", {OpenMode::ReadWrite, std::chrono::milliseconds(0)});
  auto b = Database::open(dir / "w.db", {OpenMode::ReadWrite, std::chrono::milliseconds(0)});
  // The guard takes the write lock when it is constructed, so the conflict shows at the start of
  // the second transaction and not at its first write.
  Transaction hold(a);
  try {
    Transaction second(b);
    FAIL() << "second writer started";
  } catch (const Error& e) {
    EXPECT_TRUE(e.is_busy());
    EXPECT_STREQ(e.what(), "database is locked");
  }
}

TEST(Sqlite, SchemaProbesBindNamesAndQuoteIdentifiers) {
  auto db = Database::memory();
  // Inside a quoted SQL name a doubled quote stands for one, so the table is called odd "name" t
  // and its column we"ird.
  db.exec(R"(CREATE TABLE "odd ""name"" t"(id INTEGER, "we""ird" TEXT); CREATE VIEW v AS SELECT 1 AS one)");
  EXPECT_TRUE(db.table_exists("odd \"name\" t"));
  EXPECT_FALSE(db.table_exists("v"));  // a view is not a table
  // Pasted into the SQL text, this name would make the condition true for any table; bound as a
  // value it is just a name that does not exist.
  EXPECT_FALSE(db.table_exists("x' OR '1'='1"));
  EXPECT_TRUE(db.table_has_column("odd \"name\" t", "we\"ird"));
  EXPECT_FALSE(db.table_has_column("odd \"name\" t", "missing"));
  EXPECT_TRUE(db.has_column("odd \"name\" t", "id"));
  // has_column also looks into views, and an unknown table gives false instead of an error.
  EXPECT_TRUE(db.has_column("v", "one"));
  EXPECT_FALSE(db.has_column("v", "two"));
  EXPECT_FALSE(db.has_column("nope", "id"));
  // Quoting wraps the name and doubles inner quotes: a"b becomes "a""b".
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace pm::sql
