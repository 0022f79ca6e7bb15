// The reference snapshot: a downloaded SQLite file (any bytes) merged into a topology.db that
// holds reference data and the user's circuits and sequences, through the merge's checks.
//
// Input: one byte choosing the user's topology.db, then the snapshot file's bytes. Seven inputs
// in eight merge into a topology.db that an earlier merge already brought up to date (what a
// user has after the first download; each input then costs the snapshot's checks and its own
// tables), the eighth into one from before its first merge (the schema's upkeep, the backups).
// The seeds are snapshots of a few tables each at 512-byte pages, every reference table in one of
// them: the merge skips the tables a snapshot lacks, so an input costs what it holds. Beyond not
// crashing: whatever the merge answers, the user's circuit and own sequence survive; a refused
// merge leaves the reference rows as they were; a merge never brings the snapshot's triggers or
// views along.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/fs.hpp"
#include "fuzz_support.hpp"
#include "refdata/snapshot_merge.hpp"
#include "support/fixtures/reference_snapshot.hpp"
#include "support/sqlite_fixture.hpp"
#include "reference_layout/reference_layout.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace pm::test::fixtures;
using pm::fuzz::require;

// The database at the smallest page size: several times fewer bytes for the fuzzer to carry
// and mutate, and for SQLite to read and copy, per input.
void smallest_pages(const stdfs::path& path) {
  auto db = pm::sql::Database::open(path, {pm::sql::OpenMode::ReadWrite});
  db.exec("PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM;");
}

// What the checks read, in one query on one connection (each open parses the whole schema):
// the user's circuits, whether their own sequence is there, the reference map nodes, and the
// number of triggers and views.
struct State {
  std::string circuits, own_sequence, map_nodes;
  long long triggers_and_views = 0;
};

State state_of(pm::sql::Database& db) {
  const auto row = pm::test::first_column_of(
      db,
      "SELECT coalesce((SELECT group_concat(circuit_id) FROM circuits), '') || '|' || (SELECT COUNT(*) FROM sequences "
      "WHERE sequence_id = 'mine' AND is_default = 0) || '|' || coalesce((SELECT group_concat(map_id) FROM map_nodes), '') "
      "|| '|' || (SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view'))");
  State out;
  const std::string& text = row;
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == '|') parts.emplace_back();
    else parts.back().push_back(c);
  }
  if (parts.size() != 4) pm::fuzz::broken("topology.db reads after a merge: " + text);
  out.circuits = parts[0];
  out.own_sequence = parts[1];
  out.map_nodes = parts[2];
  out.triggers_and_views = std::stoll(parts[3]);
  return out;
}

void put(const stdfs::path& file, std::string_view bytes);

// The user's topology.db: as it is before its first merge, or after one (`upkept`).
const std::string& local_bytes(bool upkept) {
  static const std::string before = [] {
    const auto path = pm::fuzz::scratch() / "local-template.db";
    user_topology(path, true);
    smallest_pages(path);
    return pm::fuzz::file_bytes(path);
  }();
  static const std::string after = [] {
    const auto dir = pm::fuzz::scratch() / "upkept";
    stdfs::create_directories(dir);
    put(dir / "topology.db", before);
    snapshot_database(dir / "snapshot.db", {.layout = only_tables(map_snapshot_tables())});
    if (!pm::refdata::merge_reference_snapshot(dir / "snapshot.db", dir / "topology.db"))
      pm::fuzz::broken("the first merge of the user's topology.db");
    smallest_pages(dir / "topology.db");
    const auto bytes = pm::fuzz::file_bytes(dir / "topology.db");
    stdfs::remove_all(dir);
    return bytes;
  }();
  return upkept ? after : before;
}

