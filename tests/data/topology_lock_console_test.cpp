// A topology.db that another program keeps locked, through the real pellmora-invoke with short
// waits: start-up waits on the lock once (the first topology step that finds it busy tells the
// rest, which are left for the next start), an exclusive lock is answered as such, and a file
// another writer holds in its rollback journal is still read.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/support_binaries.hpp"
#include "core/sqlite/sqlite.hpp"
#include "support/fixtures/reference_topology.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::data {
namespace {

namespace fx = test::fixtures;

// Lines of `text` holding `needle` (and `also`, when given).
std::size_t lines_with(const std::string& text, std::string_view needle, std::string_view also = {}) {
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);)
    n += line.find(needle) != std::string::npos && line.find(also) != std::string::npos;
  return n;
}

TEST(TopologyLockConsole, StartUpWaitsOnALockOnceAndARollbackJournalWriterLeavesReadsWorking) {
  const std::string dungeons =
      R"([{"id":59,"nameId":590,"level":50,"entranceMapId":100,"worldMap":1,"coords":[3,-4],"zoneNameId":500,"rooms":[],"bossRoomMapId":null,"bosses":[],"monsterIds":[],"resourceTypes":[],"resourceCounts":[],"keyring":false,"keys":[],"locked":true,"seasonalClosed":false}])"
      "\n";
  const struct {
    const char* name;
    const char* hold;  // what the other program runs and keeps open
    bool answered;     // list_dungeons answers the rows (else the lock's error)
  } cases[] = {
      {"exclusive lock", "BEGIN EXCLUSIVE; INSERT INTO areas (area_id, name_id) VALUES (2, 2)", false},
      {"writer in the rollback journal", "BEGIN IMMEDIATE; INSERT INTO areas (area_id, name_id) VALUES (2, 2)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::filesystem::create_directories(dir / "topology");
    const auto topology = dir / "topology" / "topology.db";
    fx::reference_topology(
        topology,
        {fx::world_row(1), fx::area_row("1", "900"), fx::subarea_row(5, "1", "500"), fx::map_row(100, 3, -4, 1, "5"),
         "INSERT INTO combat_dungeons (dungeon_id, entrance_map_id, min_level, subarea_id, name_id) VALUES (59, 100, "
         "50, 5, 590)",
         "INSERT INTO combat_dungeon_access (dungeon_id, difficulty, keyring, playable) VALUES (59, 1, 0, 0)"});
    dir.write("timings.json", R"({"topology_busy_timeout": 100})");
    auto holder = sql::Database::open(topology, {sql::OpenMode::ReadWrite});
    holder.exec("PRAGMA journal_mode = DELETE");
    holder.exec(c.hold);

    const auto r = test::run_binary("pellmora-invoke", {"--data-root", dir.path().string(), "list_dungeons", "{}"},
                                    {{"HOME", dir.path().string()},
                                     {"XDG_RUNTIME_DIR", dir.path().string()},
                                     {"PELLMORA_TIMINGS_FILE", (dir / "timings.json").string()}});
    // One step met the lock and said so; the steps after it did not wait again.
    EXPECT_EQ(lines_with(r.err, "est verrouillée par un autre programme"), 1u) << r.err;
    EXPECT_EQ(lines_with(r.err, "[WARN]", "database is locked"), 1u) << r.err;
    if (c.answered) {
      EXPECT_EQ(r.status.code(), 0) << r.err;
      EXPECT_EQ(r.out, dungeons) << r.err;
    } else {
      EXPECT_NE(r.out + r.err, dungeons);
      EXPECT_EQ(lines_with(r.out, "database is locked"), 1u) << r.out << r.err;
    }
    holder.exec("ROLLBACK");
    // Nothing the other program had not committed is there, and the file is whole.
    EXPECT_EQ(test::first_column(topology, "SELECT COUNT(*) FROM areas"), (std::vector<std::string>{"1"}));
  }
}

}  // namespace
}  // namespace pm::data
