/*
 * Exercises a pool that lends out read-only connections to a database file and keeps returned ones
 * open for the next call. PoolFixture ties a fresh database to a pool and counts runs of the
 * opener, which together with idle_count() and the raw handles shows whether a connection was
 * reused. A Reader goes back to the pool when it is destroyed, so the inner blocks in the tests
 * fix the moment of return. A returned connection may be reused only if nothing was left open on
 * it and the file is still the one it knows.
 */
#include "core/sqlite/reader_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::sql {
namespace {

namespace stdfs = std::filesystem;

// Member order matters: path is built from dir, and dir is destroyed last, so the pool is released
// before the directory is removed.
struct PoolFixture {
  test::TempDir dir;
  stdfs::path path = dir / "s.db";
  std::shared_ptr<ReaderPool> pool = ReaderPool::make();
  std::atomic<int> opens{0};

  PoolFixture() { test::build_database(path, {"CREATE TABLE t(v TEXT)", "INSERT INTO t VALUES ('first')"}); }

  // The count goes up before the open, so a failed open is counted too. It is atomic because the
  // threaded test calls this from eight threads.
  Reader take() {
    return pool->take(path, [&] {
      ++opens;
      return Database::open(path, {OpenMode::ReadOnly});
    });
  }
  // Every value of t, read through a connection of the pool.
  std::string read() {
    // reader is declared before st, so the statement is finalized first and the connection returns
    // with nothing open. The other way round the pool would close it instead of keeping it.
    auto reader = take();
    std::string out;
    auto st = reader->prepare("SELECT group_concat(v, ',') FROM t");
    // An aggregate over an empty table still yields one row, holding NULL, which becomes "".
    if (st.step()) out = st.is_null(0) ? "" : st.get_text(0);
    return out;
  }
};

TEST(ReaderPool, AConnectionThatCameBackCleanServesTheNextCall) {
  PoolFixture f;
  sqlite3* first = nullptr;
  {
    auto reader = f.take();
    first = reader->handle();
  }
  EXPECT_EQ(f.pool->idle_count(), 1u);
  {
    auto reader = f.take();
    // The same handle and a single open show that the second call got the warm connection.
    EXPECT_EQ(reader->handle(), first);
    EXPECT_EQ(f.pool->idle_count(), 0u);
  }
  EXPECT_EQ(f.opens, 1);
  f.pool->close_all();
  EXPECT_EQ(f.pool->idle_count(), 0u);
  (void)f.take();
  EXPECT_EQ(f.opens, 2);
}

TEST(ReaderPool, AConnectionWithAStatementOrATransactionLeftOpenIsClosed) {
  PoolFixture f;
  {
    auto reader = f.take();
    // A plain BEGIN takes no snapshot until the first read, hence the SELECT. Reused in this
    // state, the connection would go on reading that old snapshot.
    reader->exec("BEGIN; SELECT count(*) FROM t;");
  }
  EXPECT_EQ(f.pool->idle_count(), 0u);
  // Declared outside the block so that the statement outlives the Reader and is still open when
  // the connection comes back.
  std::optional<Statement> alive;
  {
    auto reader = f.take();
    alive.emplace(reader->prepare("SELECT v FROM t"));
  }
  EXPECT_EQ(f.pool->idle_count(), 0u);
  EXPECT_EQ(f.opens, 2);
}

// Each way the file can change between two calls; the warm connection must never answer the old
// contents.
TEST(ReaderPool, ChangesBetweenCallsAreSeen) {
  struct Case {
    const char* name;
    std::function<void(const stdfs::path& path, const stdfs::path& dir)> change;
    bool wal = false;  // the file is in WAL mode from the start: a commit leaves the main file as it was
  };
  const Case cases[] = {
      {"a commit of another connection",
       [](const stdfs::path& path, const stdfs::path&) {
         auto db = Database::open(path);
         db.exec("DELETE FROM t; INSERT INTO t VALUES ('second')");
       }},
      {"a commit of another connection in WAL mode",
       [](const stdfs::path& path, const stdfs::path&) {
         // The unchanged time shows that watching the main file alone would miss this commit.
         const auto before = stdfs::last_write_time(path);
         auto db = Database::open(path);
         db.exec("DELETE FROM t; INSERT INTO t VALUES ('second')");
         EXPECT_EQ(stdfs::last_write_time(path), before);  // only the WAL changed
       },
       true},
      {"a new schema", [](const stdfs::path& path, const stdfs::path&) {
         auto db = Database::open(path);
         db.exec("DROP TABLE t; CREATE TABLE t(v TEXT, w); INSERT INTO t VALUES ('second', 1)");
       }},
      {"the file replaced by a rename",
       [](const stdfs::path& path, const stdfs::path& dir) {
         // After the rename the path leads to a new file, while a warm connection still has the
         // old one open and could go on reading it.
         test::build_database(dir / "other.db", {"CREATE TABLE t(v TEXT)", "INSERT INTO t VALUES ('second')"});
         stdfs::rename(dir / "other.db", path);
       }},
      {"the file deleted and made again",
       [](const stdfs::path& path, const stdfs::path&) {
         stdfs::remove(path);
         test::build_database(path, {"CREATE TABLE t(v TEXT)", "INSERT INTO t VALUES ('second')"});
       }},
      {"the file rewritten in place outside SQLite",
       [](const stdfs::path& path, const stdfs::path& dir) {
         // The extra table moves t to another root page, so a schema remembered from the old file
         // would point at the wrong page.
         test::build_database(dir / "other.db",
                              {"CREATE TABLE pad(x)", "CREATE TABLE t(v TEXT)", "INSERT INTO t VALUES ('second')"});
         stdfs::copy_file(dir / "other.db", path, stdfs::copy_options::overwrite_existing);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PoolFixture f;
    // WAL mode is stored in the database file, so connections opened later use it as well.
    if (c.wal) Database::open(f.path).exec("PRAGMA journal_mode=WAL");
    EXPECT_EQ(f.read(), "first");
    // Without a warm connection waiting here, the next read would open a new one and the case
    // would prove nothing.
    ASSERT_EQ(f.pool->idle_count(), 1u);
    c.change(f.path, f.dir.path());
    EXPECT_EQ(f.read(), "second");
    // The second read also covers the connection that came back after the change.
    EXPECT_EQ(f.read(), "second");
  }
}

TEST(ReaderPool, AMissingFileIsTheOpenersAnswerAndNothingWarmIsServed) {
  PoolFixture f;
  EXPECT_EQ(f.read(), "first");
  stdfs::remove(f.path);
  // Read-only mode does not create a file, so the opener throws; the warm connection to the
  // deleted file must be dropped as well.
  EXPECT_THROW(f.take(), Error);
  EXPECT_EQ(f.pool->idle_count(), 0u);
}

TEST(ReaderPool, CallsAtTheSameTimeEachHaveTheirOwnConnectionAndAtMostTheCapWaits) {
  PoolFixture f;
  {
    // Three readers held at once need three connections; on return two are kept and one is closed.
    auto a = f.take();
    auto b = f.take();
    auto c = f.take();
    EXPECT_NE(a->handle(), b->handle());
    EXPECT_NE(b->handle(), c->handle());
  }
  EXPECT_EQ(f.pool->idle_count(), 2u);  // the cap
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // Each correct read adds 1, so 8 threads with 50 reads give 400.
      for (int k = 0; k < 50; ++k) good += f.read() == "first";
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 400);
  EXPECT_LE(f.pool->idle_count(), 2u);
}

}  // namespace
}  // namespace pm::sql
