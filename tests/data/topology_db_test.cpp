// The way every command opens topology.db: never creating it, saying plainly when the reference
// data is missing, and still reading a file another program keeps in its rollback journal.
#include "data/topology_db.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fixtures/reference_topology.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"
#include "world/frame.hpp"

namespace pm::data {
namespace {

namespace stdfs = std::filesystem;
namespace fx = test::fixtures;

time::Timings short_waits() {
  time::Timings t;
  t.topology_busy_timeout = std::chrono::milliseconds{50};
  return t;
}

std::string answer_of(const Result<std::string>& r) { return r ? *r : "error " + r.error(); }

// The first value of `sql` on a connection of the opener, or its error.
std::string read_with_opener(const stdfs::path& path, const std::string& sql) {
  auto db = open_topology_db(path, short_waits());
  if (!db) return "error " + db.error();
  try {
    auto st = db->prepare(sql);
    if (!st.step()) return "no row";
    return st.get_text(0);
  } catch (const std::exception& e) {
    return std::string("error ") + e.what();
  }
}

TEST(TopologyOpener, AMissingFileIsMissingReferenceDataAndIsNotCreated) {
  test::TempDir root;
  const auto path = root / "topology.db";
  auto db = open_topology_db(path, short_waits());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), kReferenceDataMissing);
  EXPECT_FALSE(stdfs::exists(path));

  // A file without the world's tables answers the same through the query frame; with them the
  // body runs.
  fx::reference_topology(root / "installed.db");
  test::build_database(path, {"CREATE TABLE circuits (circuit_id TEXT PRIMARY KEY)"});
  const auto body = [](sql::Database&) -> Result<std::string> { return std::string("ran"); };
  EXPECT_EQ(answer_of(world::with_topology(TopologyDb{path}, body)), "error " + std::string(kReferenceDataMissing));
  EXPECT_EQ(answer_of(world::with_topology(TopologyDb{root / "installed.db"}, body)), "ran");
}

TEST(TopologyOpener, AFileLockedInItsRollbackJournalIsStillReadAndAnExclusiveLockIsSaidAfterTheBusyTimeout) {
  test::TempDir root;
  const auto path = root / "topology.db";
  test::build_database(path, {"PRAGMA journal_mode = DELETE", "CREATE TABLE t (v TEXT)", "INSERT INTO t VALUES ('kept')"});

  // A plain writer elsewhere, its change not yet committed: the switch to WAL cannot happen,
  // the committed row still reads.
  auto writer = sql::Database::open(path, {sql::OpenMode::ReadWrite, std::chrono::milliseconds{0}});
  writer.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES ('pending')");
  EXPECT_EQ(read_with_opener(path, "SELECT group_concat(v) FROM t"), "kept");

  // Committing the change while holding every lock: a read waits its busy timeout, then says so.
  writer.exec("COMMIT; BEGIN EXCLUSIVE; INSERT INTO t VALUES ('late')");
  EXPECT_EQ(read_with_opener(path, "SELECT group_concat(v) FROM t"), "error database is locked");
  writer.exec("ROLLBACK");

  // Free again: the next opener switches the file to WAL.
  EXPECT_EQ(read_with_opener(path, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(read_with_opener(path, "SELECT group_concat(v) FROM t"), "kept,pending");
}

}  // namespace
}  // namespace pm::data