void put(const stdfs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void seeds(const pm::fuzz::SeedSink& seed) {
  const auto dir = pm::fuzz::scratch() / "seeds";
  stdfs::create_directories(dir);
  int n = 0;
  const auto add = [&](std::string_view name, const SnapshotOptions& options, bool corrupt = false) {
    const auto path = dir / ("s" + std::to_string(n++) + ".db");
    snapshot_database(path, options);
    smallest_pages(path);
    if (corrupt) corrupt_second_page(path);
    seed(name, std::string(1, '\1') + pm::fuzz::file_bytes(path));
  };
  const std::set<std::string> world{"worlds", "areas", "subareas", "game_texts", "pois"};
  const std::set<std::string> items{"items", "combat_monsters", "combat_halo_shapes", "game_data_version", "combat_states"};
  add("snapshot-maps", {.layout = only_tables(map_snapshot_tables())});
  add("snapshot-world", {.layout = only_tables(world), .sequences = SnapshotSequences::None});
  add("snapshot-items", {.layout = only_tables(items), .sequences = SnapshotSequences::None});
  add("snapshot-no-default-flag", {.layout = only_tables(map_snapshot_tables()), .sequences = SnapshotSequences::WithoutIsDefault});
  add("snapshot-hostile", {.layout = only_tables({"game_maps", "pois", "map_nodes"}),
                           .sequences = SnapshotSequences::None,
                           .extra = {"CREATE TRIGGER wipe AFTER DELETE ON pois BEGIN DELETE FROM game_maps; END",
                                     "CREATE VIEW combat_states AS SELECT 1 AS state_id"}});
  add("snapshot-newer", {.layout = only_tables({"items", "game_texts"}),
                         .sequences = SnapshotSequences::None,
                         .extra = {"ALTER TABLE items ADD COLUMN from_the_future TEXT"}});
  add("snapshot-corrupt", {.layout = only_tables(map_snapshot_tables())}, true);
  // Every other table, six to a seed: each table's merge is reached without an input that
  // carries the whole reference (a third of the run's time went to the one that did).
  std::set<std::string> seeded = map_snapshot_tables();
  seeded.insert(world.begin(), world.end());
  seeded.insert(items.begin(), items.end());
  std::set<std::string> group;
  int groups = 0;
  const auto add_group = [&] {
    if (group.empty()) return;
    add("snapshot-tables-" + std::to_string(groups++), {.layout = only_tables(group), .sequences = SnapshotSequences::None});
    group.clear();
  };
  for (const auto* tables : {&pm::layout::reference_tables(), &pm::layout::snapshot_only_tables()})
    for (const auto& t : *tables) {
      if (seeded.contains(t.name)) continue;
      group.insert(t.name);
      if (group.size() == 6) add_group();
    }
  add_group();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4 * 1024 * 1024) return -1;
  const bool upkept = (data[0] & 7) != 0;
  const auto dir = pm::fuzz::scratch() / "merge";
  const auto topology = dir / "topology.db", snapshot = dir / "snapshot.db";
  // Everything the last merge left goes (backups, journal, the snapshot) but topology.db, which
  // is rewritten in place: the checks' own connection stays open on it, so it parses the schema
  // again only when a merge changed it (SQLite's schema cookie), not once per input.
  std::error_code ignored;
  stdfs::create_directories(dir);
  for (const auto& entry : stdfs::directory_iterator(dir))
    if (entry.path() != topology) stdfs::remove_all(entry.path(), ignored);
  put(topology, local_bytes(upkept));
  put(snapshot, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  static pm::sql::Database checks = pm::sql::Database::open(topology, {pm::sql::OpenMode::ReadOnly});
  // The pages it read last time may have the same file version as this input's (each merge
  // commits once over the same template): none are kept between inputs.
  const auto read_state = [] {
    const State state = state_of(checks);
    sqlite3_db_release_memory(checks.handle());
    return state;
  };
  // The state of each template, read once.
  static const auto state_of_template = [&](bool which) {
    put(topology, local_bytes(which));
    return read_state();
  };
  static const State before_first = state_of_template(false), before_upkept = state_of_template(true);
  put(topology, local_bytes(upkept));
  const State& before = upkept ? before_upkept : before_first;
  const auto merged = pm::refdata::merge_reference_snapshot(snapshot, topology);
  const State after = read_state();
  require(after.circuits == "c1", "the user's circuit survives");
  require(after.own_sequence == "1", "the user's own sequence survives");
  if (!merged) {
    require(!merged.error().empty(), "a refused merge says why");
    require(after.map_nodes == before.map_nodes, "a refused merge leaves the reference rows");
  } else {
    require(after.triggers_and_views <= before.triggers_and_views, "the snapshot's triggers and views stay out");
  }
  return 0;
}
